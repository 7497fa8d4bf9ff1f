/*
 * Builds the SQL text of the mail cache and runs none of it: fixed statements are constants, and
 * those with a variable number of ids or an optional date bound are put together by functions.
 * Links in email_mailbox carry a copy of their message's received_at, so a mailbox is listed in
 * order from the links alone, and a changed date has to reach the links too. The body column has
 * three states that the statements share: NULL for no body stored, an empty string for a body that
 * lies in payload, and any other text to be read in place of payload.
 */
#include "store/CacheSQL.h"

namespace ostrel::CacheSQL {

namespace {

// The account's question mark stands in the prefix, so the account is bound before the ids: n = 3
// takes four values. The default suffix closes both the list and the statement; a caller with
// further conditions passes its own.
QString inList(const char *prefix, qsizetype n, const char *suffix = ");")
{
    return QString::fromUtf8(prefix) + placeholders(n) + QString::fromUtf8(suffix);
}

// The head must end inside a WHERE clause, since the date test is joined on with AND. Its value is
// bound after those of the head and before those of the tail: idsMissingBodies(true) takes
// account, date, limit. With the test present, messages without a date drop out, because NULL >= ?
// is not true.
QString withSince(const char *head, bool since, const char *tail)
{
    return QString::fromUtf8(head) + (since ? QStringLiteral(" AND received_at >= ?") : QString())
        + QString::fromUtf8(tail);
}

} // namespace

// For n = 0 the text is empty, and SQLite accepts the resulting IN () as a list that matches no
// row.
QString placeholders(qsizetype n)
{
    QString text;
    // Room for n marks and n - 1 commas: n = 3 gives ?,?,? with 5 characters in a space of 6.
    text.reserve(n * 2);
    for (qsizetype i = 0; i < n; ++i) {
        if (i)
            text += u',';
        text += u'?';
    }
    return text;
}

// The extern declarations in the header give these constants external linkage; a namespace-scope
// const without one would stay private to this source file. A mailbox already stored is updated in
// place, where INSERT OR REPLACE would delete its row and insert another.
const QString saveMailbox = QStringLiteral(
    "INSERT INTO mailboxes (id, account_id, name, parent_id, role, sort_order, total_emails, unread_emails, payload)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT(account_id, id) DO UPDATE SET\n"
    "    name = excluded.name, parent_id = excluded.parent_id, role = excluded.role,\n"
    "    sort_order = excluded.sort_order, total_emails = excluded.total_emails,\n"
    "    unread_emails = excluded.unread_emails, payload = excluded.payload;");

// Inserts nothing, so an unknown mailbox changes no row. The two key values are bound last here,
// while saveMailbox takes them first.
const QString updateMailbox = QStringLiteral(
    "UPDATE mailboxes SET name = ?, parent_id = ?, role = ?, sort_order = ?, total_emails = ?, unread_emails = ?,\n"
    "    payload = ?\n"
    "WHERE account_id = ? AND id = ?;");

// Values follow the column list written here, with payload and body last. COALESCE keeps the
// stored refined_preview and mailbox_ids when the new value is NULL, so NULL cannot clear them. An
// empty stored body means the text lies in the old payload, which this update overwrites; the
// right-hand sides read the row as it was, so that payload is moved into body. For example, a row
// with payload P1 and body '', saved with payload P2 and body NULL, ends with payload P2 and body
// P1.
const QString upsertEmail = QStringLiteral(
    "INSERT INTO emails (id, account_id, thread_id, received_at, subject, from_name, from_email,\n"
    "                    recipients, preview, size, has_attachment, is_unread, is_flagged, is_draft,\n"
    "                    keywords, refined_preview, mailbox_ids, is_bulk, to_addresses,\n"
    "                    payload, body)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT(account_id, id) DO UPDATE SET\n"
    "    thread_id = excluded.thread_id, received_at = excluded.received_at,\n"
    "    subject = excluded.subject, from_name = excluded.from_name, from_email = excluded.from_email,\n"
    "    recipients = excluded.recipients, preview = excluded.preview, size = excluded.size,\n"
    "    has_attachment = excluded.has_attachment, is_unread = excluded.is_unread,\n"
    "    is_flagged = excluded.is_flagged, is_draft = excluded.is_draft,\n"
    "    keywords = excluded.keywords,\n"
    "    refined_preview = COALESCE(excluded.refined_preview, emails.refined_preview),\n"
    "    mailbox_ids = COALESCE(excluded.mailbox_ids, emails.mailbox_ids),\n"
    "    is_bulk = excluded.is_bulk,\n"
    "    to_addresses = excluded.to_addresses,\n"
    "    payload = excluded.payload,\n"
    "    body = CASE WHEN excluded.body IS NOT NULL THEN excluded.body\n"
    "                WHEN emails.body = '' THEN emails.payload\n"
    "                ELSE emails.body END;");

const QString deleteLinksOfEmail = QStringLiteral("DELETE FROM email_mailbox WHERE account_id = ? AND email_id = ?;");
// An existing link is left as it is, its received_at included, so this does not correct a changed
// date; upsertLink and retimeLinks do.
const QString insertLink = QStringLiteral(
    "INSERT OR IGNORE INTO email_mailbox (account_id, email_id, mailbox_id, received_at) VALUES (?, ?, ?, ?);");
const QString deleteOtherLinksOfEmail
    = QStringLiteral("DELETE FROM email_mailbox WHERE account_id = ? AND email_id = ? AND mailbox_id <> ?;");
// The WHERE passes over links whose date is already right, which spares rewriting the row and its
// index entry. IS NOT treats NULL as a value: NULL against NULL is no change and NULL against a
// date is one, where <> would yield NULL and miss it.
const QString upsertLink
    = QStringLiteral("INSERT INTO email_mailbox (account_id, email_id, mailbox_id, received_at) VALUES (?, ?, ?, ?)\n"
                     "ON CONFLICT(account_id, email_id, mailbox_id) DO UPDATE SET received_at = excluded.received_at\n"
                     "WHERE email_mailbox.received_at IS NOT excluded.received_at;");
// The date is bound twice, first as the new value and last for the test that skips links already
// holding it.
const QString retimeLinks = QStringLiteral(
    "UPDATE email_mailbox SET received_at = ? WHERE account_id = ? AND email_id = ? AND received_at IS NOT ?;");
const QString saveRefinedPreview
    = QStringLiteral("UPDATE emails SET refined_preview = ? WHERE account_id = ? AND id = ?;");
const QString deleteAccountLinks = QStringLiteral("DELETE FROM email_mailbox WHERE account_id = ?;");
const QString deleteAccountEmails = QStringLiteral("DELETE FROM emails WHERE account_id = ?;");
const QString deleteAccountMailboxes = QStringLiteral("DELETE FROM mailboxes WHERE account_id = ?;");
// Four statements in one text, so it has to be run by something that goes on past the first
// semicolon. Emptying meta removes schema.version too, which CacheSchema reads as 1 when it is
// missing.
const QString reset
    = QStringLiteral("DELETE FROM emails; DELETE FROM email_mailbox; DELETE FROM mailboxes; DELETE FROM meta;");
// Messages without a date are not returned, as NULL < ? is not true.
const QString idsOlderThan = QStringLiteral("SELECT id FROM emails WHERE account_id = ? AND received_at < ?;");

// The tables declare no foreign keys, so the links stay behind unless deleteLinksOfEmails runs as
// well; emailIds reads links without a join and would still return the deleted ids.
QString deleteEmails(qsizetype n)
{
    return inList("DELETE FROM emails WHERE account_id = ? AND id IN (", n);
}

QString deleteLinksOfEmails(qsizetype n)
{
    return inList("DELETE FROM email_mailbox WHERE account_id = ? AND email_id IN (", n);
}

QString deleteMailboxes(qsizetype n)
{
    return inList("DELETE FROM mailboxes WHERE account_id = ? AND id IN (", n);
}

// Messages stay cached even when this takes their last link.
QString deleteLinksOfMailboxes(qsizetype n)
{
    return inList("DELETE FROM email_mailbox WHERE account_id = ? AND mailbox_id IN (", n);
}

const QString state = QStringLiteral("SELECT value FROM meta WHERE key = ?;");
const QString setState = QStringLiteral(
    "INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value;");
const QString removeState = QStringLiteral("DELETE FROM meta WHERE key = ?;");

const QString mailboxes = QStringLiteral("SELECT payload FROM mailboxes WHERE account_id = ?;");
const QString mailboxPayloads = QStringLiteral("SELECT id, payload FROM mailboxes WHERE account_id = ?;");

// The message list's order: newest first, and messages of one date by their ids, the longer first,
// then the greater (the model's MessageListMerge applies the same). Lists of a mailbox are read in the
// order of idx_email_mailbox_order, lists of an account in that of idx_emails_account_order, so the
// newest rows come straight off an index; NULL dates sort after every dated row.
const QString rows = QStringLiteral("SELECT e.id, e.thread_id, e.received_at, e.subject, e.from_name, e.from_email,\n"
                                    "       e.recipients, e.preview, e.refined_preview, e.size, e.has_attachment,\n"
                                    "       e.keywords, e.mailbox_ids, e.is_bulk, e.to_addresses\n"
                                    "FROM email_mailbox m\n"
                                    "JOIN emails e ON e.account_id = m.account_id AND e.id = m.email_id\n"
                                    "WHERE m.account_id = ? AND m.mailbox_id = ?\n"
                                    "ORDER BY m.received_at DESC, length(m.email_id) DESC, m.email_id DESC\n"
                                    "LIMIT ?;");

// Sorts by the link's columns, not the message's, because those are the ones
// idx_email_mailbox_order holds; sorting by e.received_at would lose the index order.
const QString emailsInMailbox = QStringLiteral("SELECT e.payload FROM email_mailbox m\n"
                                               "JOIN emails e ON e.account_id = m.account_id AND e.id = m.email_id\n"
                                               "WHERE m.account_id = ? AND m.mailbox_id = ?\n"
                                               "ORDER BY m.received_at DESC, length(m.email_id) DESC, m.email_id DESC\n"
                                               "LIMIT ? OFFSET ?;");

const QString emails = QStringLiteral("SELECT payload FROM emails WHERE account_id = ?\n"
                                      "ORDER BY received_at DESC, length(id) DESC, id DESC LIMIT ?;");

// First half of a two-step read: the order and the rowids come from indexes, and payloadsOfRows
// then fetches the texts in portions.
const QString searchedRowsInMailbox
    = QStringLiteral("SELECT e.rowid FROM email_mailbox m\n"
                     "JOIN emails e ON e.account_id = m.account_id AND e.id = m.email_id\n"
                     "WHERE m.account_id = ? AND m.mailbox_id = ?\n"
                     "ORDER BY m.received_at DESC, length(m.email_id) DESC, m.email_id DESC\n"
                     "LIMIT ?;");

const QString searchedRows = QStringLiteral("SELECT rowid FROM emails WHERE account_id = ?\n"
                                            "ORDER BY received_at DESC, length(id) DESC, id DESC LIMIT ?;");

// IN promises no order, so rowid is returned with each payload for the caller to restore the order
// of the first step. There is no account condition: the rowids alone decide what is read. They are
// not lasting ids, since emails has no INTEGER PRIMARY KEY and VACUUM may renumber its rows.
QString payloadsOfRows(qsizetype n)
{
    return QStringLiteral("SELECT rowid, payload FROM emails WHERE rowid IN (") + placeholders(n)
        + QStringLiteral(");");
}

// The doubled backslash is one backslash in SQL. Percent signs, underscores and backslashes meant
// literally must be escaped in the pattern: a search for 50% is bound as %50\%%. LIKE ignores case
// for ASCII letters only by default. A NULL column does not hinder a match in another one.
const QString searchInMailbox = QStringLiteral(
    "SELECT e.payload FROM email_mailbox m\n"
    "JOIN emails e ON e.account_id = m.account_id AND e.id = m.email_id\n"
    "WHERE m.account_id = ? AND m.mailbox_id = ?\n"
    "  AND (e.subject LIKE ? ESCAPE '\\' OR e.preview LIKE ? ESCAPE '\\' OR e.from_name LIKE ? ESCAPE '\\'"
    " OR e.from_email LIKE ? ESCAPE '\\' OR e.recipients LIKE ? ESCAPE '\\')\n"
    "ORDER BY m.received_at DESC, length(m.email_id) DESC, m.email_id DESC LIMIT ?;");

const QString search
    = QStringLiteral("SELECT payload FROM emails\n"
                     "WHERE account_id = ?\n"
                     "  AND (subject LIKE ? ESCAPE '\\' OR preview LIKE ? ESCAPE '\\' OR from_name LIKE ? ESCAPE '\\'"
                     " OR from_email LIKE ? ESCAPE '\\' OR recipients LIKE ? ESCAPE '\\')\n"
                     "ORDER BY received_at DESC, length(id) DESC, id DESC LIMIT ?;");

// Oldest first, unlike the lists, so messages without a date lead.
const QString emailsInThread
    = QStringLiteral("SELECT payload FROM emails WHERE account_id = ? AND thread_id = ? ORDER BY received_at ASC;");

// Gives no row both for an unknown message and for one without a stored body.
const QString body = QStringLiteral("SELECT CASE WHEN body = '' THEN payload ELSE body END FROM emails\n"
                                    "WHERE account_id = ? AND id = ? AND body IS NOT NULL;");

QString existingIds(qsizetype n)
{
    return inList("SELECT id FROM emails WHERE account_id = ? AND id IN (", n);
}

// An empty body counts as present, since its text lies in payload.
QString idsWithBodies(qsizetype n)
{
    return inList("SELECT id FROM emails WHERE account_id = ? AND id IN (", n, ") AND body IS NOT NULL;");
}

QString refinedPreviews(qsizetype n)
{
    return inList("SELECT id, refined_preview FROM emails\nWHERE account_id = ? AND id IN (", n,
        ") AND refined_preview IS NOT NULL;");
}

// The body IS NULL condition must stay in this form: SQLite uses the partial index
// idx_emails_missing_body only where the query implies the index's own condition.
QString idsMissingBodies(bool since)
{
    return withSince(
        "SELECT id FROM emails WHERE account_id = ? AND body IS NULL", since, " ORDER BY received_at DESC LIMIT ?;");
}

QString missingBodies(bool since)
{
    return withSince("SELECT id, size FROM emails WHERE account_id = ? AND body IS NULL", since,
        " ORDER BY received_at DESC LIMIT ?;");
}

// withSince does not fit here: both tables have a received_at, so its unqualified name would be
// ambiguous.
QString missingBodiesInMailbox(bool since)
{
    // The mailbox's links in their order lead (CROSS JOIN keeps them first); a link carries its
    // message's date.
    return QStringLiteral("SELECT e.id, e.size FROM email_mailbox AS l\n"
                          "CROSS JOIN emails AS e ON e.account_id = l.account_id AND e.id = l.email_id\n"
                          "WHERE l.account_id = ? AND l.mailbox_id = ? AND e.body IS NULL")
        + (since ? QStringLiteral(" AND l.received_at >= ?") : QString())
        + QStringLiteral("\nORDER BY l.received_at DESC LIMIT ?;");
}

QString countMissingBodies(bool since)
{
    return withSince("SELECT COUNT(*) FROM emails WHERE account_id = ? AND body IS NULL", since, ";");
}

QString cachedIds(bool since)
{
    return withSince("SELECT id FROM emails WHERE account_id = ?", since, ";");
}

const QString emailIds = QStringLiteral("SELECT email_id FROM email_mailbox WHERE account_id = ? AND mailbox_id = ?;");
const QString countMessages = QStringLiteral("SELECT COUNT(*) FROM emails WHERE account_id = ?;");

// Addresses that differ only in ASCII case form one group. With a single MAX, SQLite takes the
// plain columns from the row that holds the maximum, so the name and spelling are those of the
// sender's newest message.
const QString knownSenders
    = QStringLiteral("SELECT from_email, from_name, MAX(received_at) AS seen\n"
                     "FROM emails WHERE account_id = ? AND from_email IS NOT NULL AND from_email <> ''\n"
                     "GROUP BY lower(from_email)\n"
                     "ORDER BY seen DESC LIMIT ?;");

// One row per message, so the same recipients can come back many times; the limit counts messages,
// not people.
const QString knownRecipients = QStringLiteral("SELECT recipients FROM emails\n"
                                               "WHERE account_id = ? AND recipients IS NOT NULL AND recipients <> ''\n"
                                               "ORDER BY received_at DESC LIMIT ?;");

} // namespace ostrel::CacheSQL
