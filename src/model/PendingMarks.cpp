/*
 * Keeps, per account, an ordered queue of keyword changes together with the keywords each named
 * message had when it first entered the queue. Marks enter through add and leave by number through
 * remove; settle and forget take out whole messages instead, both through dropIds. The delayed
 * flag decides which marks settle compares with the server's answer. All methods share two rules:
 * an account entry exists only while it has marks, since isEmpty looks at nothing but its
 * presence, and each message named by a mark has an entry in known. applyTo replays the queue over
 * rows and leaves it unchanged.
 */
#include "model/PendingMarks.h"

#include "model/MessagePatch.h"

#include <QtCore/QSet>

namespace ostrel {

namespace {

const QString keywordsPrefix = QStringLiteral("keywords/");

} // namespace

// An existing known entry is left alone, because by then the rows already show the earlier mark
// and a fresh value would mix the user's own change into the server's state.
quint64 PendingMarks::add(const QUuid &account, const QStringList &emailIds, const Patch &patch, const Known &known)
{
    Account &entry = m_accounts[account];
    for (const QString &id : emailIds)
        if (!entry.known.contains(id))
            entry.known.insert(id, known(id));
    const bool away
        = std::any_of(entry.marks.cbegin(), entry.marks.cend(), [](const Mark &mark) { return mark.delayed; });
    // One counter serves all accounts and is raised before use, so numbers start at 1 and 0 never
    // names a mark.
    entry.marks.append(Mark { ++m_numbers, emailIds, patch, away });
    return m_numbers;
}

std::optional<PendingMarks::Mark> PendingMarks::first(const QUuid &account) const
{
    const auto entry = m_accounts.constFind(account);
    if (entry == m_accounts.cend() || entry->marks.isEmpty())
        return std::nullopt;
    return entry->marks.first();
}

bool PendingMarks::holds(const QUuid &account, quint64 number) const
{
    const auto entry = m_accounts.constFind(account);
    return entry != m_accounts.cend()
        && std::any_of(
            entry->marks.cbegin(), entry->marks.cend(), [number](const Mark &mark) { return mark.number == number; });
}

bool PendingMarks::isDelayed(const QUuid &account, quint64 number) const
{
    const auto entry = m_accounts.constFind(account);
    if (entry == m_accounts.cend())
        return false;
    for (const Mark &mark : entry->marks)
        if (mark.number == number)
            return mark.delayed;
    return false;
}

// With marks 1 on a and b and 2 on b, removing 1 drops the known entry of a and keeps that of b,
// which mark 2 still needs. The next mark on a then asks for its keywords anew.
void PendingMarks::remove(const QUuid &account, quint64 number)
{
    const auto entry = m_accounts.find(account);
    if (entry == m_accounts.end())
        return;
    entry->marks.removeIf([number](const Mark &mark) { return mark.number == number; });
    // A message without a waiting mark is taken as the server holds it from now on.
    QSet<QString> waiting;
    for (const Mark &mark : std::as_const(entry->marks))
        for (const QString &id : mark.emailIds)
            waiting.insert(id);
    entry->known.removeIf([&waiting](const auto &known) { return !waiting.contains(known.key()); });
    // Without this an account with no marks would still count as not empty.
    if (entry->marks.isEmpty())
        m_accounts.erase(entry);
}

void PendingMarks::delay(const QUuid &account, bool delayed)
{
    const auto entry = m_accounts.find(account);
    if (entry != m_accounts.end())
        for (Mark &mark : entry->marks)
            mark.delayed = delayed;
}

// The list keeps the order and the set finds repeats: delayed marks on a, b and then b, c give a,
// b, c.
QStringList PendingMarks::delayedIds(const QUuid &account) const
{
    QStringList ids;
    QSet<QString> met;
    const auto entry = m_accounts.constFind(account);
    if (entry == m_accounts.cend())
        return ids;
    for (const Mark &mark : entry->marks)
        if (mark.delayed)
            for (const QString &id : mark.emailIds)
                if (!met.contains(id)) {
                    met.insert(id);
                    ids.append(id);
                }
    return ids;
}

// Works in three steps: collect the keywords that delayed marks touch, compare the kept state with
// the server's on just those, then drop the messages that differ. If a mark touches $seen and only
// $flagged changed on the server, the message keeps its mark; if $seen itself changed, it loses
// its marks, even when the server now has what the mark wanted.
QHash<QString, std::optional<JMAPSet>> PendingMarks::settle(
    const QUuid &account, const QStringList &asked, const QHash<QString, JMAPSet> &server)
{
    QHash<QString, std::optional<JMAPSet>> lost;
    const auto entry = m_accounts.find(account);
    if (entry == m_accounts.end())
        return lost;
    const QSet<QString> compared(asked.cbegin(), asked.cend());
    // The keywords each asked message's delayed marks touch.
    QHash<QString, QSet<QString>> touched;
    for (const Mark &mark : std::as_const(entry->marks)) {
        if (!mark.delayed)
            continue;
        // A patch member keywords/$seen yields $seen. Members outside that prefix are not
        // compared, and ids that were not asked are passed over, since their absence from the
        // answer says nothing.
        for (const QString &id : mark.emailIds)
            for (const auto &member : mark.patch)
                if (compared.contains(id) && member.first.startsWith(keywordsPrefix))
                    touched[id].insert(member.first.mid(keywordsPrefix.size()));
    }
    for (auto it = touched.cbegin(); it != touched.cend(); ++it) {
        const auto now = server.constFind(it.key());
        if (now == server.cend()) {
            lost.insert(it.key(), std::nullopt);
            continue;
        }
        const std::optional<JMAPSet> before = entry->known.value(it.key());
        const std::optional<JMAPSet> current = *now;
        // One differing keyword is enough. The call is qualified because the member function holds
        // would otherwise hide the free function.
        for (const QString &keyword : it.value())
            if (ostrel::holds(before, keyword) != ostrel::holds(current, keyword)) {
                lost.insert(it.key(), *now);
                break;
            }
    }
    QSet<QString> ids;
    for (auto it = lost.cbegin(); it != lost.cend(); ++it)
        ids.insert(it.key());
    // A mark with even one message that was not asked stays delayed as a whole, because it is sent
    // as one.
    for (Mark &mark : entry->marks)
        if (std::all_of(mark.emailIds.cbegin(), mark.emailIds.cend(),
                [&compared](const QString &id) { return compared.contains(id); }))
            mark.delayed = false;
    dropIds(*entry, ids);
    if (entry->marks.isEmpty())
        m_accounts.erase(entry);
    return lost;
}

// Candidates come from known, which covers every message in the marks. An empty function skips the
// selection and erases the whole account.
void PendingMarks::forget(const QUuid &account, const std::function<bool(const QString &)> &names)
{
    const auto entry = m_accounts.find(account);
    if (entry == m_accounts.end())
        return;
    if (names) {
        QSet<QString> ids;
        for (auto it = entry->known.cbegin(); it != entry->known.cend(); ++it)
            if (names(it.key()))
                ids.insert(it.key());
        dropIds(*entry, ids);
    }
    if (!names || entry->marks.isEmpty())
        m_accounts.erase(entry);
}

// Takes the messages out of all marks, delayed or not, and removes marks left naming nobody.
// Erasing an account left without marks is up to the caller, which still holds the iterator to it.
void PendingMarks::dropIds(Account &account, const QSet<QString> &ids)
{
    if (ids.isEmpty())
        return;
    for (Mark &mark : account.marks)
        mark.emailIds.removeIf([&ids](const QString &id) { return ids.contains(id); });
    account.marks.removeIf([](const Mark &mark) { return mark.emailIds.isEmpty(); });
    for (const QString &id : ids)
        account.known.remove(id);
}

bool PendingMarks::applyTo(MessageItem &row) const
{
    const auto entry = m_accounts.constFind(row.accountId);
    if (entry == m_accounts.cend() || !entry->known.contains(row.email.id))
        return false;
    const std::optional<JMAPSet> before = row.email.keywords;
    // Order matters: when two marks set and then clear the same keyword, the later one must win.
    for (const Mark &mark : entry->marks)
        if (mark.emailIds.contains(row.email.id))
            MessagePatch::apply(row.email, mark.patch);
    // Compares the outcome, so marks that the row already satisfies report no change.
    return row.email.keywords != before;
}

bool PendingMarks::applyTo(QList<MessageItem> &rows) const
{
    bool changed = false;
    for (MessageItem &row : rows) {
        const auto entry = m_accounts.constFind(row.accountId);
        // The call stands before the or, as a change found earlier would otherwise short-circuit
        // it and leave later rows without their marks.
        if (entry != m_accounts.cend() && entry->known.contains(row.email.id))
            changed = applyTo(row) || changed;
    }
    return changed;
}

} // namespace ostrel
