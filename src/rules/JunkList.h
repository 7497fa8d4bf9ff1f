#pragma once
// The junk allow and block lists: two ordinary rules of the account's script, told apart from the
// user's other rules by a role kept in their metadata ("ostrelRole"), or failing that by their name.

#include "rules/RuleDocument.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>

namespace ostrel {

enum class JunkRuleRole { allowed, blocked };

namespace JunkList {

QString rawValue(JunkRuleRole role);
std::optional<JunkRuleRole> role(const QString &rawValue);
// "Allowed Senders" or "Blocked Senders": the list's title in messages and a new rule's name.
QString title(JunkRuleRole role);

// The list a rule stands for: its metadata role first, else its lower-cased name.
std::optional<JunkRuleRole> roleOf(const MailRule &rule);
// The non-empty condition values of a list rule, in order, as they stand.
QStringList addresses(const MailRule &rule);
// A list rule for the addresses; an existing rule keeps its id, name and other metadata keys.
MailRule build(JunkRuleRole role, const QStringList &addresses, const QString &junkMailbox, bool marksAsRead,
    const std::optional<MailRule> &existing);
// The first rule of the role in document order.
std::optional<MailRule> find(const RuleDocument &document, JunkRuleRole role);
// Replaces the rule with the same id where it stands; a new list rule goes to the top, the blocked
// list right after the allowed one.
void put(RuleDocument &document, const MailRule &rule, JunkRuleRole role);

} // namespace JunkList

} // namespace ostrel
