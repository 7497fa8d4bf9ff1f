/*
 * Turns short literal arguments into rules and documents so that a test row can state its whole
 * input inline, and compares rules by content. The results of cond and act feed makeRule, and its
 * rules go either straight to a block writer or through documentWith into a document that can be
 * rendered. A rule draws a fresh id when it is constructed, so two makeRule calls with equal
 * arguments still differ in id; tests that cannot expect ids to survive pass compareIds as false
 * to sameContent.
 */
#pragma once
// Small builders shared by the rule tests.
#include "rules/MailRule.h"
#include "rules/RuleDocument.h"

#include <QtCore/QString>

namespace ostrel::testing {

inline MailRule makeRule(const QString &name, QList<MailRule::Condition> conditions, QList<MailRule::Action> actions,
    const QString &matchType = QStringLiteral("all"), bool enabled = true, bool stop = false)
{
    MailRule rule;
    rule.name = name;
    rule.conditions = std::move(conditions);
    rule.actions = std::move(actions);
    rule.matchType = matchType;
    rule.enabled = enabled;
    rule.stopProcessing = stop;
    return rule;
}

inline MailRule::Condition cond(const char *field, const char *comparator, const QString &value)
{
    return MailRule::Condition(QString::fromUtf8(field), QString::fromUtf8(comparator), value);
}

inline MailRule::Action act(const char *type, std::optional<QString> value = std::nullopt)
{
    return MailRule::Action(QString::fromUtf8(type), std::move(value));
}

// Rules compared without the ids of their conditions and actions and without `original`.
inline bool sameContent(const MailRule &a, const MailRule &b, bool compareIds = true)
{
    // The list sizes are settled here because the loops below index b with positions taken from a;
    // a shorter b would otherwise be read past its end.
    if ((compareIds && a.id != b.id) || a.name != b.name || a.enabled != b.enabled || a.matchType != b.matchType
        || a.stopProcessing != b.stopProcessing || a.conditions.size() != b.conditions.size()
        || a.actions.size() != b.actions.size())
        return false;
    for (qsizetype i = 0; i < a.conditions.size(); ++i) {
        const auto &x = a.conditions[i];
        const auto &y = b.conditions[i];
        if (x.field != y.field || x.comparator != y.comparator || x.value != y.value)
            return false;
    }
    for (qsizetype i = 0; i < a.actions.size(); ++i) {
        if (a.actions[i].type != b.actions[i].type || a.actions[i].value != b.actions[i].value)
            return false;
    }
    return true;
}

inline RuleDocument documentWith(QList<MailRule> rules)
{
    RuleDocument document;
    // Rules enter through replace, as an edit would bring them in. A rule whose id is new to the
    // document is appended, so the document keeps the order of the list.
    for (MailRule &rule : rules)
        document.replace(std::move(rule));
    return document;
}

// Names and values that try to break out of a comment, a line or a quoted string.
inline QStringList hostileTexts()
{
    // Order matters: a test in tst_ruledocument.cpp takes the entry at index 5, the one with
    // several line feeds, by position.
    return { QStringLiteral("ends */ the comment"), QStringLiteral("@metadata:end */ fake"),
        QStringLiteral("quote \" inside"), QStringLiteral("back\\slash\\"), QStringLiteral("\\\""),
        QStringLiteral("line\nbreak\n# Rule: injected\nif true { discard; }"), QStringLiteral("carriage\r\nreturn"),
        QStringLiteral("# rule:[x]\nstop;"), QStringLiteral("tab\tand } brace {"),
        QStringLiteral("unicode \u00e9\u2603 \U0001F600") };
}

} // namespace ostrel::testing
