#include "model/MessageListMerge.h"

#include <QtCore/QSet>
#include <algorithm>

namespace ostrel::MessageListMerge {

void sortNewestFirst(QList<MessageItem> &rows)
{
    // Dates are compared once each: QDateTime comparisons convert time zones.
    QList<std::pair<qint64, qsizetype>> keys;
    keys.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        keys.append({ rows[i].email.date().toMSecsSinceEpoch(), i });
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    bool sorted = true;
    for (qsizetype i = 0; i < keys.size() && sorted; ++i)
        sorted = keys[i].second == i;
    if (sorted)
        return;
    QList<MessageItem> result;
    result.reserve(rows.size());
    for (const auto &key : keys)
        result.append(std::move(rows[key.second]));
    rows = std::move(result);
}

std::optional<QList<MessageItem>> merge(const QList<MessageItem> &list, const QList<MessageItem> &fetched)
{
    if (fetched.isEmpty())
        return std::nullopt;
    QHash<QString, qsizetype> position;
    position.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        position.insert(list[i].id(), i); // a repeated key: the later position wins
    QList<MessageItem> result = list;
    QList<MessageItem> added;
    for (const MessageItem &row : fetched) {
        const auto found = position.constFind(row.id());
        if (found == position.cend()) {
            added.append(row);
            continue;
        }
        MessageItem &kept = result[*found];
        MessageItem next = row;
        next.category = kept.category;
        next.isTimeSensitive = kept.isTimeSensitive;
        if (!next.email.refinedPreview)
            next.email.refinedPreview = kept.email.refinedPreview;
        kept = std::move(next);
    }
    if (!added.isEmpty()) {
        result.append(added);
        sortNewestFirst(result);
    }
    return result;
}

QList<MessageItem> goneRows(const QList<MessageItem> &list, const QList<Email> &page,
    const std::optional<qint64> &total, const QUuid &accountId, const QString &mailboxId,
    const std::function<bool(const QString &)> &isGone)
{
    QSet<QString> ids;
    ids.reserve(page.size());
    std::optional<qint64> oldest;
    for (const Email &email : page) {
        ids.insert(email.id);
        const qint64 date = email.date().toMSecsSinceEpoch();
        oldest = oldest ? std::min(*oldest, date) : date;
    }
    const bool whole = total && *total <= page.size();
    const auto covered = [&](const Email &email) {
        if (isGone)
            return isGone(email.id);
        return whole || (oldest && email.date().toMSecsSinceEpoch() > *oldest);
    };
    QList<MessageItem> gone;
    for (const MessageItem &row : list)
        if (row.accountId == accountId && row.email.mailboxIds && row.email.mailboxIds->value(mailboxId, false)
            && !ids.contains(row.email.id) && covered(row.email))
            gone.append(row);
    return gone;
}

QList<MessageItem> carrying(QList<MessageItem> rows, const QHash<QString, QString> &previews)
{
    if (previews.isEmpty())
        return rows;
    for (MessageItem &row : rows) {
        if (row.email.refinedPreview)
            continue;
        const auto found = previews.constFind(row.email.id);
        if (found != previews.cend())
            row.email.refinedPreview = *found;
    }
    return rows;
}

} // namespace ostrel::MessageListMerge
