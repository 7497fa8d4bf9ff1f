#pragma once
// An account's rule script held as a document: the rules, plus what is needed to write the script back
// without disturbing what nobody changed. The program's own layout is a JSON metadata comment carrying
// every rule in full, followed by one Sieve block per enabled rule; the webmail layout lives in
// RoundcubeSieve. A script written by another tool can be adopted: it is kept whole in front of the rules.

#include "core/JSON.h"
#include "rules/MailRule.h"

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>
#include <utility>

namespace ostrel {

struct RuleDocument {
    enum class SieveDialect { ostrel, roundcube };
    // The raw value, as the rules log line names the dialect.
    static QString dialectName(SieveDialect dialect);

    static constexpr QLatin1StringView begin { "/* @metadata:begin" };
    static constexpr QLatin1StringView end { "@metadata:end */" };

    QList<MailRule> rules;
    QSet<QString> edited; // ids of rules replaced since the document was read
    QMap<QString, QString> blocks; // Sieve text read from the script, by rule id; written back as it is
    QString preamble; // script text that belongs to no rule
    qint64 metadataVersion = 1;
    std::optional<QString> source; // the text read, with LF line ends
    bool isDirty = false;
    JSONObject extraMetadata; // top-level metadata keys other than "version" and "rules"
    SieveDialect dialect = SieveDialect::ostrel;
    bool adoptedForeignScript = false;

    // Reads a downloaded script in either layout; none means the script is foreign. Never throws.
    static std::optional<RuleDocument> read(const QString &text);
    // The program's own layout only.
    static std::optional<RuleDocument> parse(const QString &text);
    // Whether the text holds both metadata markers anywhere.
    static bool describes(const QString &text);
    // Takes over a foreign script: it keeps filtering first, the rules run after it.
    static RuleDocument adopting(const QString &text);

    // The script to store: the text read while nothing changed, else the script written afresh.
    QString render() const;
    // The whole script in the webmail layout.
    QString renderRoundcube() const;

    // Replaces the rule with the same id in place, or appends it. A rule read from the script that the
    // vocabulary cannot express keeps its Sieve text (only its name line, and in the webmail layout its
    // on/off state, are brought up to date), so it never turns into a broader rule.
    void replace(MailRule rule);
    void remove(const QString &id);
    // Moves the rules at `positions` before `destination`, the list-move convention of the rules list.
    void move(const QList<int> &positions, int destination);

    // The Sieve extensions the script needs, each quoted, joined by ", ".
    QString requireList() const;
    // `text` with its leading require command rewritten to name requireList(); unchanged when there is
    // nothing to require or no require command.
    QString requiring(const QString &text) const;
    // The extensions the preamble's require command already names.
    QSet<QString> existingRequirements() const;

    // The metadata object of one rule.
    static JSONObject json(const MailRule &rule);
    // A rule from one metadata element; none when it is not an object.
    static std::optional<MailRule> rule(const JSON &element);
    // The preamble and, for each of `enabledRules` in order, its block text (none when the script lacks
    // it) of the Sieve text after the metadata comment.
    static std::pair<QString, QList<std::optional<QString>>> split(
        const QString &text, const QList<MailRule> &enabledRules);
    // The lines joined by LF, without trailing lines that are empty or blank.
    static QString trimTrailing(QStringList lines);

    friend bool operator==(const RuleDocument &, const RuleDocument &) = default;

private:
    bool countsForRequirements(const MailRule &rule) const;
    // requireList() before quoting.
    QStringList requiredNames() const;
    // Whether the written script requires "encoded-character", and whether the text read already did
    // (its kept Sieve text was written for it).
    bool encodedCharactersRequired() const;
    bool encodedCharactersWereRequired() const;
    // Kept Sieve text (preamble, stored blocks) as it must be written into this script.
    QString keptSieve(const QString &text) const;
    QString metadataText() const;
};

} // namespace ostrel
