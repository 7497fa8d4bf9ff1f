#pragma once
// One entry of a menu as a presenter describes it; the widgets turn a list of them into a QMenu.

#include <QtCore/QList>
#include <QtCore/QString>
#include <functional>

class QMenu;
class QAction;

namespace ostrel {

struct MessageMenuEntry {
    enum class Kind { action, separator, submenu };
    Kind kind = Kind::action;
    QString title;
    bool enabled = true;
    bool hidden = false;
    std::function<void()> run;
    QList<MessageMenuEntry> items; // a submenu's entries

    static MessageMenuEntry separator() { return MessageMenuEntry { Kind::separator, {}, true, false, {}, {} }; }
    static MessageMenuEntry action(QString title, std::function<void()> run)
    {
        return MessageMenuEntry { Kind::action, std::move(title), true, false, std::move(run), {} };
    }
    static MessageMenuEntry label(QString title) { return MessageMenuEntry { Kind::action, std::move(title), false, false, {}, {} }; }
    static MessageMenuEntry submenu(QString title, QList<MessageMenuEntry> items)
    {
        return MessageMenuEntry { Kind::submenu, std::move(title), true, false, {}, std::move(items) };
    }

    // Adds the entries to the menu; returns one action per entry, separators included.
    static QList<QAction *> fill(QMenu &menu, const QList<MessageMenuEntry> &entries);
    // The titles as a person reads the menu: "-" for a separator, hidden entries left out, a submenu's
    // entries indented after it.
    static QStringList outline(const QList<MessageMenuEntry> &entries);
};

} // namespace ostrel
