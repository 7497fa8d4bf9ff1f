#include "store/EmailWriter.h"

#include "store/CacheSQL.h"
#include "store/StoreStatements.h"
#include "store/StoredValues.h"

namespace ostrel {

void EmailWriter::write(const Email &email, const QString &accountId, bool includeBody)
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
            // The body column holds the message as saved with its body; while that is the payload
            // itself, it holds the empty text, so that the JSON is written once (CacheSQL::body reads
            // the payload then, and an envelope saved over it copies the payload first).
            includeBody ? SQLValue::text(QStringLiteral("")) : SQLValue::null(),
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

void EmailWriter::execute(Statement &statement, const SQLValues &values)
{
    statement.reset();
    statement.bind(values);
    statement.run();
}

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
    const QString &accountId, const QList<bool> &withBodies)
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

} // namespace ostrel
