#pragma once
// One item of a toolbar menu or a context menu as plain data: what the presenters build and the tests
// read, and what MenuBuilder turns into a QMenu. Built afresh each time a menu opens.

#include <QtCore/QList>
#include <QtCore/QString>
#include <functional>

namespace ostrel {

struct MenuEntry {
    enum class Kind { action, separator, label, submenu };

    Kind kind = Kind::action;
    QString title;
    // The symbol name of the image (SymbolIcons); empty: no image.
    QString symbol;
    // A system colour name ("red", "green", ...) the image is drawn in; empty: the menu's own tint.
    QString symbolColor;
    bool enabled = true;
    // In the menu but not shown (an entry that a later answer may still bring in).
    bool hidden = false;
    bool destructive = false;
    std::function<void()> action;
    QList<MenuEntry> children;

    static MenuEntry item(QString title, std::function<void()> action, QString symbol = {}, bool enabled = true)
    {
        MenuEntry entry;
        entry.title = std::move(title);
        entry.action = std::move(action);
        entry.symbol = std::move(symbol);
        entry.enabled = enabled;
        return entry;
    }
    static MenuEntry separator()
    {
        MenuEntry entry;
        entry.kind = Kind::separator;
        entry.enabled = false;
        return entry;
    }
    // A line of text that cannot be chosen.
    static MenuEntry label(QString title)
    {
        MenuEntry entry;
        entry.kind = Kind::label;
        entry.title = std::move(title);
        entry.enabled = false;
        return entry;
    }
    static MenuEntry submenu(QString title, QList<MenuEntry> children, QString symbol = {})
    {
        MenuEntry entry;
        entry.kind = Kind::submenu;
        entry.title = std::move(title);
        entry.children = std::move(children);
        entry.symbol = std::move(symbol);
        return entry;
    }

    // One line per entry, submenus indented by two spaces: "title [symbol] (disabled) (destructive)",
    // "---" for a separator and "# title" for a label. For tests and logs.
    static QStringList dump(const QList<MenuEntry> &entries);
    // The titles as a person reads the menu: "-" for a separator, hidden entries left out, a submenu's
    // entries indented after it.
    static QStringList outline(const QList<MenuEntry> &entries);
    // The entry with this title, looked for depth first; none when absent.
    static const MenuEntry *find(const QList<MenuEntry> &entries, const QString &title);
};

} // namespace ostrel
