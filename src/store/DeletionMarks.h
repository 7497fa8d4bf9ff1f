#pragma once
// The ids deleteEmails() took out of each account, numbered by the call that took them: a listing read
// from the server before a deletion must not bring its messages back.

#include "core/Email.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

namespace ostrel {

class DeletionMarks {
public:
    // Remembers the ids as taken out of the account by the deletion numbered `number`. Everything is
    // forgotten when the ids would grow past their bound, the number it was forgotten at kept.
    void note(quint64 number, const QString &accountId, const QStringList &ids);
    // Takes out of `emails` (and the same places of `alongside`, when given) those a deletion numbered
    // after `mark` took out of the account; answers their ids. A mark older than what is remembered
    // leaves nothing out.
    QSet<QString> leaveOut(QList<Email> &emails, QList<bool> *alongside, const QString &accountId, quint64 mark) const;
    // Forgets the account's ids that `names` accepts: they name other messages from now on.
    void forget(const QString &accountId, const std::function<bool(const QString &)> &names);

private:
    static constexpr qsizetype bound = 50000;
    QHash<QString, QHash<QString, quint64>> m_ids;
    qsizetype m_size = 0;
    quint64 m_forgottenUpTo = 0;
};

} // namespace ostrel
