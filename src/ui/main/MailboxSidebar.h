#pragma once
// The main window's first column: the favourites and the accounts' mailbox trees in one list whose
// selection is the model's, with the shortcut bar and the status footer pinned below it. Right clicks
// on an account or a mailbox are forwarded as signals, for their menus.

#include "core/Mailbox.h"
#include "core/MailboxRef.h"

#include <QtCore/QUuid>
#include <QtWidgets/QWidget>

class QTreeView;

namespace ostrel {

class DisclosureChevrons;
class MailModel;
class Preferences;
class SidebarModel;
class StatusFooter;
class SidebarShortcutBar;
struct MainWindowActions;

class MailboxSidebar : public QWidget {
    Q_OBJECT
public:
    MailboxSidebar(
        MailModel &model, Preferences &preferences, const MainWindowActions &actions, QWidget *parent = nullptr);

    QTreeView *tree() const { return m_tree; }
    SidebarModel *sidebarModel() const { return m_sidebarModel; }
    StatusFooter *footer() const { return m_footer; }
    SidebarShortcutBar *shortcutBar() const { return m_shortcuts; }
    DisclosureChevrons *chevrons() const { return m_chevrons; }

signals:
    void accountContextMenuRequested(const QUuid &accountId, const QPoint &globalPosition);
    // isFavorite: whether the favourites hold the mailbox (the menu offers to add or remove it).
    void mailboxContextMenuRequested(
        const ostrel::MailboxRef &ref, const ostrel::Mailbox &mailbox, bool isFavorite, const QPoint &globalPosition);

private:
    void applyExpansion();
    // The row and the rows below it, opened or closed as the settings and the user left them.
    void applyExpansion(const QModelIndex &index);
    void showSelection();
    void selectionChanged();

    MailModel &m_model;
    Preferences &m_preferences;
    SidebarModel *m_sidebarModel = nullptr;
    DisclosureChevrons *m_chevrons = nullptr;
    QTreeView *m_tree = nullptr;
    SidebarShortcutBar *m_shortcuts = nullptr;
    StatusFooter *m_footer = nullptr;
    // Mailbox branches the user opened: view state, forgotten with the window.
    QSet<QString> m_expandedBranches;
    bool m_syncing = false;
    bool m_selectionPending = false;
};

} // namespace ostrel
