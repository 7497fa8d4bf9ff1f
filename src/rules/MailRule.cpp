/*
 * Gives rules their identity, their one-line description and their hashes, and tells whether the
 * tables of RuleSieve cover them. The same header table serves the check and the summary, which
 * falls back to the raw field name where the table has no entry. The hashes take in the ids of
 * conditions and actions, in step with the defaulted equality, so two conditions with equal text
 * but separate ids count as different.
 */
#include "rules/MailRule.h"

#include "core/Uuid.h"
#include "rules/RuleSieve.h"

#include <QtCore/QHashFunctions>

namespace ostrel {

MailRule::MailRule()
    : id(uuidText(QUuid::createUuid()))
{
}

// A rule with no conditions and no actions passes. Field and comparator are lower-cased for the
// lookup, while an action type must match as it stands.
bool MailRule::isFullyUnderstood() const
{
    for (const Condition &condition : conditions) {
        if (!RuleSieve::headers().contains(condition.field.toLower())
            || !RuleSieve::matches().contains(condition.comparator.toLower()))
            return false;
    }
    for (const Action &action : actions) {
        if (!RuleSieve::knownActions().contains(action.type))
            return false;
    }
    return true;
}

QString MailRule::summary() const
{
    QStringList tests;
    for (const Condition &condition : conditions) {
        tests << RuleSieve::headers().value(condition.field.toLower(), condition.field) + QLatin1Char(' ')
                + condition.comparator + QStringLiteral(" \u201C") + condition.value + QStringLiteral("\u201D");
    }
    QStringList labels;
    for (const Action &action : actions)
        labels << RuleSieve::actionLabel(action);
    const QString when
        = tests.join(matchType == QLatin1String("any") ? QStringLiteral(" or ") : QStringLiteral(" and "));
    const QString then = labels.join(QStringLiteral(", "));
    if (!when.isEmpty() && !then.isEmpty())
        return when + QStringLiteral(" \u2192 ") + then;
    if (!when.isEmpty())
        return when;
    return then;
}

size_t qHash(const MailRule::Condition &condition, size_t seed)
{
    return qHashMulti(seed, condition.id, condition.field, condition.comparator, condition.value);
}

size_t qHash(const MailRule::Action &action, size_t seed)
{
    // The has_value flag goes in as well, because an absent value and an empty one compare unequal
    // yet give the same text here.
    return qHashMulti(seed, action.id, action.type, action.value.has_value(), action.value.value_or(QString()));
}

size_t qHash(const MailRule &rule, size_t seed)
{
    seed = qHashMulti(seed, rule.id, rule.name, rule.enabled, rule.matchType, rule.stopProcessing);
    seed = qHashRange(rule.conditions.begin(), rule.conditions.end(), seed);
    seed = qHashRange(rule.actions.begin(), rule.actions.end(), seed);
    return rule.original ? qHash(*rule.original, seed) : qHash(0, seed);
}

} // namespace ostrel
