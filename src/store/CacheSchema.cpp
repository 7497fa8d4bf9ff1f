/*
 * Creates the cache's tables and brings an existing database up to the current schema. open()
 * creates what is absent, reads schema.version from meta once and then runs the upgrade steps in
 * ascending order, each relying on the tables and columns the earlier ones left. A new database
 * has no version row, counts as version 1 and takes the same path over empty tables. The rebuild
 * of the keys and the change of the list indexes each run in a transaction together with their
 * version number, so an interrupted one is repeated as a whole.
 */
#include "store/CacheSchema.h"

#include "store/Database.h"

namespace ostrel::CacheSchema {

namespace {

// Created first of all, because the version is read from it. IF NOT EXISTS leaves an existing
// table untouched, whatever its columns, so a change to any of these definitions reaches older
// databases only through a step in open().
const QString metaTable = QStringLiteral(R"(CREATE TABLE IF NOT EXISTS meta (
    key   TEXT PRIMARY KEY,
    value TEXT NOT NULL
);)");

const QString mailboxesTable = QStringLiteral(R"(CREATE TABLE IF NOT EXISTS mailboxes (
    id            TEXT NOT NULL,
    account_id    TEXT NOT NULL,
    name          TEXT NOT NULL,
    parent_id     TEXT,
    role          TEXT,
    sort_order    INTEGER,
    total_emails  INTEGER,
    unread_emails INTEGER,
    payload       TEXT NOT NULL,
    PRIMARY KEY (account_id, id)
);)");

// The key pairs account and id, so two accounts can hold messages with the same id. A body of NULL
// marks a message whose body is still missing, which idx_emails_missing_body relies on.
const QString emailsTable = QStringLiteral(R"(CREATE TABLE IF NOT EXISTS emails (
    id              TEXT NOT NULL,
    account_id      TEXT NOT NULL,
    thread_id       TEXT,
    received_at     REAL,
    subject         TEXT,
    from_name       TEXT,
    from_email      TEXT,
    recipients      TEXT,
    preview         TEXT,
    size            INTEGER,
    has_attachment  INTEGER DEFAULT 0,
    is_unread       INTEGER DEFAULT 0,
    is_flagged      INTEGER DEFAULT 0,
    is_draft        INTEGER DEFAULT 0,
    payload         TEXT NOT NULL,
    body            TEXT,
    keywords        TEXT,
    refined_preview TEXT,
    mailbox_ids     TEXT,
    is_bulk         INTEGER DEFAULT 0,
    to_addresses    TEXT,
    PRIMARY KEY (account_id, id)
);)");

// received_at is copied from the message so that a mailbox's newest-first list is read straight off
// idx_email_mailbox_order, without sorting the mailbox.
const QString emailMailboxTable = QStringLiteral(R"(CREATE TABLE IF NOT EXISTS email_mailbox (
    account_id  TEXT NOT NULL,
    email_id    TEXT NOT NULL,
    mailbox_id  TEXT NOT NULL,
    received_at REAL,
    PRIMARY KEY (account_id, email_id, mailbox_id)
);)");

// The two list orders end in the list's rule for messages of one date: the longer id first, then the
// greater (CacheSQL's list queries).
const QString indexes = QStringLiteral(R"(
CREATE INDEX IF NOT EXISTS idx_email_mailbox_order     ON email_mailbox
    (account_id, mailbox_id, received_at DESC, length(email_id) DESC, email_id DESC);
CREATE INDEX IF NOT EXISTS idx_emails_account_order    ON emails (account_id, received_at DESC, length(id) DESC, id DESC);
CREATE INDEX IF NOT EXISTS idx_emails_account_thread   ON emails (account_id, thread_id, received_at);
CREATE INDEX IF NOT EXISTS idx_emails_missing_body     ON emails (account_id, received_at DESC) WHERE body IS NULL;)");

// Names the columns for both sides of the copy in keyByAccount, so values are matched by name and
// not by position; ADD COLUMN puts new columns at the end of an older table. Each name must exist
// in the old table as well as in the new one.
const QString emailColumns = QStringLiteral(
    "id, account_id, thread_id, received_at, subject, from_name, from_email, recipients, preview, size, "
    "has_attachment, is_unread, is_flagged, is_draft, payload, body, keywords, refined_preview, mailbox_ids, "
    "is_bulk, to_addresses");

const QString mailboxColumns
    = QStringLiteral("id, account_id, name, parent_id, role, sort_order, total_emails, unread_emails, payload");

// Runs inside the caller's transaction where there is one, so the number is committed only
// together with the step it stands for.
void writeVersion(Database &database, qint64 version)
{
    database.run(QStringLiteral("INSERT INTO meta (key, value) VALUES ('schema.version', ?) ON CONFLICT(key) DO "
                                "UPDATE SET value = excluded.value;"),
        { SQLValue::text(QString::number(version)) });
}

// A missing or unreadable version counts as 1, the lowest step, and that makes open() clear the
// cached rows.
qint64 storedVersion(Database &database)
{
    const auto values = database.query(QStringLiteral("SELECT value FROM meta WHERE key = 'schema.version';"), {},
        [](const Row &row) { return row.text(0); });
    const std::optional<QString> text = values.isEmpty() ? QStringLiteral("1") : values.first();
    // A NULL value cannot be stored (NOT NULL), but reads like a text that does not parse.
    return text ? parseVersion(*text).value_or(1) : 1;
}

bool keyedByAccount(Database &database, const QString &table)
{
    const auto keyed = database.query(QStringLiteral("PRAGMA table_info(") + table + QStringLiteral(");"), {},
        [](const Row &row) { return row.text(1) == QStringLiteral("account_id") && row.integer(5).value_or(0) > 0; });
    return keyed.contains(true);
}

// Version 6: the three tables rebuilt with the account in their keys, in one transaction. Links whose
// message is not cached have no account to go with and are left behind.
void keyByAccount(Database &database)
{
    // SQLite rolls back table changes like any others, so a failure leaves neither renamed tables
    // nor the new version number.
    database.transaction([&] {
        // All three are examined before the first rename, since a rebuilt table would already
        // count as keyed. Tables that open() has just created have the new key and are not copied.
        const bool mailboxes = !keyedByAccount(database, QStringLiteral("mailboxes"));
        const bool emails = !keyedByAccount(database, QStringLiteral("emails"));
        const bool links = !keyedByAccount(database, QStringLiteral("email_mailbox"));
        if (mailboxes) {
            // The rename frees the name; without it, CREATE TABLE IF NOT EXISTS would find the old
            // table and do nothing.
            database.execute(QStringLiteral("ALTER TABLE mailboxes RENAME TO mailboxes_v5;"));
            database.execute(mailboxesTable);
            // OR IGNORE skips a row that repeats a key or has NULL in a NOT NULL column, where a
            // plain INSERT would fail and undo the whole step.
            database.execute(QStringLiteral("INSERT OR IGNORE INTO mailboxes (%1) SELECT %1 FROM mailboxes_v5;")
                                 .arg(mailboxColumns));
        }
        if (emails) {
            database.execute(QStringLiteral("ALTER TABLE emails RENAME TO emails_v5;"));
            database.execute(emailsTable);
            database.execute(
                QStringLiteral("INSERT OR IGNORE INTO emails (%1) SELECT %1 FROM emails_v5;").arg(emailColumns));
        }
        if (links) {
            // Joined with the old message table while it is still there: its key is the id alone.
            database.execute(QStringLiteral("ALTER TABLE email_mailbox RENAME TO email_mailbox_v5;"));
            database.execute(emailMailboxTable);
            // The account and the date come from the message, so each new link agrees with it. The
            // source is emails_v5 if the messages were rebuilt above, else emails itself.
            database.execute(QStringLiteral("INSERT OR IGNORE INTO email_mailbox (account_id, email_id, mailbox_id, "
                                            "received_at)\nSELECT e.account_id, m.email_id, m.mailbox_id, "
                                            "e.received_at\nFROM email_mailbox_v5 m JOIN %1 e ON e.id = m.email_id;")
                                 .arg(emails ? QStringLiteral("emails_v5") : QStringLiteral("emails")));
            database.execute(QStringLiteral("DROP TABLE email_mailbox_v5;"));
        }
        // Dropped only now, because the links above are joined with it.
        if (emails)
            database.execute(QStringLiteral("DROP TABLE emails_v5;"));
        if (mailboxes)
            database.execute(QStringLiteral("DROP TABLE mailboxes_v5;"));
        // The single-account indexes went with their tables; a half-kept older file may still hold them.
        database.execute(QStringLiteral("DROP INDEX IF EXISTS idx_email_mailbox_mailbox;\n"
                                        "DROP INDEX IF EXISTS idx_emails_received;\n"
                                        "DROP INDEX IF EXISTS idx_emails_thread;"));
        // Has to follow the drops: index names are shared by the whole database and a renamed
        // table keeps its indexes, so IF NOT EXISTS would pass over a name still held by an old
        // table.
        database.execute(indexes);
        writeVersion(database, 6);
    });
}

// Version 7: the list indexes end in the order of messages of one date; the ones they replace go.
void orderTies(Database &database)
{
    // After keyByAccount in the same run the indexes already have this form, and only the version
    // moves on.
    database.transaction([&] {
        database.execute(QStringLiteral("DROP INDEX IF EXISTS idx_email_mailbox_list;\n"
                                        "DROP INDEX IF EXISTS idx_emails_account_received;"));
        database.execute(indexes);
        writeVersion(database, 7);
    });
}

} // namespace

// Reads a signed 64-bit decimal and accepts nothing around it: "+7" gives 7, while "", "-", " 7"
// and "7a" give no value. A number out of range gives no value either.
std::optional<qint64> parseVersion(const QString &text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    quint64 magnitude = 0;
    // The negative range reaches one further than the positive: 9223372036854775808 against
    // 9223372036854775807.
    const quint64 limit
        = negative ? quint64(std::numeric_limits<qint64>::max()) + 1 : quint64(std::numeric_limits<qint64>::max());
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 digit = c - u'0';
        // Tests before multiplying, so magnitude never passes the limit. With 922337203685477580
        // read so far and the positive limit, a 7 still fits, as (limit - 7) / 10 is that same
        // number; for an 8 the quotient is one less and the text is refused.
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // The lowest value is returned directly, since its magnitude does not fit a qint64 and could
    // not be negated there.
    if (negative)
        return magnitude == quint64(std::numeric_limits<qint64>::max()) + 1 ? std::numeric_limits<qint64>::min()
                                                                            : -qint64(magnitude);
    return qint64(magnitude);
}

// Compares names exactly, case included, though SQLite itself ignores case in column names. A
// missing table gives false.
bool columnExists(Database &database, const QString &table, const QString &column)
{
    const auto names = database.query(QStringLiteral("PRAGMA table_info(") + table + QStringLiteral(");"), {},
        [](const Row &row) { return row.text(1); });
    return std::any_of(names.begin(), names.end(), [&](const auto &name) { return name && *name == column; });
}

void open(Database &database)
{
    database.execute(metaTable + u'\n' + mailboxesTable + u'\n' + emailsTable + u'\n' + emailMailboxTable);

    // The later tests all use this one value, so a version 4 file runs every step from 4 upward in
    // turn.
    const qint64 version = storedVersion(database);
    // Clears the cached rows and the state entries of meta together, but leaves schema.version in
    // place.
    if (version <= 1) {
        database.execute(QStringLiteral("DELETE FROM email_mailbox;\nDELETE FROM emails;\nDELETE FROM mailboxes;\n"
                                        "DELETE FROM meta WHERE key LIKE 'state.%' OR key = 'account.id';"));
    }
    if (version <= 3) {
        // ADD COLUMN fails on a column that exists, as in a new table or after an interrupted run,
        // hence the check. The first word of each definition is the name to look for: "is_bulk
        // INTEGER DEFAULT 0" gives is_bulk.
        for (const auto definition :
            { u"keywords TEXT", u"refined_preview TEXT", u"mailbox_ids TEXT", u"is_bulk INTEGER DEFAULT 0" }) {
            const QString text = QString::fromUtf16(definition);
            if (!columnExists(database, QStringLiteral("emails"), text.section(u' ', 0, 0)))
                database.execute(QStringLiteral("ALTER TABLE emails ADD COLUMN ") + text + u';');
        }
        // Fills the new columns from the stored JSON. A path that is absent gives NULL, and an
        // object or array comes back as JSON text. The header keys are quoted inside the path
        // because they contain colons and hyphens.
        database.execute(QStringLiteral(R"(UPDATE emails SET
    keywords        = json_extract(payload, '$.keywords'),
    refined_preview = json_extract(payload, '$._refinedPreview'),
    mailbox_ids     = json_extract(payload, '$.mailboxIds'),
    is_bulk         = CASE
        WHEN json_extract(payload, '$."header:List-Unsubscribe:asText"') IS NOT NULL
          OR json_extract(payload, '$."header:List-Id:asText"') IS NOT NULL
        THEN 1 ELSE 0 END;)"));
    }
    if (version <= 4) {
        if (!columnExists(database, QStringLiteral("emails"), QStringLiteral("to_addresses")))
            database.execute(QStringLiteral("ALTER TABLE emails ADD COLUMN to_addresses TEXT;"));
        database.execute(QStringLiteral("UPDATE emails SET to_addresses = json_extract(payload, '$.to');"));
        // The first number written on the way up; a run that stops earlier repeats the steps above
        // from the old version.
        writeVersion(database, 5);
    }
    // Has to follow the two column steps, as the copy names keywords, to_addresses and the others
    // and would fail without them.
    if (version <= 5)
        keyByAccount(database);
    if (version <= 6)
        orderTies(database);
    // Version 8 changes how new bodies are written, not the rows an older version wrote: those read
    // as they stand.
    if (version <= 7)
        writeVersion(database, 8);
    // Also runs when no step was due, so a lost index is made again. A database with a higher
    // version than this code knows keeps its own indexes.
    if (version <= currentVersion)
        database.execute(indexes);
}

} // namespace ostrel::CacheSchema
