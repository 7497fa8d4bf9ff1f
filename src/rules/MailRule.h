#pragma once
// One server-side mail filter as the program edits it: a name, a switch, header conditions joined by
// "all" or "any", actions and a stop flag. Rules the vocabulary cannot express are still carried.

#include "core/JSON.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUuid>
#include <optional>

namespace ostrel {

struct MailRule {
    struct Condition {
        QUuid id = QUuid::createUuid(); // never written to a script
        QString field; // a lower-case header name, looked up case-insensitively
        QString comparator; // "contains", "is" or "matches", looked up case-insensitively
        QString value;

        Condition() = default;
        Condition(QString field, QString comparator, QString value)
            : field(std::move(field))
            , comparator(std::move(comparator))
            , value(std::move(value))
        {
        }
        friend bool operator==(const Condition &, const Condition &) = default;
    };

    struct Action {
        QUuid id = QUuid::createUuid(); // never written to a script
        QString type; // "move", "mark_read", "mark_flagged", "delete", "keep", or other
        std::optional<QString> value; // the target mailbox of "move"

        Action() = default;
        explicit Action(QString type, std::optional<QString> value = std::nullopt)
            : type(std::move(type))
            , value(std::move(value))
        {
        }
        friend bool operator==(const Action &, const Action &) = default;
    };

    // A new rule: a fresh upper-case UUID text, enabled, matching "all", nothing else.
    MailRule();

    QString id;
    QString name;
    bool enabled = true;
    QString matchType = QStringLiteral("all"); // anything but exactly "any" behaves as "all"
    QList<Condition> conditions;
    QList<Action> actions;
    bool stopProcessing = false;
    // For a rule read from the script metadata: the whole metadata object, so keys this program does
    // not write survive every later write.
    std::optional<JSONObject> original;

    // Whether every condition and action lies within the vocabulary of RuleSieve, so the editor may
    // change it and the script writers can express it.
    bool isFullyUnderstood() const;
    // One line for the rules list: the conditions, an arrow, the actions.
    QString summary() const;

    friend bool operator==(const MailRule &, const MailRule &) = default;
};

size_t qHash(const MailRule::Condition &condition, size_t seed = 0);
size_t qHash(const MailRule::Action &action, size_t seed = 0);
size_t qHash(const MailRule &rule, size_t seed = 0);

} // namespace ostrel
