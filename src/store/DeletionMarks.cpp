#include "store/DeletionMarks.h"

namespace ostrel {

void DeletionMarks::note(quint64 number, const QString &accountId, const QStringList &ids)
{
    if (m_size + ids.size() > bound) {
        m_ids.clear();
        m_size = 0;
        m_forgottenUpTo = number - 1;
    }
    QHash<QString, quint64> &ofAccount = m_ids[accountId];
    for (const QString &id : ids) {
        const qsizetype before = ofAccount.size();
        ofAccount.insert(id, number);
        m_size += ofAccount.size() - before;
    }
}

QList<Email> DeletionMarks::without(
    const QList<Email> &emails, const QString &accountId, quint64 mark, QSet<QString> &leftOut) const
{
    QList<Email> kept = emails;
    const auto ofAccount = m_ids.constFind(accountId);
    if (mark >= m_forgottenUpTo && ofAccount != m_ids.cend()) {
        kept.removeIf([&](const Email &email) {
            if (ofAccount->value(email.id, 0) <= mark)
                return false;
            leftOut.insert(email.id);
            return true;
        });
    }
    return kept;
}

void DeletionMarks::forget(const QString &accountId, const std::function<bool(const QString &)> &names)
{
    const auto ofAccount = m_ids.find(accountId);
    if (ofAccount == m_ids.end())
        return;
    const qsizetype before = ofAccount->size();
    ofAccount->removeIf([&names](const auto &entry) { return names(entry.key()); });
    m_size -= before - ofAccount->size();
}

} // namespace ostrel
