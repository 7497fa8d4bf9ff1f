/*
 * Reads entry trees back as text and looks entries up by title. Both listings walk the tree in
 * order and put a submenu's children right after it, but the dump shows hidden entries and their
 * flags, while the outline leaves them out. Nothing here changes an entry.
 */
#include "app/MenuEntry.h"

#include <QtCore/QStringList>

namespace ostrel {

namespace {

void dumpInto(QStringList &lines, const QList<MenuEntry> &entries, const QString &indent)
{
    for (const MenuEntry &entry : entries) {
        switch (entry.kind) {
        case MenuEntry::Kind::separator:
            lines << indent + QStringLiteral("---");
            // Separators and labels are finished here, so their disabled state is not written out.
            continue;
        case MenuEntry::Kind::label:
            lines << indent + QStringLiteral("# ") + entry.title;
            continue;
        case MenuEntry::Kind::action:
        case MenuEntry::Kind::submenu:
            break;
        }
        QString line = indent + entry.title;
        if (entry.hidden)
            line += QStringLiteral(" (hidden)");
        // A symbol "flag" in "red" gives " [flag red]", without a colour " [flag]".
        if (!entry.symbol.isEmpty())
            line += QStringLiteral(" [") + entry.symbol
                + (entry.symbolColor.isEmpty() ? QString() : QLatin1Char(' ') + entry.symbolColor) + u']';
        if (!entry.enabled)
            line += QStringLiteral(" (disabled)");
        if (entry.destructive)
            line += QStringLiteral(" (destructive)");
        lines << line;
        if (entry.kind == MenuEntry::Kind::submenu)
            dumpInto(lines, entry.children, indent + QStringLiteral("  "));
    }
}

} // namespace

QStringList MenuEntry::dump(const QList<MenuEntry> &entries)
{
    QStringList lines;
    dumpInto(lines, entries, QString());
    return lines;
}

QStringList MenuEntry::outline(const QList<MenuEntry> &entries)
{
    QStringList lines;
    for (const MenuEntry &entry : entries) {
        if (entry.hidden)
            continue;
        lines << (entry.kind == Kind::separator ? QStringLiteral("-") : entry.title);
        // Each level indents what the level below returned, so an entry two submenus deep ends up
        // with four spaces. A hidden submenu was skipped above together with its children.
        if (entry.kind == Kind::submenu)
            for (const QString &line : outline(entry.children))
                lines << QStringLiteral("  ") + line;
    }
    return lines;
}

// The result points into `entries` and is valid only while that list lives unchanged. Hidden
// entries and labels are found too, and of two equal titles the first in depth-first order wins.
const MenuEntry *MenuEntry::find(const QList<MenuEntry> &entries, const QString &title)
{
    for (const MenuEntry &entry : entries) {
        if (entry.kind != Kind::separator && entry.title == title)
            return &entry;
        if (const MenuEntry *found = find(entry.children, title))
            return found;
    }
    return nullptr;
}

} // namespace ostrel
