#pragma once
// The cache file's tables, indexes and version history. Version 6 keys every mailbox, message and
// mailbox link by account and id, because server ids repeat across accounts (every IMAP account has
// "INBOX", and its message ids are built from it). Version 7 orders the list indexes' messages of one
// date as the list does. Version 8 writes a body once: a `body` of the empty text stands for the
// row's `payload`, which then holds the message with its body (a body of JSON text, as every older
// version writes it, is read as it stands).

#include <QtCore/QString>
#include <optional>

namespace ostrel {

class Database;

namespace CacheSchema {

// The version this program writes.
constexpr qint64 currentVersion = 8;

// Creates what is missing and brings an older cache up to the current version, step by step; a cache
// of a later version is used as it is. Steps that ran stay applied when a later one fails, and the
// version is written after the steps it covers, so the next opening runs the rest again.
void open(Database &database);

// The stored version text read as a decimal integer with an optional sign and nothing else; none for
// anything else.
std::optional<qint64> parseVersion(const QString &text);

// Whether `table` has a column of exactly that name. The table name is one of the cache's own.
bool columnExists(Database &database, const QString &table, const QString &column);

} // namespace CacheSchema
} // namespace ostrel
