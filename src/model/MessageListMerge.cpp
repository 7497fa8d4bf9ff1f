/*
 * Orders message rows and reconciles a loaded list with what a server or cache returned. Merging
 * replaces known rows by their index and re-sorts when new rows came in; the sort compares date,
 * account and finally email id. Finding vanished rows is a separate step that returns them and
 * leaves the list untouched. No state is kept between calls, so the caller must pass the same
 * account order each time to get the same list order.
 */
#include "model/MessageListMerge.h"

#include <QtCore/QSet>
#include <algorithm>

namespace ostrel::MessageListMerge {

namespace {

// A UTF-16 unit made comparable in code point order: the units of surrogate pairs (code points from
// U+10000) go above U+E000 to U+FFFF, which they precede as units.
char16_t inCodePointOrder(char16_t unit)
{
    // Units below the surrogates keep their value. U+E000 to U+FFFF move down to 0xD800 to 0xF7FF,
    // and surrogates move up to 0xF800 to 0xFFFF, so the two ranges swap places without
    // overlapping.
    if (unit < 0xD800)
        return unit;
    return unit >= 0xE000 ? char16_t(unit - 0x800) : char16_t(unit + 0x2000);
}

// Skipping low surrogates counts a surrogate pair once, by its high half.
qsizetype codePoints(QStringView text)
{
    return text.size() - std::count_if(text.begin(), text.end(), [](QChar c) { return c.isLowSurrogate(); });
}

} // namespace

bool idGoesFirst(QStringView a, QStringView b)
{
    // As SQLite orders by length() and then by the UTF-8 bytes: characters counted, code points compared.
    const qsizetype lengthA = codePoints(a), lengthB = codePoints(b);
    // Length decides before content, so an id ending in "10" goes ahead of one ending in "9" after
    // the same prefix, although "9" is the greater character.
    if (lengthA != lengthB)
        return lengthA > lengthB;
    const auto [endA, endB] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    // Identical ids give false, as a strict sort order requires.
    return endA != a.end() && inCodePointOrder(endA->unicode()) > inCodePointOrder(endB->unicode());
}

void sortNewestFirst(QList<MessageItem> &rows, const QList<QUuid> &accounts)
{
    // Dates are compared once each: QDateTime comparisons convert time zones.
    struct Key {
        qint64 date;
        qsizetype account;
        qsizetype index;
    };
    QList<Key> keys;
    keys.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // An unlisted account gets the position after the last listed one. With an empty
        // `accounts` all rows tie here, and the account id comparison below keeps the accounts
        // apart.
        const qsizetype account = accounts.indexOf(rows[i].accountId);
        keys.append({ rows[i].email.date().toMSecsSinceEpoch(), account < 0 ? accounts.size() : account, i });
    }
    // The comparison reads `rows` through the stored indexes, so the rows must stay where they are
    // until the sort is done.
    std::stable_sort(keys.begin(), keys.end(), [&rows](const Key &a, const Key &b) {
        if (a.date != b.date)
            return a.date > b.date;
        if (a.account != b.account)
            return a.account < b.account;
        const MessageItem &rowA = rows[a.index], &rowB = rows[b.index];
        if (rowA.accountId != rowB.accountId)
            return rowA.accountId < rowB.accountId;
        return idGoesFirst(rowA.email.id, rowB.email.id);
    });
    // If the indexes still run 0, 1, 2 and so on, the rows are in order already and none has to be
    // moved.
    bool sorted = true;
    for (qsizetype i = 0; i < keys.size() && sorted; ++i)
        sorted = keys[i].index == i;
    if (sorted)
        return;
    QList<MessageItem> result;
    result.reserve(rows.size());
    // An index occurs once among the keys, so no row is read again after it was moved from.
    for (const Key &key : keys)
        result.append(std::move(rows[key.index]));
    rows = std::move(result);
}

std::optional<QList<MessageItem>> merge(
    const QList<MessageItem> &list, const QList<MessageItem> &fetched, const QList<QUuid> &accounts)
{
    if (fetched.isEmpty())
        return std::nullopt;
    QHash<QString, qsizetype> position;
    position.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        position.insert(list[i].id(), i); // a repeated key: the later position wins
    QList<MessageItem> result = list;
    // New rows wait here until the loop ends; replacements go straight to the index noted in
    // `position`, which holds for `result` because it starts as a copy of `list`.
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
    // Without new rows the sort is skipped and replaced rows keep their index.
    if (!added.isEmpty()) {
        result.append(added);
        sortNewestFirst(result, accounts);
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
    // An unknown total does not count as whole. A total of 0 with an empty page does, and then the
    // mailbox's listed rows are all covered.
    const bool whole = total && *total <= page.size();
    const auto covered = [&](const Email &email) {
        if (isGone)
            return isGone(email.id);
        // With a partial page dated 300, 200 and 100, a missing row dated 150 is covered, while
        // one dated 100 is not. An empty page without a total covers nothing.
        return whole || (oldest && email.date().toMSecsSinceEpoch() > *oldest);
    };
    QList<MessageItem> gone;
    // A row whose mailboxes are unknown is not reported, since nothing ties it to this mailbox.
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
        // Matched by email id alone; the row's account plays no part.
        const auto found = previews.constFind(row.email.id);
        if (found != previews.cend())
            row.email.refinedPreview = *found;
    }
    return rows;
}

} // namespace ostrel::MessageListMerge
