/*
 * Walks a list of entries in order and adds one menu line for each, calling itself for submenus so
 * that nesting can go to any depth. Icons are resolved while the menu is filled, from the palette
 * of that moment, so a menu built earlier keeps its colours.
 */
#include "ui/main/MenuBuilder.h"

#include "app/SymbolIcons.h"
#include "ui/main/FlagImages.h"
#include "ui/main/SystemColors.h"

#include <QtGui/QGuiApplication>
#include <QtWidgets/QMenu>

namespace ostrel::MenuBuilder {

namespace {

// Returns a null icon for an empty or unknown symbol, and the entry is then shown with its title
// alone.
QIcon iconOf(const MenuEntry &entry)
{
    if (entry.symbol.isEmpty())
        return {};
    // A symbol the theme table lacks shows no image rather than the program's own icon.
    if (SymbolIcons::themeName(entry.symbol).isEmpty())
        return {};
    const QPalette palette = QGuiApplication::palette();
    // Uncoloured images take the menu's text colour, so they read in a dark palette too.
    return FlagImages::toolbarImage(entry.symbol,
        SystemColors::named(entry.symbolColor.isEmpty() ? QStringLiteral("primary") : entry.symbolColor, palette), 13);
}

} // namespace

void fill(QMenu &menu, const QList<MenuEntry> &entries)
{
    for (const MenuEntry &entry : entries) {
        switch (entry.kind) {
        case MenuEntry::Kind::separator:
            menu.addSeparator();
            break;
        case MenuEntry::Kind::label: {
            QAction *line = menu.addAction(entry.title);
            line->setEnabled(false);
            break;
        }
        case MenuEntry::Kind::submenu: {
            QMenu *sub = menu.addMenu(iconOf(entry), entry.title);
            fill(*sub, entry.children);
            // Disabling the submenu greys its line in the parent; its children are filled in
            // either way.
            sub->setEnabled(entry.enabled);
            break;
        }
        case MenuEntry::Kind::action: {
            QAction *action = menu.addAction(iconOf(entry), entry.title);
            // An entry without a function is greyed even if it is marked enabled, so no line can
            // be chosen that does nothing.
            action->setEnabled(entry.enabled && bool(entry.action));
            if (entry.destructive)
                action->setProperty("destructive", true);
            // Copied because the entries may be gone by the time the user chooses; the action is
            // also the connection's context, so both end together.
            const std::function<void()> run = entry.action;
            QObject::connect(action, &QAction::triggered, action, [run] {
                if (run)
                    run();
            });
            break;
        }
        }
    }
}

} // namespace ostrel::MenuBuilder
