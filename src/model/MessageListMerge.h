#pragma once
// The list arithmetic behind loading: newest-first order, folding fetched rows into the loaded list,
// and which loaded rows a fetched first page shows to be gone from the server. Pure functions over
// rows, so the model's loaders stay thin and tests drive the cases directly.

#include "core/Email.h"
#include "core/MessageItem.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QUuid>
#include <functional>
#include <optional>

namespace ostrel::MessageListMerge {

// Newest first by Email::date, stable: a row goes ahead only when its date is strictly later.
void sortNewestFirst(QList<MessageItem> &rows);

// The list with the fetched rows folded in: a row already listed (by message key) is replaced in place
// and keeps the list row's category, time-sensitive mark and, when it brings none, refined preview;
// new rows are appended and the whole list re-sorted. None when nothing was fetched.
std::optional<QList<MessageItem>> merge(const QList<MessageItem> &list, const QList<MessageItem> &fetched);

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
