#pragma once
// What the sidebar shows, worked out afresh from the model and the settings: the Favorites section
// (All Mailboxes and the favourites that resolve) and one section per account with its mailbox tree.
// Pure functions over the model; the sidebar's item model and the drop target are built on them.

#include "core/Mailbox.h"
#include "core/MailboxRef.h"
#include "core/MessageTransfer.h"
#include "core/SidebarSelection.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUuid>
#include <optional>

namespace ostrel {

class MailModel;
class Preferences;

struct SidebarNode {
    enum class Kind { favoritesHeader, accountHeader, allMailboxes, mailbox };
    Kind kind = Kind::mailbox;
    QString title;
    // The count beside the title; none when it is not shown.
    std::optional<qint64> count;
    QString symbol;
    std::optional<SidebarSelection> tag;
    // Mailbox rows: the mailbox and its ref; account headers: the account id.
    std::optional<MailboxRef> ref;
    std::optional<Mailbox> mailbox;
    QUuid accountId;
    bool isFavorite = false;
    QList<SidebarNode> children;

    // Stable across rebuilds: what the view keys expansion and selection by.
    QString key() const;
};

struct FavoriteEntry {
    MailboxRef ref;
    Mailbox mailbox;
};

namespace SidebarTree {

// The favourites that resolve, in stored order.
QList<FavoriteEntry> favorites(const MailModel &model, const Preferences &preferences);
// The sum of every account's unread Inbox count.
qint64 allMailboxesTotal(const MailModel &model);
// The row's count: all messages for Drafts, unread ones for any other mailbox; none below 1.
std::optional<qint64> count(const Mailbox &mailbox);
// What build() reads of the model and the settings, taken at one moment: it may be built from on
// another thread.
struct Input {
    struct Account {
        QUuid id;
        QString label;
        QList<Mailbox> mailboxes;
    };
    QList<Account> accounts;
    QList<FavoriteEntry> favorites;
    QList<MailboxRef> favoriteRefs;
    // The labels of the favourites' accounts.
    QHash<QUuid, QString> labels;
    qint64 allMailboxesTotal = 0;
    // The mailboxes of every account together.
    qsizetype mailboxCount = 0;
};
Input gather(const MailModel &model, const Preferences &preferences);
// The whole sidebar, top to bottom. A mailbox reached twice (a parent loop) is shown once; mailboxes
// only reachable through a loop are not shown.
QList<SidebarNode> build(const MailModel &model, const Preferences &preferences);
QList<SidebarNode> build(const Input &input);
// Whether the mailbox's rights let it receive messages (an absent record or value allows).
bool mayReceive(const Mailbox &mailbox);
// The message keys a drop on the mailbox moves: those of transfers from its own account, in order;
// empty when nothing may move.
QStringList droppedKeys(const QList<MessageTransfer> &transfers, const MailboxRef &ref, const Mailbox &mailbox);

} // namespace SidebarTree
} // namespace ostrel
