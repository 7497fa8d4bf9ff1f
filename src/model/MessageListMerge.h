#pragma once
// The list arithmetic behind loading: newest-first order, folding fetched rows into the loaded list,
// and which loaded rows a fetched first page shows to be gone from the server. Pure functions over
// rows, so the model's loaders stay thin and tests drive the cases directly.

#include "core/Email.h"
#include "core/MessageItem.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QUuid>
#include <optional>

namespace ostrel::MessageListMerge {

// Newest first by Email::date, stable: a row goes ahead only when its date is strictly later.
void sortNewestFirst(QList<MessageItem> &rows);

// The list with the fetched rows folded in: a row already listed (by message key) is replaced in place
// and keeps the list row's category, time-sensitive mark and, when it brings none, refined preview;
// new rows are appended and the whole list re-sorted. None when nothing was fetched.
std::optional<QList<MessageItem>> merge(const QList<MessageItem> &list, const QList<MessageItem> &fetched);

// The rows of `list` that the first page of the account's mailbox shows to be gone: with messages,
// the rows of that account and mailbox dated at or after the page's oldest date that the page does not
// hold; an empty page clears the mailbox only when the server's total is 0.
QList<MessageItem> goneRows(const QList<MessageItem> &list, const QList<Email> &page,
    const std::optional<qint64> &total, const QUuid &accountId, const QString &mailboxId);

// The rows, each without a refined preview of its own given the one `previews` holds for its email id.
QList<MessageItem> carrying(QList<MessageItem> rows, const QHash<QString, QString> &previews);

} // namespace ostrel::MessageListMerge
