#pragma once
// The strip of formatting controls above a rich-text editor: font family and size, the four styles,
// text colour, highlight and clear, the alignments, lists and indentation, emoji, link and attach. It
// shows the formatting the controller last learned from the page and turns each click into one
// controller operation; it knows nothing of where it stands (compose window, compose pane, signature
// editor). Groups that do not fit the width go, whole and from the right, into a menu at the bar's
// end, so every control stays within reach in a narrow window or pane.

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QHBoxLayout;
class QMenu;
class QToolButton;

namespace ostrel {

class RichTextController;

class ComposeFormatBar : public QWidget {
    Q_OBJECT
public:
    // `onAttach` runs from "Attach file"; without one the button is not shown.
    ComposeFormatBar(RichTextController &controller, std::function<void()> onAttach, QWidget *parent = nullptr);

    // The preferred families that are installed, in their order, then every other installed family in
    // plain character order.
    static QStringList fontFamilies(const QStringList &installed);
    // The same for the fonts of this computer, made once per run.
    static const QStringList &fontFamilies();
    static const QList<int> &sizeChoices();
    // The size choice nearest to a size; the smaller on a tie.
    static int nearestSize(double size);
    // The link prompt: whether "Add" is enabled, and the address it links (none: nothing is linked).
    static bool canAddLink(const QString &text);
    static std::optional<QUrl> linkURL(const QString &text);
    // The highlight menu's colours by name, in menu order.
    struct Highlight {
        QString name;
        QColor color;
    };
    static const QList<Highlight> &highlights();

    // Opens the link prompt (empty each time); returns when it closes.
    void promptForLink();

    QComboBox *familyPicker() const { return m_family; }
    QComboBox *sizePicker() const { return m_size; }
    // The control with this help text (tests and screenshots).
    QToolButton *button(const QString &help) const;
    // The button at the end that holds what does not fit; hidden while everything does.
    QToolButton *overflowButton() const { return m_overflow; }
    // The overflow menu, built afresh from the groups that are hidden now (as it is before it shows).
    QMenu *overflowMenu();

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showState();
    QToolButton *addButton(
        QLayout *group, const QString &symbol, const QString &help, std::function<void()> action, bool toggle = false);
    QHBoxLayout *addGroup(QHBoxLayout *row, int spacing);
    void fitGroups();
    void showEmojiChoice();

    RichTextController &m_controller;
    std::function<void()> m_onAttach;
    QComboBox *m_family = nullptr;
    QComboBox *m_size = nullptr;
    QToolButton *m_colour = nullptr;
    QList<QToolButton *> m_buttons;
    // Each group with the separator before it (none for the first).
    struct Group {
        QWidget *box = nullptr;
        QWidget *separator = nullptr;
    };
    QList<Group> m_groups;
    QToolButton *m_overflow = nullptr;
    QMenu *m_overflowMenu = nullptr;
};

} // namespace ostrel
