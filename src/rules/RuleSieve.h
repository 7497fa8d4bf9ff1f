#pragma once
// The vocabulary rules share with Sieve: which header fields, comparators and actions the program can
// write and read back, their display texts, and the block one rule becomes in the program's own layout.

#include "rules/MailRule.h"

#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>

namespace ostrel {

class RuleSieve {
public:
    // The extension that lets quoted strings hold encoded characters (RFC 5228 section 2.4.2.4).
    static constexpr QLatin1StringView encodedCharacter { "encoded-character" };

    // Lower-case field name -> header name written into Sieve tests and shown to the user.
    static const QMap<QString, QString> &headers();
    // Comparator -> Sieve match-type tag.
    static const QMap<QString, QString> &matches();
    static const QSet<QString> &knownActions();
    // The editor's choices, in the order offered.
    static const QStringList &editableFields();
    static const QStringList &editableComparators();

    static QString fieldLabel(const QString &field);
    static QString actionLabel(const MailRule::Action &action);

    // The rule's block in the program's own layout (no line feed after the closing brace).
    // `encodedCharacters`: whether the script requires "encoded-character" (see quoted()).
    static QString block(const MailRule &rule, bool encodedCharacters = false);
    // One header test with a string list of values, for an "any" rule of five or more conditions on
    // one field with one comparator; none otherwise.
    static std::optional<QString> stringList(const MailRule &rule, bool encodedCharacters = false);
    // The Sieve extensions the actions need: "fileinto" for a move, "imap4flags" for flag actions.
    static QSet<QString> requirements(const QList<MailRule::Action> &actions);

    // Shared by both layouts.
    // A Sieve quoted string of `text`: backslashes doubled, quotes escaped. Line breaks, which would
    // otherwise start a new line of the script inside the string, are written as encoded characters.
    // While the script requires "encoded-character" (`encodedCharacters`), the server decodes every
    // "${" sequence, so a literal "${" is written with its "$" encoded.
    static QString quoted(const QString &text, bool encodedCharacters = false);
    // Sieve text written while "encoded-character" was not required, made to mean the same once it is:
    // "${" inside its quoted and multi-line strings gets its "$" encoded. Comments stay as they are.
    static QString protectingEncodedCharacters(const QString &script);
    // Whether quoted() of `text` needs the "encoded-character" extension.
    static bool needsEncodedCharacter(const QString &text);
    // A rule name made safe for a one-line comment: line breaks and NUL become spaces.
    static QString commentText(const QString &text);
    // The flag name written for a flag action type, or none.
    static std::optional<QString> flagName(const QString &actionType);
    // Whether any text the writers put into a quoted string of this rule needs "encoded-character".
    static bool needsEncodedCharacter(const MailRule &rule);
};

} // namespace ostrel
