/*
 * Remembers, per account, the number of the latest noted deletion of each id, and filters message
 * lists against it. Deletion numbers and marks must come from one rising count, since leaveOut()
 * compares them directly.
 */
#include "store/DeletionMarks.h"

namespace ostrel {

void DeletionMarks::note(quint64 number, const QString &accountId, const QStringList &ids)
{
    if (m_size + ids.size() > bound) {
        m_ids.clear();
        m_size = 0;
        // If deletion 7 overflows the bound, this becomes 6: a mark of 5 now filters nothing,
        // while a mark of 6 still catches the ids noted below.
        m_forgottenUpTo = number - 1;
    }
    QHash<QString, quint64> &ofAccount = m_ids[accountId];
    for (const QString &id : ids) {
        const qsizetype before = ofAccount.size();
        ofAccount.insert(id, number);
        // Counts the growth, so an id noted again gets the new number without being counted twice.
        m_size += ofAccount.size() - before;
    }
}

QSet<QString> DeletionMarks::leaveOut(
    QList<Email> &emails, QList<bool> *alongside, const QString &accountId, quint64 mark) const
{
    QSet<QString> leftOut;
    const auto ofAccount = m_ids.constFind(accountId);
    if (mark < m_forgottenUpTo || ofAccount == m_ids.cend())
        return leftOut;
    qsizetype kept = 0;
    for (qsizetype i = 0; i < emails.size(); ++i) {
        // An id without a mark reads as 0, which is never greater than an unsigned mark, so its
        // message stays.
        if (ofAccount->value(emails.at(i).id, 0) > mark) {
            leftOut.insert(emails.at(i).id);
            continue;
        }
        // Kept messages slide down over the gaps in their old order; the test avoids moving a
        // message onto itself.
        if (kept != i) {
            emails[kept] = std::move(emails[i]);
            if (alongside)
                (*alongside)[kept] = alongside->at(i);
        }
        ++kept;
    }
    emails.resize(kept);
    if (alongside)
        alongside->resize(kept);
    return leftOut;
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
