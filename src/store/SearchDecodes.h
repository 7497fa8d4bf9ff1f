#pragma once
// The messages a search decodes from the stored texts of the rows it looks at, kept from one call to
// the next: the keys typed into the search field ask for the same newest messages, one after another.
// A search that does not look into bodies reads a message's stored text once and keeps its envelope
// (the message without its body) until the row is written again; one that does reads the whole text
// every time and keeps what the call before decoded.

#include "core/Email.h"

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <functional>
#include <optional>
#include <utility>

namespace ostrel {

class Database;

class SearchDecodes {
public:
    // The newest `limit` messages of a mailbox (of the whole account when none is named), decoded only
    // where `mayMatch` accepts the stored JSON text. Without `withBodies` the messages come without
    // their bodies (body structure, body values, text, HTML and attachment parts) and `mayMatch` is
    // given their text without them.
    QList<Email> emailsWhere(Database &db, const QString &accountId, const std::optional<QString> &inMailbox,
        qint64 limit, const std::function<bool(QByteArrayView)> &mayMatch, bool withBodies);
    // Everything kept of the message in that row of the messages' table is let go: the row was written
    // or removed.
    void forget(qint64 row) { m_envelopes.remove(row); }
    void clear();
    // SQLite's update hook of the writing connection: forgets the rows of the messages' table it is
    // told of. `context` is the SearchDecodes.
    static void rowChanged(void *context, int operation, const char *database, const char *table, long long row);

private:
    QList<Email> wholeEmailsWhere(Database &db, const QString &accountId, const std::optional<QString> &inMailbox,
        qint64 limit, const std::function<bool(QByteArrayView)> &mayMatch);
    QList<Email> envelopesWhere(Database &db, const QString &accountId, const std::optional<QString> &inMailbox,
        qint64 limit, const std::function<bool(QByteArrayView)> &mayMatch);
    // Reads and keeps the envelopes of the rows.
    void readEnvelopes(Database &db, const QList<qint64> &rows);

    // A message without its body, as its stored JSON text and decoded; no message when the stored text
    // does not decode. `call` is the number of the call that last looked at it.
    struct Envelope {
        QByteArray text;
        std::optional<Email> email;
        quint64 call = 0;
    };
    // Envelopes kept at most: five times what one search looks at.
    static constexpr qsizetype envelopeBound = 10000;
    QHash<qint64, Envelope> m_envelopes;
    // PRAGMA data_version when the envelopes were last looked at.
    qint64 m_dataVersion = -1;

    // The messages the last call decoded, by their stored text, with the number of the call that last
    // looked at each.
    using Emails = QHash<QByteArray, std::pair<Email, quint64>>;
    Emails m_emails;
    quint64 m_calls = 0;
};

} // namespace ostrel
