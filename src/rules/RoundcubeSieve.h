#pragma once
// The rule layout of a common webmail: each rule is a "# rule:[name]" comment line in front of one if
// command. Reads the small part of Sieve that layout uses (header tests joined by allof or anyof;
// fileinto, addflag/setflag with \Seen and \Flagged, discard, keep, stop) and writes it back. A rule
// block outside that part is carried as a locked rule whose text is written back untouched.

#include "rules/MailRule.h"
#include "rules/RuleDocument.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>
#include <tuple>
#include <utility>

namespace ostrel {

class RoundcubeSieve {
public:
    static constexpr QLatin1StringView marker { "# rule:[" };

    // The whole reader; none when the script is not in this layout.
    static std::optional<RuleDocument> parse(const QString &text);

    // The block writer (no line feed after the closing brace). `encodedCharacters`: whether the script
    // requires "encoded-character", so that "${" in a value must be written encoded.
    static QString block(const MailRule &rule, bool encodedCharacters = false);
    static QString testText(const MailRule &rule, bool encodedCharacters = false);
    static std::optional<QString> stringList(const MailRule &rule, bool encodedCharacters = false);

    // The reader's steps; each gives none when the text is not in the accepted shape.
    // `encodedCharacters`: whether the script requires "encoded-character", whose sequences the strings
    // then hold encoded.
    static std::optional<MailRule> rule(const QString &block, bool encodedCharacters = false);
    // (test text, command text) of a block body holding exactly one if command.
    static std::optional<std::pair<QString, QString>> structure(const QString &body);
    // (match type, conditions, enabled).
    struct Test {
        QString matchType;
        QList<MailRule::Condition> conditions;
        bool enabled = true;
    };
    static std::optional<Test> test(const QString &text, bool encodedCharacters = false);
    static std::optional<QList<MailRule::Condition>> simpleTest(const QString &text, bool encodedCharacters = false);
    // (actions, stop flag).
    static std::optional<std::pair<QList<MailRule::Action>, bool>> actions(
        const QString &text, bool encodedCharacters = false);
    static std::optional<QStringList> splitTopLevel(const QString &text, QChar separator);

    // A stored block switched on or off by rewriting its if line ("if false # test" when off); none
    // when the test runs over several lines, which a "#" comment cannot hold.
    static std::optional<QString> settingEnabled(const QString &block, bool enabled);
    // A stored block with its name line rewritten.
    static QString withName(const QString &block, const QString &name);
};

} // namespace ostrel
