#include "store/MailStore.h"

#include "core/JSONCoding.h"
#include "core/PendingEvents.h"
#include "core/SerialExecutor.h"
#include "platform/Folders.h"
#include "store/CacheSQL.h"
#include "store/CacheSchema.h"
#include "store/Database.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <QtCore/QThreadPool>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <numeric>
#include <sqlite3.h>

namespace ostrel {

namespace {

// ---------------------------------------------------------------------------------------------------
// Values in and out of the columns

SQLValue dateValue(const std::optional<QDateTime> &date)
{
    return date && date->isValid() ? SQLValue::real(double(date->toMSecsSinceEpoch()) / 1000.0) : SQLValue::null();
}

QDateTime dateFromSeconds(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

// A record as stored JSON text, in UTF-8 as the column holds it: "{}" when the record cannot be
// written.
template <typename T> QByteArray payloadUtf8(const T &record)
{
    JSON json;
    try {
        json = toJSON(record);
    } catch (const std::exception &) {
        return QByteArrayLiteral("{}");
    }
    return json.toJSONText().value_or(QByteArrayLiteral("null"));
}

// A keyword or mailbox set as a JSON object with the Booleans as the map holds them; NULL when absent.
std::optional<QByteArray> setText(const std::optional<JMAPSet> &set)
{
    if (!set)
        return std::nullopt;
    QList<JSONObject::Member> members;
    members.reserve(set->size());
    for (auto it = set->cbegin(); it != set->cend(); ++it)
        members.emplaceBack(it.key(), JSON(it.value()));
    return JSON(JSONObject::fromMembers(std::move(members))).toJSONText().value_or(QByteArrayLiteral("null"));
}

// The To list as a JSON array; the literal null when absent; NULL when it cannot be written.
std::optional<QByteArray> addressListText(const std::optional<QList<EmailAddress>> &to)
{
    if (!to)
        return QByteArrayLiteral("null");
    try {
        return toJSON(*to).toJSONText().value_or(QByteArrayLiteral("null"));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// A stored JSON text read back as a record; none for NULL, text that is not JSON, or JSON that is not
// a valid record of the type.
template <typename T> std::optional<T> decodeStored(const std::optional<QByteArray> &utf8)
{
    if (!utf8)
        return std::nullopt;
    try {
        return fromJSON<T>(JSON::fromJSONText(*utf8));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The Boolean members of a stored JSON object; none when the value is not an object.
std::optional<JMAPSet> booleanMembers(const JSON &json)
{
    if (json.type() != JSON::Type::Object)
        return std::nullopt;
    JMAPSet set;
    for (const JSONObject::Member &member : json.toObject()) {
        if (member.second.type() == JSON::Type::Bool)
            set.insert(member.first, member.second.toBool());
    }
    return set;
}

// A keyword or mailbox set in the compact form this store writes ({"name":true,...}, names without
// escapes), read without building JSON values; none for any other text, which the JSON reader then
// reads. The result is the one booleanMembers() gives for the same text.
std::optional<JMAPSet> compactBooleanObject(QByteArrayView text)
{
    if (text.size() < 2 || text.front() != '{' || text.back() != '}')
        return std::nullopt;
    JMAPSet set;
    qsizetype i = 1;
    const qsizetype end = text.size() - 1;
    while (i < end) {
        if (text[i] != '"')
            return std::nullopt;
        const qsizetype nameStart = ++i;
        while (i < end && text[i] != '"') {
            if (text[i] == '\\' || uchar(text[i]) < 0x20)
                return std::nullopt;
            ++i;
        }
        if (i >= end || i + 1 >= end || text[i + 1] != ':')
            return std::nullopt;
        const QByteArrayView name = text.sliced(nameStart, i - nameStart);
        i += 2;
        bool value;
        if (text.sliced(i).startsWith("true")) {
            value = true;
            i += 4;
        } else if (text.sliced(i).startsWith("false")) {
            value = false;
            i += 5;
        } else {
            return std::nullopt;
        }
        if (i < end) {
            if (text[i] != ',' || i + 1 == end)
                return std::nullopt;
            ++i;
        }
        const QString key = QString::fromUtf8(name);
        // Ill-formed UTF-8 is the JSON reader's to judge.
        if (key.contains(QChar::ReplacementCharacter))
            return std::nullopt;
        set.insert(key, value);
    }
    return set;
}

// A text in a compact form at `i` (a double-quoted run without escapes or control characters), read
// into `out` and stepped over; false for anything else, including ill-formed UTF-8, which the JSON
// reader is left to judge.
bool plainString(QByteArrayView text, qsizetype &i, qsizetype end, QString &out)
{
    if (i >= end || text[i] != '"')
        return false;
    const qsizetype start = ++i;
    while (i < end && text[i] != '"') {
        if (text[i] == '\\' || uchar(text[i]) < 0x20)
            return false;
        ++i;
    }
    if (i >= end)
        return false;
    out = QString::fromUtf8(text.sliced(start, i - start));
    ++i;
    return !out.contains(QChar::ReplacementCharacter);
}

bool skipLiteral(QByteArrayView text, qsizetype &i, QByteArrayView literal)
{
    if (!text.sliced(i).startsWith(literal))
        return false;
    i += literal.size();
    return true;
}

// A To list in the compact form this store writes ([{"email":"…","name":"…"},…], each name optional,
// texts without escapes), read without building JSON values; none for any other text, which the JSON
// reader then reads. The result is the one fromJSON<QList<EmailAddress>>() gives for the same text.
std::optional<QList<EmailAddress>> compactAddressList(QByteArrayView text)
{
    if (text.size() < 2 || text.front() != '[' || text.back() != ']')
        return std::nullopt;
    QList<EmailAddress> addresses;
    qsizetype i = 1;
    const qsizetype end = text.size() - 1;
    while (i < end) {
        EmailAddress &address = addresses.emplaceBack();
        if (!skipLiteral(text, i, R"({"email":)") || !plainString(text, i, end, address.email))
            return std::nullopt;
        if (i < end && text[i] == ',') {
            QString name;
            if (!skipLiteral(text, i, R"(,"name":)") || !plainString(text, i, end, name))
                return std::nullopt;
            address.name = std::move(name);
        }
        if (i >= end || text[i] != '}')
            return std::nullopt;
        ++i;
        if (i < end) {
            if (text[i] != ',' || i + 1 == end)
                return std::nullopt;
            ++i;
        }
    }
    return addresses;
}

// Whether a stored text can be joined with others, comma-separated inside one array, without running
// into its neighbours: something outside white space, no comma outside strings and brackets, brackets
// that never close more than they opened and end balanced, strings closed. A text that passes reads in
// the array exactly as it reads alone (or the whole array fails to read).
bool joinable(QByteArrayView text)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    bool content = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            ++depth;
            break;
        case ']':
        case '}':
            if (--depth < 0)
                return false;
            break;
        case ',':
            if (depth == 0)
                return false;
            break;
        case ' ':
        case '\t':
        case '\n':
        case '\r':
            continue;
        default:
            break;
        }
        content = true;
    }
    return content && depth == 0 && !inString;
}

// Stored JSON texts read as JSON::fromJSONText reads each alone, but with one parse for all of them
// where it can: every parse has a fixed cost, which a page of list rows would pay three times a row.
QList<JSON> readStoredTexts(const QList<const QByteArray *> &texts)
{
    QList<JSON> values(texts.size());
    QList<qsizetype> joinedAt;
    QByteArray joined;
    joined.reserve(2
        + std::accumulate(texts.cbegin(), texts.cend(), qsizetype(0),
            [](qsizetype sum, const QByteArray *text) { return sum + text->size() + 1; }));
    joined += '[';
    QList<qsizetype> alone;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (!joinable(*texts[i])) {
            alone.append(i);
            continue;
        }
        if (!joinedAt.isEmpty())
            joined += ',';
        joined += *texts[i];
        joinedAt.append(i);
    }
    joined += ']';
    if (!joinedAt.isEmpty()) {
        const JSON all = JSON::fromJSONText(joined);
        if (all.type() == JSON::Type::Array && all.toArray().size() == joinedAt.size()) {
            for (qsizetype k = 0; k < joinedAt.size(); ++k)
                values[joinedAt[k]] = all.toArray().at(k);
        } else {
            alone.append(joinedAt);
        }
    }
    for (const qsizetype i : std::as_const(alone))
        values[i] = JSON::fromJSONText(*texts[i]);
    return values;
}

// Addresses without names from a recipients text: pieces between commas, empty pieces dropped, each
// trimmed of spaces and tabs (a blank piece gives an empty address).
QList<EmailAddress> splitRecipients(const QString &text)
{
    QList<EmailAddress> addresses;
    for (const QStringView piece : QStringView(text).split(u',')) {
        if (piece.isEmpty())
            continue;
        qsizetype start = 0;
        qsizetype end = piece.size();
        while (start < end && (piece[start] == u' ' || piece[start] == u'\t'))
            ++start;
        while (end > start && (piece[end - 1] == u' ' || piece[end - 1] == u'\t'))
            --end;
        addresses.append(EmailAddress { std::nullopt, piece.mid(start, end - start).toString() });
    }
    return addresses;
}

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

// The columns of a page of list rows as the worker reads them: every text in one buffer and a few
// numbers a row, so the worker makes no allocation per row and hands the page back at once; the
// caller's thread then builds the rows from it (buildListRows). Column positions are those of
// CacheSQL::rows.
class ListColumns {
    static constexpr int columnCount = 15;
    struct Text {
        qsizetype at = -1; // NULL when negative
        qsizetype size = 0;
    };
    struct Stored {
        Text texts[columnCount];
        std::optional<double> received;
        std::optional<qint64> size;
        bool hasAttachment = false;
        bool isBulk = false;
    };

public:
    void append(const Row &row)
    {
        Stored &stored = m_rows.emplaceBack();
        for (int column = 0; column < columnCount; ++column) {
            switch (column) {
            case 2:
                stored.received = row.real(column);
                break;
            case 9:
                stored.size = row.integer(column);
                break;
            case 10:
                stored.hasAttachment = row.boolean(column);
                break;
            case 13:
                stored.isBulk = row.boolean(column);
                break;
            default:
                if (const auto bytes = row.utf8View(column)) {
                    stored.texts[column] = { m_bytes.size(), bytes->size() };
                    m_bytes.append(*bytes);
                }
            }
        }
    }
    void reserve(qsizetype rows)
    {
        m_rows.reserve(rows);
        // About what a page of list rows takes; the buffer grows when it takes more.
        m_bytes.reserve(std::min<qsizetype>(rows, 100) * 768);
    }
    qsizetype size() const { return m_rows.size(); }

    // One stored row, read as a Row would read it.
    class RowView {
    public:
        std::optional<QByteArrayView> utf8View(int column) const
        {
            const Text text = m_stored.texts[column];
            if (text.at < 0)
                return std::nullopt;
            return QByteArrayView(m_bytes.constData() + text.at, text.size);
        }
        std::optional<QString> text(int column) const
        {
            const auto bytes = utf8View(column);
            return bytes ? std::optional<QString>(QString::fromUtf8(*bytes)) : std::nullopt;
        }
        std::optional<double> real(int) const { return m_stored.received; }
        std::optional<qint64> integer(int) const { return m_stored.size; }
        bool boolean(int column) const { return column == 10 ? m_stored.hasAttachment : m_stored.isBulk; }

    private:
        friend class ListColumns;
        RowView(const QByteArray &bytes, const Stored &stored)
            : m_bytes(bytes)
            , m_stored(stored)
        {
        }
        const QByteArray &m_bytes;
        const Stored &m_stored;
    };
    RowView row(qsizetype r) const { return RowView(m_bytes, m_rows[r]); }

private:
    QByteArray m_bytes;
    QList<Stored> m_rows;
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

// The list rows of a page the worker read, built on the caller's thread: the values are the caller's
// from the start, and their memory comes from the thread that will free it. A large page (the rest of
// a mailbox of tens of thousands) is built in turns of the caller's event loop, each finishing the rows
// it made, so that the window goes on drawing and taking input meanwhile.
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

// The LIKE pattern of a search text, its own wildcards and the escape character taken literally.
QString likePattern(const QString &text)
{
    QString pattern;
    pattern.reserve(text.size() + 2);
    pattern += u'%';
    for (const QChar c : text) {
        if (c == u'\\' || c == u'%' || c == u'_')
            pattern += u'\\';
        pattern += c;
    }
    pattern += u'%';
    return pattern;
}

SQLValues idValues(const QString &accountId, const QStringList &ids)
{
    SQLValues values;
    values.reserve(ids.size() + 1);
    values.append(SQLValue::text(accountId));
    for (const QString &id : ids)
        values.append(SQLValue::text(id));
    return values;
}

// Calls `f` with consecutive slices of at most `size` ids.
template <typename F> void forEachChunk(const QStringList &ids, qsizetype size, F &&f)
{
    for (qsizetype start = 0; start < ids.size(); start += size)
        f(ids.mid(start, size));
}

std::optional<QString> firstText(Database &db, const QString &sql, const SQLValues &values)
{
    const auto texts = db.query(sql, values, [](const Row &row) { return row.text(0); });
    return texts.isEmpty() ? std::nullopt : texts.first();
}

qint64 firstInteger(Database &db, const QString &sql, const SQLValues &values)
{
    const auto numbers = db.query(sql, values, [](const Row &row) { return row.integer(0); });
    return numbers.isEmpty() ? 0 : numbers.first().value_or(0);
}

QSet<QString> idSet(Database &db, const QString &sql, const SQLValues &values)
{
    QSet<QString> ids;
    db.query(sql, values, [&](const Row &row) {
        if (auto id = row.text(0))
            ids.insert(std::move(*id));
        return 0;
    });
    return ids;
}

// Decodes stored texts into messages on the calling thread and on one thread of the global pool, from
// while the texts are still being read: the first key typed into the search field decodes up to 2,000
// messages while the list waits, and a second core takes its share of that off the wait. The texts
// go in batches, each decoded by whichever thread takes it first; the calling thread never waits for
// the pool thread to begin (one that begins late finds nothing left), only for the batches it took.
class BatchDecoder {
public:
    BatchDecoder() = default;
    BatchDecoder(const BatchDecoder &) = delete;
    BatchDecoder &operator=(const BatchDecoder &) = delete;
    // Left without finish() (the query failed), the pool thread is let go.
    ~BatchDecoder() { close(); }

    // Adds a text; a full batch is offered to the pool thread.
    void add(QByteArray text)
    {
        m_filling.append(std::move(text));
        if (m_filling.size() == batchSize)
            offer();
    }

    // Decodes what is left and answers every message in the order the texts were added, none where a
    // text does not decode.
    std::vector<std::optional<Email>> finish()
    {
        if (!m_filling.isEmpty())
            offer();
        close();
        State &state = *m_state;
        state.decode();
        std::unique_lock lock(state.mutex);
        state.changed.wait(lock, [&] { return state.done == qsizetype(state.batches.size()); });
        std::vector<std::optional<Email>> emails;
        for (Batch &batch : state.batches)
            std::move(batch.emails.begin(), batch.emails.end(), std::back_inserter(emails));
        return emails;
    }

private:
    static constexpr qsizetype batchSize = 32;

    struct Batch {
        QList<QByteArray> texts;
        std::vector<std::optional<Email>> emails;
    };
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        // A deque: a batch another thread decodes stays where it is while batches are added.
        std::deque<Batch> batches;
        qsizetype taken = 0;
        qsizetype done = 0;
        bool closed = false;

        // Decodes batches as long as there are some to take; on the pool thread, also waits for more
        // until the texts are all added.
        void decode(bool waitingForMore = false)
        {
            std::unique_lock lock(mutex);
            for (;;) {
                if (waitingForMore)
                    changed.wait(lock, [&] { return closed || taken < qsizetype(batches.size()); });
                if (taken == qsizetype(batches.size()))
                    return;
                Batch &batch = batches[size_t(taken++)];
                lock.unlock();
                batch.emails.reserve(size_t(batch.texts.size()));
                for (const QByteArray &text : std::as_const(batch.texts))
                    batch.emails.push_back(decodeStored<Email>(text));
                lock.lock();
                ++done;
                changed.notify_all();
            }
        }
    };

    void close()
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->closed = true;
        }
        m_state->changed.notify_all();
    }

    void offer()
    {
        State &state = *m_state;
        {
            std::lock_guard lock(state.mutex);
            state.batches.push_back({ std::exchange(m_filling, {}), {} });
        }
        state.changed.notify_all();
        if (!std::exchange(m_helped, true))
            QThreadPool::globalInstance()->start([state = m_state] { state->decode(true); });
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
    QList<QByteArray> m_filling;
    bool m_helped = false;
};

QList<Email> decodeEmails(Database &db, const QString &sql, const SQLValues &values)
{
    QList<Email> emails;
    db.query(sql, values, [&](const Row &row) {
        if (auto email = decodeStored<Email>(row.utf8(0)))
            emails.append(std::move(*email));
        return 0;
    });
    return emails;
}

// ---------------------------------------------------------------------------------------------------
// Writes

// Writes messages inside the caller's transaction; its statements are prepared once per batch.
class EmailWriter {
public:
    explicit EmailWriter(Database &db)
        : m_upsert(db, CacheSQL::upsertEmail)
        , m_deleteLinks(db, CacheSQL::deleteLinksOfEmail)
        , m_insertLink(db, CacheSQL::insertLink)
        , m_deleteOtherLinks(db, CacheSQL::deleteOtherLinksOfEmail)
        , m_upsertLink(db, CacheSQL::upsertLink)
        , m_retimeLinks(db, CacheSQL::retimeLinks)
    {
    }

    void write(const Email &email, const QString &accountId, bool includeBody)
    {
        const QByteArray payload = payloadUtf8(email);
        const std::optional<EmailAddress> from = email.primaryFrom();
        QString recipients;
        if (email.to) {
            for (const EmailAddress &address : *email.to) {
                if (!recipients.isEmpty())
                    recipients += QStringLiteral(", ");
                recipients += address.email;
            }
        }
        const SQLValue received = dateValue(email.receivedAt);
        execute(m_upsert,
            {
                SQLValue::text(email.id),
                SQLValue::text(accountId),
                SQLValue::text(email.threadId),
                received,
                SQLValue::text(email.subject),
                SQLValue::text(from ? from->name : std::nullopt),
                SQLValue::text(from ? std::optional(from->email) : std::nullopt),
                SQLValue::text(recipients),
                SQLValue::text(email.preview),
                SQLValue::integer(email.size),
                SQLValue::boolean(email.hasAttachment.value_or(false)),
                SQLValue::boolean(email.isUnread()),
                SQLValue::boolean(email.isFlagged()),
                SQLValue::boolean(email.isDraft()),
                SQLValue::utf8(setText(email.keywords)),
                SQLValue::text(email.refinedPreview),
                SQLValue::utf8(setText(email.mailboxIds)),
                SQLValue::boolean(email.isBulk()),
                SQLValue::utf8(addressListText(email.to)),
                SQLValue::utf8(payload),
                includeBody ? SQLValue::utf8(payload) : SQLValue::null(),
            });
        const SQLValue account = SQLValue::text(accountId);
        const SQLValue id = SQLValue::text(email.id);
        if (email.mailboxIds) {
            const qsizetype linked = std::count(email.mailboxIds->cbegin(), email.mailboxIds->cend(), true);
            if (linked == 1) {
                // Most messages are in one mailbox, and saved again in the same one: the link stays
                // as it is instead of being removed and made anew.
                const SQLValue mailbox = SQLValue::text(email.mailboxIds->key(true));
                execute(m_deleteOtherLinks, { account, id, mailbox });
                execute(m_upsertLink, { account, id, mailbox, received });
                return;
            }
            execute(m_deleteLinks, { account, id });
            for (auto it = email.mailboxIds->cbegin(); it != email.mailboxIds->cend(); ++it) {
                if (it.value())
                    execute(m_insertLink, { account, id, SQLValue::text(it.key()), received });
            }
        } else {
            // The links stay, but follow the message's date: the mailbox lists are ordered by it.
            execute(m_retimeLinks, { received, account, id, received });
        }
    }

private:
    static void execute(Statement &statement, const SQLValues &values)
    {
        statement.reset();
        statement.bind(values);
        statement.run();
    }

    Statement m_upsert;
    Statement m_deleteLinks;
    Statement m_insertLink;
    Statement m_deleteOtherLinks;
    Statement m_upsertLink;
    Statement m_retimeLinks;
};

// The stored refined previews of the given ids (at most one id chunk).
QHash<QString, QString> storedRefinedPreviews(Database &db, const QString &accountId, const QStringList &ids)
{
    QHash<QString, QString> previews;
    db.query(CacheSQL::refinedPreviews(ids.size()), idValues(accountId, ids), [&](const Row &row) {
        auto id = row.text(0);
        auto preview = row.text(1);
        if (id && preview)
            previews.insert(std::move(*id), std::move(*preview));
        return 0;
    });
    return previews;
}

// One transaction; the list is bound in chunks so that any length stays within SQLite's limits.
void deleteEmailRows(Database &db, const QString &accountId, const QStringList &ids)
{
    if (ids.isEmpty())
        return;
    db.transaction([&] {
        forEachChunk(ids, CacheSQL::idChunk, [&](const QStringList &chunk) {
            const SQLValues values = idValues(accountId, chunk);
            db.run(CacheSQL::deleteEmails(chunk.size()), values);
            db.run(CacheSQL::deleteLinksOfEmails(chunk.size()), values);
        });
    });
}

// Messages [start, end) of the list in one transaction, as MailStore::save() writes each chunk of
// envelopes; those `withBodies` marks are stored with their bodies and previews as given.
void saveEnvelopeChunk(Database &db, const QList<Email> &emails, qsizetype start, qsizetype end,
    const QString &accountId, const QList<bool> &withBodies = {})
{
    const auto withBody = [&](qsizetype i) { return !withBodies.isEmpty() && withBodies[i]; };
    db.transaction([&] {
        QStringList withoutPreview;
        for (qsizetype i = start; i < end; ++i) {
            if (!emails[i].refinedPreview && !withBody(i))
                withoutPreview.append(emails[i].id);
        }
        // The stored column, not the stored payload: a preview refined after the last save lives only
        // in the column.
        const QHash<QString, QString> stored = withoutPreview.isEmpty()
            ? QHash<QString, QString>()
            : storedRefinedPreviews(db, accountId, withoutPreview);
        EmailWriter writer(db);
        for (qsizetype i = start; i < end; ++i) {
            const Email &email = emails[i];
            const auto preview = email.refinedPreview || withBody(i) ? stored.cend() : stored.constFind(email.id);
            if (preview == stored.cend()) {
                writer.write(email, accountId, withBody(i));
            } else {
                Email carried = email;
                carried.refinedPreview = *preview;
                writer.write(carried, accountId, false);
            }
        }
    });
}

// Stores the value under the key, or removes the key when the value is absent.
void setStateKey(Database &db, const QString &key, const std::optional<QString> &value)
{
    if (value)
        db.run(CacheSQL::setState, { SQLValue::text(key), SQLValue::text(*value) });
    else
        db.run(CacheSQL::removeState, { SQLValue::text(key) });
}

// ---------------------------------------------------------------------------------------------------

QMutex overrideMutex;
std::optional<QString> overrideBase;

} // namespace

// SQLite copies the log into the file (a checkpoint) on the connection that commits, once the log
// holds this many pages, and flushes the file to the disk then: a burst of writes would wait for it
// every few megabytes. The store's writing connection leaves it to a connection of its own instead.
struct MailStore::Checkpoints {
    static constexpr int logPages = 1000; // SQLite's own threshold
    // Declared before the executor, so the executor (waiting for its jobs) goes first.
    std::unique_ptr<Database> connection;
    std::atomic<bool> pending { false };
    SerialExecutor executor { QStringLiteral("MailStore checkpoint") };

    // Called by SQLite on the writing connection's thread after each commit.
    static int committed(void *context, sqlite3 *, const char *, int pages)
    {
        auto *self = static_cast<Checkpoints *>(context);
        if (pages >= logPages && !self->pending.exchange(true)) {
            self->executor.post([self] {
                // Passive: it copies what no reader still needs and never waits for the writer.
                sqlite3_wal_checkpoint_v2(
                    self->connection->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
                self->pending = false;
            });
        }
        return SQLITE_OK;
    }
};

MailStore::MailStore()
    : m_executor(std::make_unique<SerialExecutor>(QStringLiteral("MailStore")))
    , m_readExecutor(std::make_unique<SerialExecutor>(QStringLiteral("MailStore read")))
    , m_checkpoints(std::make_unique<Checkpoints>())
{
}

MailStore::~MailStore()
{
    m_readExecutor.reset();
    m_reader.reset();
    // No commit, and so no checkpoint asked for, once the writer's jobs are done.
    m_executor.reset();
    m_database.reset();
    m_checkpoints.reset();
}

QCoro::Task<std::unique_ptr<MailStore>> MailStore::open()
{
    return open(defaultURL());
}

// The job is a named variable, not a temporary inside the co_await: g++ 12 builds a capturing lambda
// temporary of a co_await operand at one address and reads it from another.
QCoro::Task<std::unique_ptr<MailStore>> MailStore::open(const QString &location)
{
    // A copy: the reference is not to be read once the coroutine has been suspended.
    const QString path = location;
    std::unique_ptr<MailStore> store(new MailStore());
    auto job = [raw = store.get(), path] {
        const QString folder = QFileInfo(path).absolutePath();
        // The cache holds every cached message: its folder and files (the WAL and shared-memory files
        // take the database's mode) are the user's alone.
        if (!Folders::makePrivateFolder(folder) || !Folders::makePrivateFile(path))
            throw MailError(QStringLiteral("Could not create the folder “%1” for the local mail cache.").arg(folder));
        auto database = std::make_unique<Database>(path);
        CacheSchema::open(*database);
        raw->m_database = std::move(database);
    };
    co_await store->m_executor->run(std::move(job));
    // The reading connection opens on the file as the schema left it, and only reads.
    auto reader = [raw = store.get(), path] {
        auto database = std::make_unique<Database>(path);
        database->execute(QStringLiteral("PRAGMA query_only = ON;"));
        raw->m_reader = std::move(database);
    };
    co_await store->m_readExecutor->run(std::move(reader));
    auto checkpointer = [checkpoints = store->m_checkpoints.get(), path] {
        checkpoints->connection = std::make_unique<Database>(path);
    };
    co_await store->m_checkpoints->executor.run(std::move(checkpointer));
    // Replaces the checkpoints SQLite makes on the writing connection. The log is cut back to the
    // size it has at a checkpoint whenever it starts again from its beginning.
    auto handOver = [raw = store.get()] {
        raw->m_database->execute(QStringLiteral("PRAGMA journal_size_limit = 16777216;"));
        sqlite3_wal_hook(raw->m_database->handle(), &Checkpoints::committed, raw->m_checkpoints.get());
    };
    co_await store->m_executor->run(std::move(handOver));
    co_return store;
}

QString MailStore::defaultURL()
{
    const std::optional<QString> base = containerOverride();
    return (base ? *base : Folders::applicationSupport()) + QStringLiteral("/Ostrel/mail.sqlite");
}

std::optional<QString> MailStore::containerOverride()
{
    QMutexLocker lock(&overrideMutex);
    return overrideBase;
}

void MailStore::setContainerOverride(const std::optional<QString> &base)
{
    QMutexLocker lock(&overrideMutex);
    overrideBase = base;
}

qint64 MailStore::diskSize()
{
    const QString path = defaultURL();
    qint64 total = 0;
    for (const QString &file : { path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm") }) {
        const QFileInfo info(file);
        if (info.exists())
            total += std::max<qint64>(0, info.size());
    }
    return total;
}

// ---------------------------------------------------------------------------------------------------
// State keys

QCoro::Task<std::optional<QString>> MailStore::state(QString key)
{
    return m_executor->run(
        [db = m_database.get(), key] { return firstText(*db, CacheSQL::state, { SQLValue::text(key) }); });
}

QCoro::Task<void> MailStore::setState(QString key, std::optional<QString> value)
{
    return m_executor->run([db = m_database.get(), key, value] { setStateKey(*db, key, value); });
}

// ---------------------------------------------------------------------------------------------------
// Writes

QCoro::Task<void> MailStore::save(QList<Mailbox> mailboxes, QString accountId)
{
    return m_executor->run([db = m_database.get(), mailboxes, accountId] {
        db->transaction([&] {
            for (const Mailbox &mailbox : mailboxes) {
                db->run(CacheSQL::saveMailbox,
                    { SQLValue::text(mailbox.id), SQLValue::text(accountId), SQLValue::text(mailbox.name),
                        SQLValue::text(mailbox.parentId), SQLValue::text(mailbox.role),
                        SQLValue::integer(mailbox.sortOrder), SQLValue::integer(mailbox.totalEmails),
                        SQLValue::integer(mailbox.unreadEmails), SQLValue::utf8(payloadUtf8(mailbox)) });
            }
        });
    });
}

namespace {

SQLValues mailboxUpdateValues(const Mailbox &mailbox, const QByteArray &payload, const QString &accountId)
{
    return { SQLValue::text(mailbox.name), SQLValue::text(mailbox.parentId), SQLValue::text(mailbox.role),
        SQLValue::integer(mailbox.sortOrder), SQLValue::integer(mailbox.totalEmails),
        SQLValue::integer(mailbox.unreadEmails), SQLValue::utf8(payload), SQLValue::text(accountId),
        SQLValue::text(mailbox.id) };
}

// The account's stored mailboxes: id to stored JSON text.
QHash<QString, QByteArray> storedMailboxPayloads(Database &db, const QString &accountId)
{
    QHash<QString, QByteArray> stored;
    db.query(CacheSQL::mailboxPayloads, { SQLValue::text(accountId) }, [&](const Row &row) {
        if (const std::optional<QString> id = row.text(0))
            stored.insert(*id, row.utf8(1).value_or(QByteArray()));
        return 0;
    });
    return stored;
}

} // namespace

QCoro::Task<QList<Mailbox>> MailStore::replaceMailboxes(
    QList<Mailbox> mailboxes, QString accountId, QSet<QString> keepCounts)
{
    return m_executor->run([db = m_database.get(), mailboxes, accountId, keepCounts] {
        // A mailbox listed twice counts once, as its last entry, at the place of its first.
        QHash<QString, qsizetype> place;
        QList<Mailbox> list;
        list.reserve(mailboxes.size());
        for (const Mailbox &mailbox : mailboxes) {
            const auto found = place.constFind(mailbox.id);
            if (found != place.cend()) {
                list[*found] = mailbox;
                continue;
            }
            place.insert(mailbox.id, list.size());
            list.append(mailbox);
        }
        db->transaction([&] {
            QHash<QString, QByteArray> stored = storedMailboxPayloads(*db, accountId);
            for (Mailbox &mailbox : list) {
                const auto found = stored.constFind(mailbox.id);
                if (found != stored.cend() && keepCounts.contains(mailbox.id)) {
                    if (const std::optional<Mailbox> old = decodeStored<Mailbox>(*found)) {
                        mailbox.totalEmails = old->totalEmails;
                        mailbox.unreadEmails = old->unreadEmails;
                    }
                } else if (keepCounts.contains(mailbox.id)) {
                    mailbox.totalEmails.reset();
                    mailbox.unreadEmails.reset();
                }
                const QByteArray payload = payloadUtf8(mailbox);
                if (found != stored.cend()) {
                    const bool same = *found == payload;
                    stored.erase(found);
                    if (same)
                        continue;
                }
                db->run(CacheSQL::saveMailbox,
                    { SQLValue::text(mailbox.id), SQLValue::text(accountId), SQLValue::text(mailbox.name),
                        SQLValue::text(mailbox.parentId), SQLValue::text(mailbox.role),
                        SQLValue::integer(mailbox.sortOrder), SQLValue::integer(mailbox.totalEmails),
                        SQLValue::integer(mailbox.unreadEmails), SQLValue::utf8(payload) });
            }
            // What is left of the stored ones was not listed.
            const QStringList gone = stored.keys();
            forEachChunk(gone, CacheSQL::idChunk, [&](const QStringList &chunk) {
                const SQLValues values = idValues(accountId, chunk);
                db->run(CacheSQL::deleteMailboxes(chunk.size()), values);
                db->run(CacheSQL::deleteLinksOfMailboxes(chunk.size()), values);
            });
        });
        return list;
    });
}

QCoro::Task<QList<Mailbox>> MailStore::setMailboxCounts(QString accountId, QHash<QString, MailboxCounts> counts)
{
    return m_executor->run([db = m_database.get(), accountId, counts] {
        QList<Mailbox> changed;
        if (counts.isEmpty())
            return changed;
        db->transaction([&] {
            const QHash<QString, QByteArray> stored = storedMailboxPayloads(*db, accountId);
            for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
                const auto found = stored.constFind(it.key());
                if (found == stored.cend())
                    continue;
                std::optional<Mailbox> mailbox = decodeStored<Mailbox>(*found);
                if (!mailbox || (mailbox->totalEmails == it->totalEmails && mailbox->unreadEmails == it->unreadEmails))
                    continue;
                mailbox->totalEmails = it->totalEmails;
                mailbox->unreadEmails = it->unreadEmails;
                db->run(CacheSQL::updateMailbox, mailboxUpdateValues(*mailbox, payloadUtf8(*mailbox), accountId));
                changed.append(std::move(*mailbox));
            }
        });
        return changed;
    });
}

QCoro::Task<void> MailStore::deleteMailboxes(QString accountId, QStringList ids)
{
    return m_executor->run([db = m_database.get(), accountId, ids] {
        if (ids.isEmpty())
            return;
        // One transaction, so a failure cannot leave mailboxes gone with their links still in place.
        db->transaction([&] {
            forEachChunk(ids, CacheSQL::idChunk, [&](const QStringList &chunk) {
                const SQLValues values = idValues(accountId, chunk);
                db->run(CacheSQL::deleteMailboxes(chunk.size()), values);
                db->run(CacheSQL::deleteLinksOfMailboxes(chunk.size()), values);
            });
        });
    });
}

QCoro::Task<void> MailStore::deleteAccount(QString accountId)
{
    return m_executor->run([db = m_database.get(), accountId] {
        const SQLValues values { SQLValue::text(accountId) };
        db->transaction([&] {
            db->run(CacheSQL::deleteAccountLinks, values);
            db->run(CacheSQL::deleteAccountEmails, values);
            db->run(CacheSQL::deleteAccountMailboxes, values);
        });
    });
}

QCoro::Task<void> MailStore::reset()
{
    return m_executor->run([db = m_database.get()] { db->transaction([&] { db->execute(CacheSQL::reset); }); });
}

QCoro::Task<void> MailStore::save(QList<Email> emails, QString accountId)
{
    return m_executor->run([db = m_database.get(), emails, accountId] {
        // One transaction per chunk holds the write lock briefly; a failure keeps the chunks before it.
        for (qsizetype start = 0; start < emails.size(); start += CacheSQL::saveChunk)
            saveEnvelopeChunk(*db, emails, start, std::min(emails.size(), start + CacheSQL::saveChunk), accountId);
    });
}

// What the stream's jobs share, on the store's thread only (finish() reads it once the last job ran).
struct MailStore::SaveStream::State {
    std::exception_ptr failure;
};

MailStore::SaveStream::SaveStream(MailStore &store, QString accountId)
    : m_store(&store)
    , m_accountId(std::move(accountId))
    , m_state(std::make_shared<State>())
{
}

MailStore::SaveStream::~SaveStream() = default;

void MailStore::SaveStream::add(const QList<Email> &emails, bool withBodies)
{
    m_pending += emails;
    m_pendingBodies.resize(m_pending.size(), withBodies);
    if (m_pending.size() >= CacheSQL::streamChunk)
        post(m_pending.size() - m_pending.size() % CacheSQL::streamChunk);
}

void MailStore::SaveStream::post(qsizetype count)
{
    QList<Email> emails = m_pending.first(count);
    m_pending.remove(0, count);
    QList<bool> bodies = m_pendingBodies.first(count);
    m_pendingBodies.remove(0, count);
    m_store->m_executor->post([db = m_store->m_database.get(), state = m_state, emails = std::move(emails),
                                  bodies = std::move(bodies), accountId = m_accountId] {
        if (state->failure)
            return; // nothing is written after a failed chunk
        try {
            for (qsizetype start = 0; start < emails.size(); start += CacheSQL::streamChunk)
                saveEnvelopeChunk(
                    *db, emails, start, std::min(emails.size(), start + CacheSQL::streamChunk), accountId, bodies);
        } catch (...) {
            state->failure = std::current_exception();
        }
    });
}

void MailStore::SaveStream::setState(QString key, std::optional<QString> value)
{
    if (!m_pending.isEmpty())
        post(m_pending.size());
    m_store->m_executor->post([db = m_store->m_database.get(), state = m_state, key, value] {
        if (!state->failure)
            setStateKey(*db, key, value);
    });
}

QCoro::Task<void> MailStore::SaveStream::finish()
{
    if (!m_pending.isEmpty())
        post(m_pending.size());
    const std::shared_ptr<State> state = m_state;
    // The store runs its jobs in order: once this one has run, so has every chunk posted before it.
    auto failure = [state] {
        if (state->failure)
            std::rethrow_exception(state->failure);
    };
    co_await m_store->m_executor->run(std::move(failure));
}

MailStore::SaveStream MailStore::saveStream(QString accountId)
{
    return SaveStream(*this, std::move(accountId));
}

QCoro::Task<void> MailStore::saveBody(Email email, QString accountId)
{
    return m_executor->run([db = m_database.get(), email, accountId] {
        db->transaction([&] { EmailWriter(*db).write(email, accountId, true); });
    });
}

QCoro::Task<qint64> MailStore::saveBodies(QList<Email> emails, QString accountId)
{
    return m_executor->run([db = m_database.get(), emails, accountId] {
        if (emails.isEmpty())
            return qint64(0);
        try {
            db->transaction([&] {
                EmailWriter writer(*db);
                for (const Email &email : emails)
                    writer.write(email, accountId, true);
            });
            return qint64(emails.size());
        } catch (const DatabaseError &) {
            if (emails.size() == 1)
                throw;
        }
        qint64 stored = 0;
        std::optional<DatabaseError> first;
        for (const Email &email : emails) {
            try {
                db->transaction([&] { EmailWriter(*db).write(email, accountId, true); });
                ++stored;
            } catch (const DatabaseError &error) {
                if (!first)
                    first = error;
            }
        }
        // Nothing written is a failure of the cache, not of the messages.
        if (stored == 0 && first)
            throw *first;
        return stored;
    });
}

QCoro::Task<void> MailStore::saveRefinedPreview(QString accountId, QString emailId, std::optional<QString> preview)
{
    return m_executor->run([db = m_database.get(), accountId, emailId, preview] {
        if (!preview)
            return;
        db->run(CacheSQL::saveRefinedPreview,
            { SQLValue::text(*preview), SQLValue::text(accountId), SQLValue::text(emailId) });
    });
}

QCoro::Task<void> MailStore::deleteEmails(QString accountId, QStringList ids)
{
    // Numbered when called: a listing whose mark was taken before this call does not bring these back.
    const quint64 number = ++m_deletions;
    return m_executor->run([db = m_database.get(), deleted = &m_deleted, number, accountId, ids] {
        if (deleted->size + ids.size() > Deletions::bound) {
            deleted->ids.clear();
            deleted->size = 0;
            deleted->forgottenUpTo = number - 1;
        }
        QHash<QString, quint64> &ofAccount = deleted->ids[accountId];
        for (const QString &id : ids) {
            const qsizetype before = ofAccount.size();
            ofAccount.insert(id, number);
            deleted->size += ofAccount.size() - before;
        }
        deleteEmailRows(*db, accountId, ids);
    });
}

QCoro::Task<void> MailStore::dropRenamedEmails(
    QString accountId, QStringList ids, std::function<bool(const QString &)> names)
{
    return m_executor->run([db = m_database.get(), deleted = &m_deleted, accountId, ids, names] {
        if (const auto ofAccount = deleted->ids.find(accountId); ofAccount != deleted->ids.end()) {
            const qsizetype before = ofAccount->size();
            ofAccount->removeIf([&names](const auto &entry) { return names(entry.key()); });
            deleted->size -= before - ofAccount->size();
        }
        deleteEmailRows(*db, accountId, ids);
    });
}

QCoro::Task<QSet<QString>> MailStore::saveListed(QList<Email> emails, QString accountId, quint64 mark)
{
    return m_executor->run([db = m_database.get(), deleted = &m_deleted, emails, accountId, mark] {
        QSet<QString> leftOut;
        QList<Email> kept = emails;
        const auto ofAccount = deleted->ids.constFind(accountId);
        if (mark >= deleted->forgottenUpTo && ofAccount != deleted->ids.cend()) {
            kept.removeIf([&](const Email &email) {
                if (ofAccount->value(email.id, 0) <= mark)
                    return false;
                leftOut.insert(email.id);
                return true;
            });
        }
        for (qsizetype start = 0; start < kept.size(); start += CacheSQL::saveChunk)
            saveEnvelopeChunk(*db, kept, start, std::min(kept.size(), start + CacheSQL::saveChunk), accountId);
        return leftOut;
    });
}

QCoro::Task<qint64> MailStore::pruneEmails(QString accountId, QDateTime olderThan)
{
    return m_executor->run([db = m_database.get(), accountId, olderThan] {
        const QSet<QString> found
            = idSet(*db, CacheSQL::idsOlderThan, { SQLValue::text(accountId), dateValue(olderThan) });
        if (found.isEmpty())
            return qint64(0);
        deleteEmailRows(*db, accountId, QStringList(found.cbegin(), found.cend()));
        return qint64(found.size());
    });
}

// ---------------------------------------------------------------------------------------------------
// Queries

QCoro::Task<QList<Mailbox>> MailStore::mailboxes(QString accountId)
{
    return m_executor->run([db = m_database.get(), accountId] {
        QList<Mailbox> mailboxes;
        db->query(CacheSQL::mailboxes, { SQLValue::text(accountId) }, [&](const Row &row) {
            if (auto mailbox = decodeStored<Mailbox>(row.utf8(0)))
                mailboxes.append(std::move(*mailbox));
            return 0;
        });
        return mailboxes;
    });
}

QCoro::Task<QList<Email>> MailStore::rows(QString accountId, QString inMailbox, qint64 limit)
{
    auto read = [db = m_database.get(), accountId, inMailbox, limit] {
        ListColumns columns;
        columns.reserve(qsizetype(std::clamp<qint64>(limit, 0, 1000)));
        db->query(CacheSQL::rows, { SQLValue::text(accountId), SQLValue::text(inMailbox), SQLValue::integer(limit) },
            [&](const Row &row) {
                columns.append(row);
                return 0;
            });
        return columns;
    };
    // Nothing of the store is touched past this point.
    ListColumns columns = co_await m_executor->run(std::move(read));
    co_return co_await buildListRows(std::move(columns));
}

QCoro::Task<QList<Email>> MailStore::emailsInMailbox(QString accountId, QString inMailbox, qint64 limit, qint64 offset)
{
    return m_executor->run([db = m_database.get(), accountId, inMailbox, limit, offset] {
        return decodeEmails(*db, CacheSQL::emailsInMailbox,
            { SQLValue::text(accountId), SQLValue::text(inMailbox), SQLValue::integer(limit),
                SQLValue::integer(offset) });
    });
}

QCoro::Task<QList<Email>> MailStore::emails(QString accountId, qint64 limit)
{
    return m_executor->run([db = m_database.get(), accountId, limit] {
        return decodeEmails(*db, CacheSQL::emails, { SQLValue::text(accountId), SQLValue::integer(limit) });
    });
}

QCoro::Task<QList<Email>> MailStore::emailsWhere(
    QString accountId, std::optional<QString> inMailbox, qint64 limit, std::function<bool(QByteArrayView)> mayMatch)
{
    return m_executor->run([db = m_database.get(), decodes = &m_searchDecodes, accountId, inMailbox, limit,
                               mayMatch = std::move(mayMatch)] {
        // A text the call before decoded is taken as it was (the same text decodes to the same
        // message); the others are decoded while the query steps. What this call did not look at is
        // let go afterwards.
        const quint64 call = ++decodes->calls;
        QList<QByteArray> fresh;
        std::vector<std::optional<Email>> found;
        BatchDecoder decoder;
        const auto keep = [&](const Row &row) {
            const auto text = row.utf8View(0);
            if (!text || !mayMatch(*text))
                return 0;
            // Looked up without copying the text (a key over the row's bytes, valid while it is read).
            const auto kept = decodes->emails.find(QByteArray::fromRawData(text->data(), text->size()));
            if (kept != decodes->emails.end()) {
                kept->second = call;
                found.push_back(kept->first);
            } else {
                found.emplace_back();
                fresh.append(text->toByteArray());
                decoder.add(fresh.last());
            }
            return 0;
        };
        if (inMailbox)
            db->query(CacheSQL::emailsInMailbox,
                { SQLValue::text(accountId), SQLValue::text(*inMailbox), SQLValue::integer(limit),
                    SQLValue::integer(0) },
                keep);
        else
            db->query(CacheSQL::emails, { SQLValue::text(accountId), SQLValue::integer(limit) }, keep);
        std::vector<std::optional<Email>> decoded = decoder.finish();
        QList<Email> emails;
        emails.reserve(qsizetype(found.size()));
        for (size_t i = 0, k = 0; i < found.size(); ++i) {
            if (!found[i]) {
                std::optional<Email> &email = decoded[k];
                const QByteArray &text = fresh.at(qsizetype(k++));
                if (!email)
                    continue; // a text that does not decode is left out
                decodes->emails.insert(text, { *email, call });
                found[i] = std::move(email);
            }
            emails.append(std::move(*found[i]));
        }
        decodes->emails.removeIf([call](SearchDecodes::Emails::iterator entry) { return entry->second != call; });
        return emails;
    });
}

QCoro::Task<QList<Email>> MailStore::searchEmails(
    QString accountId, QString text, std::optional<QString> mailboxId, qint64 limit)
{
    return m_executor->run([db = m_database.get(), accountId, text, mailboxId, limit] {
        const SQLValue pattern = SQLValue::text(likePattern(text));
        SQLValues values { SQLValue::text(accountId) };
        if (mailboxId)
            values.append(SQLValue::text(*mailboxId));
        for (int i = 0; i < 5; ++i)
            values.append(pattern);
        values.append(SQLValue::integer(limit));
        return decodeEmails(*db, mailboxId ? CacheSQL::searchInMailbox : CacheSQL::search, values);
    });
}

QCoro::Task<QList<Email>> MailStore::emailsThreadId(QString accountId, QString threadId)
{
    return m_executor->run([db = m_database.get(), accountId, threadId] {
        return decodeEmails(*db, CacheSQL::emailsInThread, { SQLValue::text(accountId), SQLValue::text(threadId) });
    });
}

QCoro::Task<std::optional<Email>> MailStore::body(QString accountId, QString emailId)
{
    // The message being opened: on the reading connection, so it waits neither for the write running
    // (a listing's envelopes may take seconds) nor for those queued behind it.
    return m_readExecutor->run([db = m_reader.get(), accountId, emailId] {
        const QList<Email> found
            = decodeEmails(*db, CacheSQL::body, { SQLValue::text(accountId), SQLValue::text(emailId) });
        return found.isEmpty() ? std::nullopt : std::optional<Email>(found.first());
    });
}

QCoro::Task<QSet<QString>> MailStore::existingIds(QString accountId, QStringList ids)
{
    return storedIdsAmong(std::move(accountId), std::move(ids), &CacheSQL::existingIds);
}

QCoro::Task<QSet<QString>> MailStore::idsWithBodies(QString accountId, QStringList ids)
{
    return storedIdsAmong(std::move(accountId), std::move(ids), &CacheSQL::idsWithBodies);
}

QCoro::Task<QSet<QString>> MailStore::storedIdsAmong(QString accountId, QStringList ids, QString (*sql)(qsizetype))
{
    return m_executor->run([db = m_database.get(), accountId, ids, sql] {
        QSet<QString> found;
        forEachChunk(ids, CacheSQL::idChunk,
            [&](const QStringList &chunk) { found.unite(idSet(*db, sql(chunk.size()), idValues(accountId, chunk))); });
        return found;
    });
}

QCoro::Task<QHash<QString, QString>> MailStore::refinedPreviews(QString accountId, QStringList ids)
{
    return m_executor->run([db = m_database.get(), accountId, ids] {
        QHash<QString, QString> previews;
        forEachChunk(ids, CacheSQL::idChunk,
            [&](const QStringList &chunk) { previews.insert(storedRefinedPreviews(*db, accountId, chunk)); });
        return previews;
    });
}

QCoro::Task<QStringList> MailStore::idsMissingBodies(QString accountId, std::optional<QDateTime> since, qint64 limit)
{
    return m_executor->run([db = m_database.get(), accountId, since, limit] {
        SQLValues values { SQLValue::text(accountId) };
        if (since)
            values.append(dateValue(*since));
        values.append(SQLValue::integer(limit));
        QStringList ids;
        db->query(CacheSQL::idsMissingBodies(since.has_value()), values, [&](const Row &row) {
            if (auto id = row.text(0))
                ids.append(std::move(*id));
            return 0;
        });
        return ids;
    });
}

QCoro::Task<QList<MailStore::MissingBody>> MailStore::missingBodies(
    QString accountId, std::optional<QString> inMailbox, std::optional<QDateTime> since, qint64 limit)
{
    return m_executor->run([db = m_database.get(), accountId, inMailbox, since, limit] {
        SQLValues values { SQLValue::text(accountId) };
        if (inMailbox)
            values.append(SQLValue::text(*inMailbox));
        if (since)
            values.append(dateValue(*since));
        values.append(SQLValue::integer(limit));
        QList<MissingBody> missing;
        db->query(inMailbox ? CacheSQL::missingBodiesInMailbox(since.has_value())
                            : CacheSQL::missingBodies(since.has_value()),
            values, [&](const Row &row) {
                if (auto id = row.text(0))
                    missing.append(MissingBody { std::move(*id), std::max<qint64>(0, row.integer(1).value_or(0)) });
                return 0;
            });
        return missing;
    });
}

QCoro::Task<qint64> MailStore::countMissingBodies(QString accountId, std::optional<QDateTime> since)
{
    return m_executor->run([db = m_database.get(), accountId, since] {
        SQLValues values { SQLValue::text(accountId) };
        if (since)
            values.append(dateValue(*since));
        return firstInteger(*db, CacheSQL::countMissingBodies(since.has_value()), values);
    });
}

QCoro::Task<QSet<QString>> MailStore::cachedIds(QString accountId, std::optional<QDateTime> since)
{
    return m_executor->run([db = m_database.get(), accountId, since] {
        SQLValues values { SQLValue::text(accountId) };
        if (since)
            values.append(dateValue(*since));
        return idSet(*db, CacheSQL::cachedIds(since.has_value()), values);
    });
}

QCoro::Task<QSet<QString>> MailStore::emailIds(QString accountId, QString inMailbox)
{
    return m_executor->run([db = m_database.get(), accountId, inMailbox] {
        return idSet(*db, CacheSQL::emailIds, { SQLValue::text(accountId), SQLValue::text(inMailbox) });
    });
}

QCoro::Task<MailStore::CacheCounts> MailStore::cacheCounts(QString accountId)
{
    return m_executor->run([db = m_database.get(), accountId] {
        // The messages with a body are counted as all minus those without: both counts come off an
        // index, while testing the body of every row would read the whole account.
        const SQLValues values { SQLValue::text(accountId) };
        const qint64 messages = firstInteger(*db, CacheSQL::countMessages, values);
        const qint64 missing = firstInteger(*db, CacheSQL::countMissingBodies(false), values);
        return CacheCounts { messages, messages - missing };
    });
}

QCoro::Task<QList<EmailAddress>> MailStore::knownAddresses(QString accountId, qint64 limit)
{
    return m_executor->run([db = m_database.get(), accountId, limit] {
        const SQLValues values { SQLValue::text(accountId), SQLValue::integer(limit) };
        QList<EmailAddress> candidates;
        db->query(CacheSQL::knownSenders, values, [&](const Row &row) {
            std::optional<QString> name = row.text(1);
            if (name && name->isEmpty())
                name.reset();
            candidates.append(EmailAddress { std::move(name), row.text(0).value_or(QString()) });
            return 0;
        });
        db->query(CacheSQL::knownRecipients, values, [&](const Row &row) {
            candidates.append(splitRecipients(row.text(0).value_or(QString())));
            return 0;
        });
        QSet<QString> seen;
        QList<EmailAddress> kept;
        for (EmailAddress &address : candidates) {
            const QString key = address.email.toLower();
            if (!key.contains(u'@') || seen.contains(key))
                continue;
            seen.insert(key);
            kept.append(std::move(address));
        }
        return kept;
    });
}

} // namespace ostrel
