#pragma once
// Messages written to the cache: a message's row with its mailbox links, chunks of envelopes, and
// rows removed.

#include "core/Email.h"
#include "store/CacheSQL.h"
#include "store/Database.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace ostrel {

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

    void write(const Email &email, const QString &accountId, bool includeBody);

private:
    static void execute(Statement &statement, const SQLValues &values);

    Statement m_upsert;
    Statement m_deleteLinks;
    Statement m_insertLink;
    Statement m_deleteOtherLinks;
    Statement m_upsertLink;
    Statement m_retimeLinks;
};

// The stored refined previews of the given ids (at most one id chunk).
QHash<QString, QString> storedRefinedPreviews(Database &db, const QString &accountId, const QStringList &ids);

// One transaction; the list is bound in chunks so that any length stays within SQLite's limits.
void deleteEmailRows(Database &db, const QString &accountId, const QStringList &ids);

// Messages [start, end) of the list in one transaction, as MailStore::save() writes each chunk of
// envelopes; those `withBodies` marks are stored with their bodies and previews as given.
void saveEnvelopeChunk(Database &db, const QList<Email> &emails, qsizetype start, qsizetype end,
    const QString &accountId, const QList<bool> &withBodies = {});

} // namespace ostrel
