/*
 * Recognises, builds and places the two sender lists, which live as ordinary mail rules among the
 * user's own. An update can take the current rule from find and its senders from addresses, hand
 * the rule to build as the existing one and store the result with put. The rule's id ties these
 * steps together: build carries it over, so put replaces the rule where it stands instead of
 * adding a second list.
 */
#include "rules/JunkList.h"

#include <QtCore/QUuid>

namespace ostrel::JunkList {

namespace {
const QString roleKey = QStringLiteral("ostrelRole");
}

QString rawValue(JunkRuleRole role)
{
    return role == JunkRuleRole::allowed ? QStringLiteral("allowed") : QStringLiteral("blocked");
}

std::optional<JunkRuleRole> role(const QString &rawValue)
{
    if (rawValue == QLatin1String("allowed"))
        return JunkRuleRole::allowed;
    if (rawValue == QLatin1String("blocked"))
        return JunkRuleRole::blocked;
    return std::nullopt;
}

QString title(JunkRuleRole role)
{
    return role == JunkRuleRole::allowed ? QStringLiteral("Allowed Senders") : QStringLiteral("Blocked Senders");
}

std::optional<JunkRuleRole> roleOf(const MailRule &rule)
{
    // A stored text that role() does not know falls through to the name, so such a rule is still
    // recognised by its title, in any letter case.
    if (rule.original && !rule.original->isEmpty()) {
        if (const JSON *value = rule.original->find(roleKey))
            if (const auto text = value->stringValue())
                if (const auto found = role(*text))
                    return found;
    }
    const QString name = rule.name.toLower();
    if (name == QLatin1String("allowed senders"))
        return JunkRuleRole::allowed;
    if (name == QLatin1String("blocked senders"))
        return JunkRuleRole::blocked;
    return std::nullopt;
}

QStringList addresses(const MailRule &rule)
{
    QStringList result;
    for (const MailRule::Condition &condition : rule.conditions)
        if (!condition.value.isEmpty())
            result << condition.value;
    return result;
}

MailRule build(JunkRuleRole role, const QStringList &addresses, const QString &junkMailbox, bool marksAsRead,
    const std::optional<MailRule> &existing)
{
    MailRule rule;
    if (existing) {
        rule.id = existing->id;
        rule.name = existing->name;
    } else {
        rule.name = title(role);
    }
    // Without addresses the rule has no conditions, and RoundcubeSieve writes that as the test
    // "true"; switching the rule off keeps an empty blocked list from moving every message.
    rule.enabled = !addresses.isEmpty();
    rule.matchType = QStringLiteral("any");
    for (const QString &address : addresses)
        rule.conditions << MailRule::Condition(QStringLiteral("from"), QStringLiteral("contains"), address);
    if (role == JunkRuleRole::allowed) {
        rule.actions << MailRule::Action(QStringLiteral("keep"));
    } else {
        if (marksAsRead)
            rule.actions << MailRule::Action(QStringLiteral("mark_read"));
        rule.actions << MailRule::Action(QStringLiteral("move"), junkMailbox);
    }
    // Later rules are skipped after a match: with the allowed list ahead of the blocked one, a
    // sender on both is kept.
    rule.stopProcessing = true;
    JSONObject metadata = existing && existing->original ? *existing->original : JSONObject();
    metadata.insert(roleKey, rawValue(role));
    rule.original = metadata;
    return rule;
}

std::optional<MailRule> find(const RuleDocument &document, JunkRuleRole role)
{
    for (const MailRule &rule : document.rules)
        if (roleOf(rule) == role)
            return rule;
    return std::nullopt;
}

void put(RuleDocument &document, const MailRule &rule, JunkRuleRole role)
{
    const auto indexOf = [&document](const QString &id) {
        for (qsizetype i = 0; i < document.rules.size(); ++i)
            if (document.rules[i].id == id)
                return int(i);
        return -1;
    };
    if (indexOf(rule.id) >= 0) {
        document.replace(rule);
        return;
    }
    document.replace(rule);
    const int at = indexOf(rule.id);
    // The new rule is already in the document here, so the search passes over its own index. With
    // the allowed list at index 0 the blocked list goes to 1; with no allowed list the destination
    // stays 0, the top.
    int destination = 0;
    if (role == JunkRuleRole::blocked) {
        for (qsizetype i = 0; i < document.rules.size(); ++i)
            if (i != at && roleOf(document.rules[i]) == JunkRuleRole::allowed) {
                destination = int(i) + 1;
                break;
            }
    }
    document.move({ at }, destination);
}

} // namespace ostrel::JunkList
