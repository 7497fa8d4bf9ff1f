#pragma once
// The grouped form every settings tab is built from: a scrolling column of sections, each with an
// optional header and its rows; captions in the small secondary style; small push buttons. One place,
// so that the tabs look alike.

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtWidgets/QComboBox>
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
    // A new form filling the whole of `tab`.
    static SettingsForm *fill(QWidget *tab);

    // A menu of a settings enumeration's cases by label, and the choice of one case.
    template <class E> static QComboBox *enumPicker(QWidget *parent)
    {
        auto *box = new QComboBox(parent);
        for (E value : E::allCases())
            box->addItem(value.label());
        return box;
    }
    template <class E> static void select(QComboBox *box, E value)
    {
        box->setCurrentIndex(int(E::allCases().indexOf(value)));
    }

    // Silences the controls while they are set from the settings, so that showing a value writes nothing.
    class Quiet {
    public:
        explicit Quiet(QList<QWidget *> controls);
        ~Quiet();
        Quiet(const Quiet &) = delete;
        Quiet &operator=(const Quiet &) = delete;

    private:
        QList<QWidget *> m_controls;
    };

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
