#pragma once
// The sheet that explains mail categories: what each holds, last week's figures from the loaded list,
// and the reset of manual sender categories.

#include <QtWidgets/QDialog>

#include <utility>

class QLabel;
class QPushButton;

namespace ostrel {

class MailModel;
class Preferences;

class AboutCategoriesSheet : public QDialog {
    Q_OBJECT
public:
    AboutCategoriesSheet(MailModel &model, Preferences &preferences, QWidget *parent = nullptr);
    QPushButton *resetButton() const { return m_reset; }
    // The summary sentence shown for each classifiable category, in order.
    QStringList summaries() const;

    // How strongly a text stands out: the palette's text colour, or a fainter mix of it.
    enum class Shade { primary, secondary, tertiary };

protected:
    void changeEvent(QEvent *event) override;

private:
    QLabel *text(const QString &content, qreal size, Shade shade, QWidget *parent);
    void applyPalette();
    void refresh();
    MailModel &m_model;
    Preferences &m_preferences;
    QList<QLabel *> m_summaries;
    QPushButton *m_reset = nullptr;
    QLabel *m_clockImage = nullptr;
    QList<std::pair<QLabel *, Shade>> m_shaded;
};

} // namespace ostrel
