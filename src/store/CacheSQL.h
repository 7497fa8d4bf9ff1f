#pragma once
// The statements of the mail cache, in one place so that the query plans can be checked against the
// indexes (every list, count and id query reads an index range of one account, never a whole table).
// Values are always bound: no text from mail or from the user is ever part of a statement.

#include <QtCore/QString>

namespace ostrel::CacheSQL {

// Ids bound per statement: the account id plus at most this many stays far below SQLite's limit.
constexpr qsizetype idChunk = 400;
// Messages written per transaction by an envelope save.
constexpr qsizetype saveChunk = 40;
// Messages written per transaction by a save stream: it keeps the store's thread busy for a while
// anyway, and each commit writes the pages it changed to the log again (the indexes' among them).
constexpr qsizetype streamChunk = 200;

// n copies of "?" joined with ",".
QString placeholders(qsizetype n);

// Writes.
extern const QString saveMailbox; // 9 values, in the column order of the mailboxes table
// name, parent, role, sort order, total, unread, payload, account, id: a stored mailbox only
extern const QString updateMailbox;
extern const QString upsertEmail; // 21 values, in the column order of the emails table
extern const QString deleteLinksOfEmail; // account, email id
extern const QString insertLink; // account, email id, mailbox id, received_at
// account, email id, the one mailbox it stays linked to
extern const QString deleteOtherLinksOfEmail;
// account, email id, mailbox id, received_at: a link made, or its date brought up to date
extern const QString upsertLink;
extern const QString retimeLinks; // received_at, account, email id, received_at
extern const QString saveRefinedPreview; // preview, account, email id
extern const QString deleteAccountLinks; // account
extern const QString deleteAccountEmails;
extern const QString deleteAccountMailboxes;
extern const QString reset;
extern const QString idsOlderThan; // account, date
QString deleteEmails(qsizetype n); // account, n ids
QString deleteLinksOfEmails(qsizetype n);
QString deleteMailboxes(qsizetype n);
QString deleteLinksOfMailboxes(qsizetype n);

// Meta.
extern const QString state;
extern const QString setState;
extern const QString removeState;

// Queries.
extern const QString mailboxes; // account
extern const QString mailboxPayloads; // account: id and payload of each
extern const QString rows; // account, mailbox, limit
extern const QString emailsInMailbox; // account, mailbox, limit, offset
extern const QString emails;
// The rowids of the rows emailsInMailbox (account, mailbox, limit) and emails (account, limit) read,
// in their order, without reading the rows' stored texts.
extern const QString searchedRowsInMailbox;
extern const QString searchedRows;
// rowid and payload of the n rows with these rowids.
QString payloadsOfRows(qsizetype n); // account, limit
extern const QString searchInMailbox; // account, mailbox, pattern x5, limit
extern const QString search; // account, pattern x5, limit
extern const QString emailsInThread; // account, thread id
extern const QString body; // account, email id
QString existingIds(qsizetype n); // account, n ids
QString idsWithBodies(qsizetype n); // account, n ids
QString refinedPreviews(qsizetype n); // account, n ids
QString idsMissingBodies(bool since); // account, [date], limit
// id and size of the messages without a body, newest first.
QString missingBodies(bool since); // account, [date], limit
QString missingBodiesInMailbox(bool since); // account, mailbox, [date], limit
QString countMissingBodies(bool since); // account, [date]
QString cachedIds(bool since); // account, [date]
extern const QString emailIds; // account, mailbox
extern const QString countMessages; // account
extern const QString knownSenders; // account, limit
extern const QString knownRecipients; // account, limit

} // namespace ostrel::CacheSQL
