#pragma once
// Shows the menu table of MailCommands in a window's menu bar and keeps it current: when the settings
// or the opened message change, the items' titles, checkmarks, enabled states, shortcuts and actions
// are brought up to date in place. The menus and their items are made once, so the bar holds the same
// objects however many messages are opened. The keys are the window's, but a text field with the focus
// keeps those it edits with (Ctrl+Backspace deletes a word there, not the selected messages).

#include "app/MailCommands.h"

#include <QtCore/QObject>
#include <vector>

class QAction;
class QKeyEvent;
class QMenu;
class QMenuBar;

namespace ostrel {

class MailMenuBar : public QObject {
    Q_OBJECT
public:
    MailMenuBar(QMenuBar *bar, MailModel &model, Preferences &preferences, MailCommandActions actions);

    const MailCommands &commands() const { return m_commands; }
    // Brings the menus up to date with the table now.
    void rebuild();

    // Whether the object with the keyboard focus takes typed text (Qt's input method test): a line or
    // text edit that is not read-only, an editable web page.
    static bool isTextField(QObject *focus);
    // Marks a widget all of whose content takes typed text, so that the focus anywhere inside it counts
    // as a text field: a web page answers the input method test only while it knows where its caret is,
    // which it learns anew as each key goes in.
    static void markTextField(QWidget *widget);
    // Whether the focus widget is, or lies inside, a marked one.
    static bool isInMarkedTextField(const QWidget *focus);
    // Whether a text field uses the key for editing: typing and moving (no modifier or Shift alone),
    // Backspace and Delete with any modifiers, and the platform's standard editing keys.
    static bool isEditingKey(const QKeyEvent &key);

protected:
    // While a text field of the window has the focus (a web page's editor among them), the field keeps
    // the menu's keys it uses for editing and those of the commands that do not act from a text field.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Makes the menus afresh (the first time, or should the table's shape ever change).
    void build(const QList<CommandMenu> &menus);
    bool hasShape(const QList<CommandMenu> &menus) const;

    QMenuBar *m_bar;
    MailCommands m_commands;
    QList<QMenu *> m_menus;
    // Per menu, per item: the shown action and what choosing it runs now.
    std::vector<std::vector<QAction *>> m_actions;
    std::vector<std::vector<std::function<void()>>> m_runs;
    // The keys of the commands that do not act from a text field.
    QList<QKeySequence> m_notFromTextFields;
};

} // namespace ostrel
