/*
 * Serialises rule writes per account and merges an edited document into the one last written, so
 * that a write in between is not lost. A writer calls acquire, passes its edit through onLatest,
 * records the result with written and ends with release. Separately, it turns rule documents into
 * cached sets of allowed and blocked addresses, where tickets keep late reads from replacing newer
 * lists.
 */
#include "model/RulesBook.h"

#include "core/Uuid.h"

#include <QCoroSignal>

namespace ostrel {

QCoro::Task<> RulesBook::acquire(QUuid account)
{
    // The signal fires for any account and may wake several waiters, so each checks again. Nothing
    // suspends between the last check and the insert, so just one gets the account.
    while (m_busy.contains(account))
        co_await qCoro(this, &RulesBook::released);
    m_busy.insert(account);
}

void RulesBook::release(const QUuid &account)
{
    // Freed before the signal, so that a woken waiter finds the account available.
    m_busy.remove(account);
    emit released(account);
}

void RulesBook::written(const QUuid &account, const RuleDocument &document)
{
    m_written.insert(account, document);
}

RuleDocument RulesBook::onLatest(const QUuid &account, RuleDocument edited) const
{
    const auto latest = m_written.constFind(account);
    if (latest == m_written.cend())
        return edited;
    const QString stored = latest->render();
    if (edited.source && *edited.source == stored)
        return edited;
    std::optional<RuleDocument> base;
    if (edited.source)
        base = RuleDocument::read(*edited.source);
    // Without a readable source the base is empty: no rule then counts as removed, and each edited
    // rule counts as new or changed.
    return rebase(*latest, base.value_or(RuleDocument()), edited);
}

std::optional<RuleDocument> RulesBook::lastWritten(const QUuid &account) const
{
    const auto found = m_written.constFind(account);
    if (found == m_written.cend())
        return std::nullopt;
    return *found;
}

namespace {
// Condition and action ids are made afresh by every read, so two reads of one rule differ only there.
bool sameRule(MailRule a, MailRule b)
{
    for (auto *rule : { &a, &b }) {
        for (MailRule::Condition &condition : rule->conditions)
            condition.id = QUuid();
        for (MailRule::Action &action : rule->actions)
            action.id = QUuid();
    }
    return a == b;
}
} // namespace

// Rules the caller left alone keep the version in latest, so another writer's change to them
// survives. With latest A, X, B, base A, B and edited B, A, the known rules fill places 0 and 2
// and the result is B, X, A.
RuleDocument RulesBook::rebase(const RuleDocument &latest, const RuleDocument &base, const RuleDocument &edited)
{
    const auto find = [](const QList<MailRule> &rules, const QString &id) -> const MailRule * {
        for (const MailRule &rule : rules)
            if (rule.id == id)
                return &rule;
        return nullptr;
    };
    RuleDocument result = latest;
    for (const MailRule &rule : base.rules)
        if (!find(edited.rules, rule.id))
            result.remove(rule.id);
    for (const MailRule &rule : edited.rules) {
        const MailRule *before = find(base.rules, rule.id);
        if (!before || !sameRule(*before, rule))
            result.replace(rule);
    }
    // The rules the caller's copy holds take its order, in the places they fill; rules that only a
    // later write added stay where they are.
    QList<int> places;
    for (qsizetype i = 0; i < result.rules.size(); ++i)
        if (find(edited.rules, result.rules[i].id))
            places << int(i);
    // Holds copies, because the places they came from are overwritten below.
    QList<MailRule> ordered;
    for (const MailRule &rule : edited.rules)
        if (const MailRule *kept = find(result.rules, rule.id))
            ordered << *kept;
    bool reordered = false;
    for (qsizetype i = 0; i < places.size() && i < ordered.size(); ++i)
        if (result.rules[places[i]].id != ordered[i].id) {
            result.rules[places[i]] = ordered[i];
            reordered = true;
        }
    if (reordered)
        result.isDirty = true;
    return result;
}

void RulesBook::cache(const RuleDocument &document, const QUuid &account, quint64 ticket)
{
    // A refused ticket leaves the cached lists as they are.
    if (m_junkReads.accept(ticket, uuidText(account)))
        keep(document, account);
}

void RulesBook::cache(const RuleDocument &document, const QUuid &account)
{
    m_junkReads.supersede(uuidText(account));
    keep(document, account);
}

// A document lacking one of the two rules gives an empty set for it. The entry is replaced whole,
// so addresses gone from the script leave the cache too.
void RulesBook::keep(const RuleDocument &document, const QUuid &account)
{
    Lists lists;
    if (const auto rule = JunkList::find(document, JunkRuleRole::allowed))
        for (const QString &address : JunkList::addresses(*rule))
            lists.allowed.insert(address);
    if (const auto rule = JunkList::find(document, JunkRuleRole::blocked))
        for (const QString &address : JunkList::addresses(*rule))
            lists.blocked.insert(address);
    junkListCache.insert(account, lists);
}

QStringList RulesBook::tidy(const QStringList &entries)
{
    QStringList kept;
    for (const QString &entry : entries) {
        // Blank characters go at both ends; line breaks stay, as they are not blanks.
        qsizetype from = 0;
        qsizetype to = entry.size();
        const auto blank = [](QChar c) {
            return c != QLatin1Char('\n') && c != QLatin1Char('\r') && c != QChar(0x2028) && c != QChar(0x2029)
                && c != QChar(0x0B) && c != QChar(0x0C) && c != QChar(0x85) && c.isSpace();
        };
        while (from < to && blank(entry[from]))
            ++from;
        while (to > from && blank(entry[to - 1]))
            --to;
        const QString key = entry.mid(from, to - from).toLower();
        if (!key.isEmpty() && !kept.contains(key))
            kept << key;
    }
    return kept;
}

} // namespace ostrel
