/*
 * Works out the sidebar's rows in two steps: gather collects what is needed from the model and the
 * settings into an Input, and build turns that Input alone into nested nodes. The favourites
 * section comes first if there is anything to put in it, then one section per account, for which
 * Branches sorts and groups the mailboxes and addBranch walks down from the roots. Favourites and
 * tree rows are both made by mailboxNode and differ in their tag, which key relies on. The last
 * two functions decide which messages a drop on a mailbox moves.
 */
#include "ui/main/SidebarTree.h"

#include "core/Uuid.h"
#include "model/MailModel.h"
#include "preferences/Preferences.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <algorithm>

namespace ostrel {

QString SidebarNode::key() const
{
    switch (kind) {
    case Kind::favoritesHeader:
        return QStringLiteral("favorites");
    case Kind::accountHeader:
        return QStringLiteral("account:") + uuidText(accountId);
    case Kind::allMailboxes:
        return QStringLiteral("all");
    case Kind::mailbox:
        break;
    }
    // A favourite mailbox has a row under Favorites and another in its account's tree, so the
    // prefix keeps their keys apart. The account id does the same for equal mailbox ids in two
    // accounts. A mailbox row must have its ref set, since it is read here without a test.
    const bool favourite = tag && tag->kind() == SidebarSelection::Kind::favorite;
    return (favourite ? QStringLiteral("favorite:") : QStringLiteral("mailbox:")) + uuidText(ref->accountId)
        + QLatin1Char(':') + ref->mailboxId;
}

namespace SidebarTree {

QList<FavoriteEntry> favorites(const MailModel &model, const Preferences &preferences)
{
    QList<FavoriteEntry> entries;
    for (const MailboxRef &ref : preferences.favorites()) {
        // A favourite whose account or mailbox is not found is skipped, not removed from the
        // settings, so it shows again once it resolves.
        const MailModel::AccountPointer account = model.account(ref.accountId);
        if (!account)
            continue;
        if (const std::optional<Mailbox> found = account->mailbox(ref.mailboxId))
            entries.append({ ref, *found });
    }
    return entries;
}

qint64 allMailboxesTotal(const MailModel &model)
{
    qint64 total = 0;
    for (const MailModel::AccountPointer &account : model.accounts())
        total += account->unreadInbox();
    return total;
}

std::optional<qint64> count(const Mailbox &mailbox)
{
    const std::optional<qint64> value
        = mailbox.mailboxRole() == MailboxRole::drafts ? mailbox.totalEmails : mailbox.unreadEmails;
    // An unknown number and zero both end as no count. With 3 messages, all of them read, Drafts
    // shows 3 and an Inbox shows nothing.
    if (!value || *value < 1)
        return std::nullopt;
    return value;
}

namespace {

SidebarNode mailboxNode(const MailboxRef &ref, const Mailbox &mailbox, bool isFavorite, SidebarSelection tag)
{
    SidebarNode node;
    node.kind = SidebarNode::Kind::mailbox;
    node.title = mailbox.name;
    node.count = count(mailbox);
    node.symbol = mailbox.symbol();
    node.tag = tag;
    node.ref = ref;
    node.mailbox = mailbox;
    node.accountId = ref.accountId;
    node.isFavorite = isFavorite;
    return node;
}

// An account's mailbox tree: each mailbox's children in display order, found once for all.
struct Branches {
    // These pointers lead into the list given to the constructor, which must outlive this object
    // and stay unchanged meanwhile.
    QHash<QString, QList<const Mailbox *>> children;
    QList<const Mailbox *> roots;

    explicit Branches(const QList<Mailbox> &mailboxes)
    {
        QList<std::pair<Mailbox::SortKey, const Mailbox *>> ordered;
        ordered.reserve(mailboxes.size());
        // Has to be complete before any parent is looked up, because a child may stand before its
        // parent in the list.
        QSet<QString> ids;
        ids.reserve(mailboxes.size());
        for (const Mailbox &mailbox : mailboxes) {
            ordered.append({ mailbox.sortKey(), &mailbox });
            ids.insert(mailbox.id);
        }
        // Sorting once before the mailboxes are handed out leaves the roots and each list of
        // children in order. Being stable, it keeps mailboxes with equal sort keys in the
        // account's own order.
        std::stable_sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        // A mailbox whose parent is not among the account's (an orphan) shows at the top level.
        for (const auto &[key, mailbox] : std::as_const(ordered)) {
            if (mailbox->parentId && ids.contains(*mailbox->parentId))
                children[*mailbox->parentId].append(mailbox);
            else
                roots.append(mailbox);
        }
    }
};

// Appends the mailbox and its descendants to `into`, depth first: the recursion fills the node's
// own children before the finished node is moved into place.
void addBranch(const QUuid &account, const Branches &branches, const Mailbox &mailbox,
    const QSet<MailboxRef> &favourites, QSet<QString> &seen, QList<SidebarNode> &into)
{
    // Each mailbox names one parent, so a loop can be entered from a root only if an id is listed
    // twice. With A at the top level, B under A and a second A under B, the second A stops here;
    // without the test the recursion would not end.
    if (seen.contains(mailbox.id))
        return;
    seen.insert(mailbox.id);
    const MailboxRef ref { account, mailbox.id };
    SidebarNode node = mailboxNode(ref, mailbox, favourites.contains(ref), SidebarSelection::mailbox(ref));
    const QList<const Mailbox *> children = branches.children.value(mailbox.id);
    node.children.reserve(children.size());
    for (const Mailbox *child : children)
        addBranch(account, branches, *child, favourites, seen, node.children);
    into.append(std::move(node));
}

} // namespace

Input gather(const MailModel &model, const Preferences &preferences)
{
    Input input;
    input.favorites = favorites(model, preferences);
    input.favoriteRefs = preferences.favorites();
    input.allMailboxesTotal = allMailboxesTotal(model);
    for (const MailModel::AccountPointer &account : model.accounts()) {
        input.accounts.append({ account->id(), account->label(), account->mailboxes() });
        input.mailboxCount += account->mailboxes().size();
    }
    // The resolved favourites hold only entries whose account was found a moment ago, so the
    // lookup is used without a null test. That holds as long as the model does not change during
    // this function.
    for (const FavoriteEntry &entry : std::as_const(input.favorites))
        input.labels.insert(entry.ref.accountId, model.account(entry.ref.accountId)->label());
    return input;
}

QList<SidebarNode> build(const MailModel &model, const Preferences &preferences)
{
    return build(gather(model, preferences));
}

QList<SidebarNode> build(const Input &input)
{
    QList<SidebarNode> sections;
    const QList<FavoriteEntry> &resolved = input.favorites;
    const bool several = input.accounts.size() >= 2;
    // A single account with no resolved favourites gets no Favorites section; two accounts get one
    // even without favourites, for the All Mailboxes row.
    if (several || !resolved.isEmpty()) {
        SidebarNode header;
        header.kind = SidebarNode::Kind::favoritesHeader;
        header.title = QStringLiteral("Favorites");
        if (several) {
            SidebarNode all;
            all.kind = SidebarNode::Kind::allMailboxes;
            all.title = QStringLiteral("All Mailboxes");
            all.symbol = QStringLiteral("tray.2");
            all.tag = SidebarSelection::allMailboxes();
            if (input.allMailboxesTotal >= 1)
                all.count = input.allMailboxesTotal;
            header.children.append(all);
        }
        // Favourites of different accounts may share a name (every account has an "Inbox"): those
        // that would read alike carry their account's name as well.
        QHash<QString, QSet<QUuid>> accountsByName;
        // Collects accounts, not occurrences. "Inbox" in accounts labelled Home and Work gives a
        // set of 2 and the titles "Inbox (Home)" and "Inbox (Work)"; two favourites of one account
        // that share a name give a set of 1 and stay bare, as the same label on both would not
        // tell them apart.
        for (const FavoriteEntry &entry : resolved)
            accountsByName[entry.mailbox.name].insert(entry.ref.accountId);
        for (const FavoriteEntry &entry : resolved) {
            SidebarNode node = mailboxNode(entry.ref, entry.mailbox, true, SidebarSelection::favorite(entry.ref));
            if (accountsByName.value(entry.mailbox.name).size() > 1)
                node.title += QStringLiteral(" (") + input.labels.value(entry.ref.accountId) + QLatin1Char(')');
            header.children.append(std::move(node));
        }
        sections.append(header);
    }
    const QSet<MailboxRef> favourites(input.favoriteRefs.cbegin(), input.favoriteRefs.cend());
    for (const Input::Account &account : input.accounts) {
        SidebarNode header;
        header.kind = SidebarNode::Kind::accountHeader;
        header.title = account.label;
        header.accountId = account.id;
        // Begun anew for each account, so that an id met in one does not hide the same id in the
        // next.
        QSet<QString> seen;
        const Branches branches(account.mailboxes);
        header.children.reserve(branches.roots.size());
        for (const Mailbox *root : branches.roots)
            addBranch(account.id, branches, *root, favourites, seen, header.children);
        sections.append(header);
    }
    return sections;
}

bool mayReceive(const Mailbox &mailbox)
{
    return !mailbox.myRights || mailbox.myRights->mayAddItems.value_or(true);
}

// Transfers from other accounts are passed over without refusing the drop: with keys 1 and 2 from
// this account and 3 from another, the result is 1 and 2.
QStringList droppedKeys(const QList<MessageTransfer> &transfers, const MailboxRef &ref, const Mailbox &mailbox)
{
    QStringList keys;
    for (const MessageTransfer &transfer : transfers)
        if (transfer.accountId == ref.accountId)
            keys.append(transfer.messageIds);
    // Missing rights discard whatever was collected, so the caller sees the same empty list as for
    // a drop with nothing from this account.
    if (!mayReceive(mailbox))
        return {};
    return keys;
}

} // namespace SidebarTree
} // namespace ostrel
