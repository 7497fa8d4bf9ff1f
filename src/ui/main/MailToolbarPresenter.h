#pragma once
// The main window's toolbar as plain data: its items left to right with titles, images, help texts,
// enabled states, menus and what a click does, worked out from the model each time it is asked.

#include "app/MenuEntry.h"
#include "core/MailboxRef.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <functional>

namespace ostrel {

class MailModel;
struct CommandMenu;

struct ToolbarItem {
    enum class Kind { button, menu, flexibleSpace };

    Kind kind = Kind::button;
    QString title;
    QString symbol;
    // A system colour the image is drawn in; empty: the toolbar's own tint.
    QString symbolColor;
    QString help;
    bool enabled = true;
    // The button's own click; for a menu with a primary action, the click on the button part.
    std::function<void()> action;
    QList<MenuEntry> menu;
    // Items of one group stand together.
    int group = 0;
};

class MailToolbarPresenter {
public:
    explicit MailToolbarPresenter(MailModel &model);

    QList<ToolbarItem> items() const;

    // The flag button's image: a symbol and the colour it is drawn in (empty: template).
    struct Image {
        QString symbol;
        QString color;
        friend bool operator==(const Image &, const Image &) = default;
    };
    Image flagImage() const;
    QList<MailboxRef> moveTargets() const;

    // The help text of a command: its title, then the shortcut of the menu bar's item `menuTitle` in
    // parentheses (the title alone when the menu bar has none).
    static QString help(const QList<CommandMenu> &menus, const QString &title, const QString &menuTitle);

private:
    MailModel &m_model;
};

} // namespace ostrel
