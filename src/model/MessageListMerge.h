#pragma once
// The list arithmetic behind loading: newest-first order, folding fetched rows into the loaded list,
// and which loaded rows a fetched first page shows to be gone from the server. Pure functions over
// rows, so the model's loaders stay thin and tests drive the cases directly.
//
// The order is one total order, so that rows already shown keep their places whichever way the same
// rows come back (the cache, a server page, a merge): newest first by Email::date; messages of one
// account that share a date (mail that arrived in the same second) by their email ids, the longer id
// first, then the greater one in code point order; messages of several accounts that share a date in
// the order of `accounts` (an account not listed after those listed). The id rule is what both kinds of
// server give their pages: an IMAP id ends in the message's UID, and the server's arrival order puts
// the message added last first; Cyrus orders the JMAP ids of one second from the greatest down. The
// cache's list queries apply the same rule in SQL.

#include "core/Email.h"
#include "core/MessageItem.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QUuid>
#include <functional>
#include <optional>

namespace ostrel::MessageListMerge {

// Whether email id `a` goes ahead of `b` among messages of one account and one date.
bool idGoesFirst(QStringView a, QStringView b);

// Sorted in the list's order (above); rows with the same message key keep their relative order.
void sortNewestFirst(QList<MessageItem> &rows, const QList<QUuid> &accounts = {});

// The list with the fetched rows folded in: a row already listed (by message key) is replaced in place
// and keeps the list row's category, time-sensitive mark and, when it brings none, refined preview;
// new rows are put in their places in the list's order, the whole list sorted again. None when nothing
// was fetched.
std::optional<QList<MessageItem>> merge(
    const QList<MessageItem> &list, const QList<MessageItem> &fetched, const QList<QUuid> &accounts = {});

// The rows of `list` of the account's mailbox that the answer to the mailbox's first page shows to be
// gone: rows the page does not hold and the answer covers. Where the back end judges (`isGone`), it
// decides which it covers; otherwise the page covers the rows dated after its oldest date (the server
// sorts by date, so a row of that very date may stand on the next page), and a page that holds the
// whole mailbox (as many messages as the server's total) covers every row.
QList<MessageItem> goneRows(const QList<MessageItem> &list, const QList<Email> &page,
    const std::optional<qint64> &total, const QUuid &accountId, const QString &mailboxId,
    const std::function<bool(const QString &)> &isGone = {});

// The rows, each without a refined preview of its own given the one `previews` holds for its email id.
QList<MessageItem> carrying(QList<MessageItem> rows, const QHash<QString, QString> &previews);

} // namespace ostrel::MessageListMerge
