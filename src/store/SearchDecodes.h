#pragma once
// The messages a search decodes from the stored texts of the rows it looks at, kept from one call to
// the next: the keys typed into the search field ask for the same newest messages, one after another.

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
    // where `mayMatch` accepts the stored JSON text. A stored text the call before decoded too is not
    // decoded again; what this call did not look at is let go afterwards.
    QList<Email> emailsWhere(Database &db, const QString &accountId, const std::optional<QString> &inMailbox,
        qint64 limit, const std::function<bool(QByteArrayView)> &mayMatch);

private:
    // The messages the last call decoded, by their stored text, with the number of the call that last
    // looked at each.
    using Emails = QHash<QByteArray, std::pair<Email, quint64>>;
    Emails m_emails;
    quint64 m_calls = 0;
};

} // namespace ostrel
