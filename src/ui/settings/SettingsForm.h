#pragma once
// The grouped form every settings tab is built from: a scrolling column of sections, each with an
// optional header and its rows; captions in the small secondary style; small push buttons. One place,
// so that the tabs look alike.

#include <QtCore/QString>
#include <QtWidgets/QWidget>

class QBoxLayout;
class QFormLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ostrel {

class SettingsForm : public QWidget {
    Q_OBJECT
public:
    explicit SettingsForm(QWidget *parent = nullptr);

    // A new section at the end; its rows go into the returned layout.
    QFormLayout *addSection(const QString &header = {});

    // Explanatory text under a control: the small system font in the secondary colour, wrapping.
    static QLabel *caption(const QString &text, QWidget *parent = nullptr);
    static void makeCaption(QLabel *label);
    static QPushButton *smallButton(const QString &text, QWidget *parent = nullptr);
    // The small font of captions and notes.
    static QFont smallFont(const QFont &base);
    // A thin line in the text colour, faint, for either palette.
    static QWidget *divider(QWidget *parent);
    // A symbol of the icon theme drawn in one colour.
    static QPixmap symbol(const QString &name, const QSize &size, const QColor &colour, qreal ratio);
    // The look of the chosen segment of a two-button segmented control.
    static void markSegment(QPushButton *segment, bool chosen);

private:
    QVBoxLayout *m_column;
};

} // namespace ostrel
