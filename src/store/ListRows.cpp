#include "store/ListRows.h"

#include "core/PendingEvents.h"
#include "store/StoredValues.h"

#include <QtCore/QHash>
#include <tuple>

namespace ostrel {

namespace {

// The JSON columns of a list row that are not in the store's own compact form, decoded once the whole
// page is read, and the recipients text while the row may still need it. Only rows with something
// left to do have one.
struct StoredTexts {
    qsizetype row = 0;
    std::optional<QString> recipients;
    std::optional<QByteArray> toAddresses;
    std::optional<QByteArray> keywords;
    std::optional<QByteArray> mailboxIds;
};

// Compact texts already read on this page, with what they read as. The rows of one mailbox repeat
// a few texts over and over (the mailbox set, a handful of keyword sets, the user's own address as
// the To list); a value read once is shared by every row with the same text, at no allocation each.
template <class T> class PageTexts {
public:
    template <class F> T read(QByteArrayView text, F &&decode)
    {
        for (const auto &[known, value] : m_known) {
            if (known == text)
                return value;
        }
        T value = decode(text);
        // A page of distinct texts would only make every look-up longer.
        if (m_known.size() < 8)
            m_known.emplaceBack(text.toByteArray(), value);
        return value;
    }

private:
    QList<std::pair<QByteArray, T>> m_known;
};

struct ListPage {
    QList<Email> rows;
    QList<StoredTexts> texts;
    PageTexts<std::optional<QList<EmailAddress>>> addressLists;
    PageTexts<std::optional<JMAPSet>> sets;
    // From lists by sender (name, then address): a mailbox's rows repeat their senders, and each
    // sender's list is made once and shared by all its rows.
    QHash<QByteArray, QList<EmailAddress>> senders;

    QList<EmailAddress> sender(std::optional<QByteArrayView> name, QByteArrayView address)
    {
        QByteArray key;
        key.reserve((name ? name->size() : 0) + address.size() + 2);
        key.append(name ? '1' : '0');
        if (name)
            key.append(*name);
        key.append('\0');
        key.append(address);
        if (const auto known = senders.constFind(key); known != senders.cend())
            return *known;
        QList<EmailAddress> from;
        from.emplaceBack(EmailAddress {
            name ? std::optional<QString>(QString::fromUtf8(*name)) : std::nullopt, QString::fromUtf8(address) });
        senders.insert(key, from);
        return from;
    }
};

// Appends the list row of a row of CacheSQL::rows, its plain columns and whatever is stored in the
// compact forms filled in; no payload is decoded.
void appendListRow(const ListColumns::RowView &row, ListPage &page)
{
    Email &email = page.rows.emplaceBack(row.text(0).value_or(QString()));
    StoredTexts stored;
    email.threadId = row.text(1);
    if (const auto seconds = row.real(2))
        email.receivedAt = dateFromSeconds(*seconds);
    email.subject = row.text(3);
    if (const auto address = row.utf8View(5))
        email.from = page.sender(row.utf8View(4), *address);
    email.preview = row.text(7);
    email.refinedPreview = row.text(8);
    email.size = row.integer(9);
    email.hasAttachment = row.boolean(10);
    email.bulkHint = row.boolean(13);
    // The literal null is what the store writes for a message without a To list: no list, as the
    // JSON reader would also conclude.
    if (const auto to = row.utf8View(14); to && *to != "null") {
        std::optional<QList<EmailAddress>> addresses = page.addressLists.read(*to, compactAddressList);
        if (!addresses)
            stored.toAddresses = to->toByteArray();
        else if (!addresses->isEmpty())
            email.to = std::move(addresses);
    }
    // The recipients text only stands in for a To list that is missing, empty or unreadable.
    if (!email.to)
        stored.recipients = row.text(6);
    for (auto [column, text, set] :
        { std::tuple(11, &stored.keywords, &email.keywords), std::tuple(12, &stored.mailboxIds, &email.mailboxIds) }) {
        const auto view = row.utf8View(column);
        if (!view)
            continue;
        *set = page.sets.read(*view, compactBooleanObject);
        if (!*set)
            *text = view->toByteArray();
    }
    if (stored.recipients || stored.toAddresses || stored.keywords || stored.mailboxIds) {
        stored.row = page.rows.size() - 1;
        page.texts.append(std::move(stored));
    }
}

// Fills in what appendListRow left to the JSON reader: To lists (else the addresses of the recipients
// text), keywords and mailbox sets in any other form.
void finishListRows(QList<Email> &rows, QList<StoredTexts> &stored)
{
    QList<const QByteArray *> texts;
    for (const StoredTexts &row : std::as_const(stored)) {
        for (const std::optional<QByteArray> *text : { &row.toAddresses, &row.keywords, &row.mailboxIds }) {
            if (*text)
                texts.append(&**text);
        }
    }
    const QList<JSON> values = texts.isEmpty() ? QList<JSON>() : readStoredTexts(texts);
    qsizetype next = 0;
    for (const StoredTexts &row : std::as_const(stored)) {
        Email &email = rows[row.row];
        if (row.toAddresses) {
            try {
                auto to = fromJSON<QList<EmailAddress>>(values[next]);
                if (!to.isEmpty())
                    email.to = std::move(to);
            } catch (const std::exception &) {
            }
            ++next;
        }
        if (!email.to && row.recipients && !row.recipients->isEmpty())
            email.to = splitRecipients(*row.recipients);
        if (row.keywords)
            email.keywords = booleanMembers(values[next++]);
        if (row.mailboxIds)
            email.mailboxIds = booleanMembers(values[next++]);
    }
}

} // namespace

QCoro::Task<QList<Email>> buildListRows(ListColumns columns)
{
    ListPage page;
    page.rows.reserve(columns.size());
    TurnBudget turn;
    for (qsizetype r = 0; r < columns.size(); ++r) {
        appendListRow(columns.row(r), page);
        if (r % 64 == 63 && r + 1 < columns.size() && turn.isSpent()) {
            finishListRows(page.rows, page.texts);
            page.texts.clear();
            co_await AfterPendingEvents {};
            turn.restart();
        }
    }
    finishListRows(page.rows, page.texts);
    co_return std::move(page.rows);
}

} // namespace ostrel
