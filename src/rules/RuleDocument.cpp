/*
 * Turns a mail script's text into a list of rules and back, leaving text that nobody changed as it
 * was. read() tries the metadata layout through parse(), which loads the rules from JSON and lets
 * split() pair the enabled ones with the Sieve blocks that follow, and otherwise hands the text to
 * RoundcubeSieve. Changes go through replace(), remove() and move(), which set isDirty; until then
 * render() gives back `source`. When it writes afresh, text held in `blocks` under a rule's id
 * wins over the rule's fields, so an edit has to drop or update that entry.
 */
#include "rules/RuleDocument.h"

#include "core/StrictUtf8.h"
#include "core/Uuid.h"
#include "rules/RoundcubeSieve.h"
#include "rules/RuleSieve.h"
#include "rules/SieveScanner.h"

#include <QtCore/QHash>
#include <algorithm>

namespace ostrel {

namespace {

const QString lf = QStringLiteral("\n");
const QString blockMarker = QStringLiteral("# Rule: ");

QString withLF(const QString &text)
{
    QString out = text;
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return out;
}

// An empty line counts as blank too, since all_of is true for an empty range.
bool isBlank(const QString &line)
{
    return std::all_of(line.begin(), line.end(),
        [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; });
}

// Disabled rules have no block in the own layout, so the Sieve text of a rule the vocabulary cannot
// express travels in its metadata object while the rule is off.
const QString keptSieveKey = QStringLiteral("sieve");

// The writer escapes every "/"; the metadata keeps "/" as it is except after "*", where it would end
// the comment the metadata lives in.
QByteArray commentSafe(const QByteArray &json)
{
    QByteArray out;
    out.reserve(json.size());
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json.at(i);
        // An escape is consumed as a pair, so the second backslash of "\\" is not mistaken for the
        // start of the next escape. "a\/b" becomes "a/b", while "*\/" stays as it is.
        if (c == '\\' && i + 1 < json.size()) {
            const char next = json.at(i + 1);
            if (next == '/' && !out.endsWith('*'))
                out.append('/');
            else
                out.append(c).append(next);
            ++i;
            continue;
        }
        out.append(c);
    }
    return out;
}

} // namespace

QString RuleDocument::dialectName(SieveDialect dialect)
{
    return dialect == SieveDialect::roundcube ? QStringLiteral("roundcube") : QStringLiteral("ostrel");
}

// The order of the markers is not checked, so a text with the end marker in front gives true here
// although parse() gives none for it.
bool RuleDocument::describes(const QString &text)
{
    return text.contains(begin) && text.contains(end);
}

std::optional<RuleDocument> RuleDocument::read(const QString &text)
{
    const QString normalized = withLF(text);
    if (auto own = parse(normalized)) {
        // Metadata without rules may sit in a script whose real rules are in the webmail layout.
        // The metadata comment is then cut out and the rest tried as such a script; if that fails,
        // the empty document stands, with its preamble.
        if (!own->rules.isEmpty())
            return own;
        // Neither search can fail here, because parse() has just found both markers in this order.
        const qsizetype b = normalized.indexOf(begin);
        const qsizetype e = normalized.indexOf(end, b + begin.size());
        const QString rest = normalized.left(b) + normalized.mid(e + end.size());
        if (auto webmail = RoundcubeSieve::parse(rest))
            return webmail;
        return own;
    }
    return RoundcubeSieve::parse(normalized);
}

std::optional<RuleDocument> RuleDocument::parse(const QString &input)
{
    const QString text = withLF(input);
    const qsizetype b = text.indexOf(begin);
    if (b < 0)
        return std::nullopt;
    const qsizetype jsonStart = b + begin.size();
    // Searching from behind the begin marker skips an end marker that stands earlier in the text.
    const qsizetype e = text.indexOf(end, jsonStart);
    if (e < 0)
        return std::nullopt;
    const JSON metadata = JSON::fromJSONText(text.mid(jsonStart, e - jsonStart).toUtf8());
    if (metadata.type() != JSON::Type::Object)
        return std::nullopt;
    const JSON *rulesValue = metadata.member("rules");
    if (!rulesValue || rulesValue->type() != JSON::Type::Array)
        return std::nullopt;

    RuleDocument document;
    const JSON *version = metadata.member("version");
    if (version && (version->type() == JSON::Type::Int || version->type() == JSON::Type::Double))
        document.metadataVersion = version->intValue().value_or(1);
    // Unknown keys are set aside so that metadataText() can write them back.
    for (const auto &[key, value] : metadata.toObject()) {
        if (key != QLatin1String("version") && key != QLatin1String("rules"))
            document.extraMetadata.insert(key, value);
    }
    for (const JSON &element : rulesValue->toArray()) {
        if (auto rule = RuleDocument::rule(element))
            document.rules << *rule;
    }
    // Just the enabled rules have a block in the script, so split() is given them alone and
    // answers in the same order.
    QList<MailRule> enabledRules;
    for (const MailRule &rule : std::as_const(document.rules)) {
        if (rule.enabled)
            enabledRules << rule;
    }
    auto [preamble, blockTexts] = split(text.mid(e + end.size()), enabledRules);
    document.preamble = preamble;
    qsizetype next = 0;
    for (const MailRule &rule : std::as_const(document.rules)) {
        if (rule.enabled) {
            // `next` advances even when the rule has no block; otherwise the later rules would be
            // given their neighbour's text.
            if (const std::optional<QString> &blockText = blockTexts.at(next++))
                document.blocks.insert(rule.id, *blockText);
        } else if (rule.original) {
            // A fully understood rule needs no kept text, as its block can be written from its
            // fields when it is switched on again.
            if (const JSON *kept = rule.original->find(keptSieveKey);
                kept && kept->type() == JSON::Type::String && !rule.isFullyUnderstood())
                document.blocks.insert(rule.id, kept->toString());
        }
    }
    // The line ends are already LF here, so a script read with CRLF is rendered with LF even when
    // nothing changed.
    document.source = text;
    return document;
}

// Missing or wrongly typed members fall back to defaults instead of failing the element: enabled,
// match type "all", no stop, comparator "contains". A condition that is an object is kept even
// without a field, whereas an action without a string "type" is dropped.
std::optional<MailRule> RuleDocument::rule(const JSON &element)
{
    if (element.type() != JSON::Type::Object)
        return std::nullopt;
    const JSONObject &object = element.toObject();
    auto string = [](const JSONObject &o, const char *key) -> std::optional<QString> {
        const JSON *v = o.find(key);
        return v && v->type() == JSON::Type::String ? std::optional<QString>(v->toString()) : std::nullopt;
    };
    auto flag = [&](const char *key, bool fallback) {
        const JSON *v = object.find(key);
        return v && v->type() == JSON::Type::Bool ? v->toBool() : fallback;
    };
    MailRule rule;
    if (auto id = string(object, "id"))
        rule.id = *id;
    rule.name = string(object, "name").value_or(QString());
    rule.enabled = flag("enabled", true);
    rule.matchType = string(object, "matchType").value_or(QStringLiteral("all"));
    rule.stopProcessing = flag("stopProcessing", false);
    if (const JSON *conditions = object.find("conditions"); conditions && conditions->type() == JSON::Type::Array) {
        for (const JSON &c : conditions->toArray()) {
            if (c.type() != JSON::Type::Object)
                continue;
            const JSONObject &o = c.toObject();
            rule.conditions << MailRule::Condition(string(o, "field").value_or(QString()),
                string(o, "comparator").value_or(QStringLiteral("contains")), string(o, "value").value_or(QString()));
        }
    }
    if (const JSON *actions = object.find("actions"); actions && actions->type() == JSON::Type::Array) {
        for (const JSON &a : actions->toArray()) {
            if (a.type() != JSON::Type::Object)
                continue;
            const JSONObject &o = a.toObject();
            if (auto type = string(o, "type"))
                rule.actions << MailRule::Action(*type, string(o, "value"));
        }
    }
    // The element as read is kept because json() starts from it, which lets members this code does
    // not know survive a rewrite.
    rule.original = object;
    return rule;
}

JSONObject RuleDocument::json(const MailRule &rule)
{
    // Known members overwrite those of the original object, and the others stay. The two arrays
    // are built anew from the fields.
    JSONObject object = rule.original.value_or(JSONObject());
    object.insert(QStringLiteral("id"), rule.id);
    object.insert(QStringLiteral("name"), rule.name);
    object.insert(QStringLiteral("enabled"), rule.enabled);
    object.insert(QStringLiteral("matchType"), rule.matchType);
    object.insert(QStringLiteral("stopProcessing"), rule.stopProcessing);
    JSONArray conditions;
    for (const MailRule::Condition &c : rule.conditions) {
        conditions << JSONObject { { QStringLiteral("comparator"), c.comparator }, { QStringLiteral("field"), c.field },
            { QStringLiteral("value"), c.value } };
    }
    object.insert(QStringLiteral("conditions"), conditions);
    JSONArray actions;
    for (const MailRule::Action &a : rule.actions) {
        JSONObject action { { QStringLiteral("type"), a.type } };
        // An absent value stays absent, so that reading it back tells "no value" from an empty
        // string.
        if (a.value)
            action.insert(QStringLiteral("value"), *a.value);
        actions << action;
    }
    object.insert(QStringLiteral("actions"), actions);
    return object;
}

std::pair<QString, QList<std::optional<QString>>> RuleDocument::split(
    const QString &text, const QList<MailRule> &enabledRules)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    QList<qsizetype> markers; // the lines that look like a block's first line
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i).startsWith(blockMarker))
            markers << i;
    }
    // A block opens with its rule's name line: as written, or, from a writer that did not make names
    // safe, the name up to its first line break.
    QList<QStringList> nameLines;
    QHash<QString, qsizetype> firstRuleNamed;
    for (qsizetype r = 0; r < enabledRules.size(); ++r) {
        const QString &name = enabledRules.at(r).name;
        // A rule named "A\nB" can open with "# Rule: A B" or, in the unsafe form, with "# Rule:
        // A".
        QStringList forms { blockMarker + RuleSieve::commentText(name) };
        const auto lineBreak = std::find_if(
            name.begin(), name.end(), [](QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\r'); });
        if (lineBreak != name.end())
            forms << blockMarker + name.left(lineBreak - name.begin());
        // Maps a name line to the lowest rule index that can open with it, which the pairing below
        // uses to see whether a marker may belong to an earlier rule.
        for (const QString &form : std::as_const(forms))
            firstRuleNamed.insert(form, std::min(firstRuleNamed.value(form, r), r));
        nameLines << forms;
    }
    // The writer puts one block per enabled rule, in rule order, after all other text. So the blocks are
    // paired with the rules from the end, each by its name line: a marker line in the text in front (an
    // adopted script's comment, say) is never a block, and one between blocks (a line a value broke in a
    // script from elsewhere) stays with the block it sits in.
    QList<qsizetype> starts(enabledRules.size(), -1);
    qsizetype m = markers.size() - 1;
    // Both indexes run backwards. With rules A, B and marker lines A, A, B, rule B takes the last
    // marker and A the middle one, and the first stays in the preamble. Of two rules with the same
    // name and a single block, the later one gets it.
    for (qsizetype r = enabledRules.size() - 1; r >= 0 && m >= 0; --r) {
        const auto opens = [&](qsizetype marker) { return nameLines.at(r).contains(lines.at(markers.at(marker))); };
        const auto opensEarlierRule
            = [&](qsizetype marker) { return firstRuleNamed.value(lines.at(markers.at(marker)), r) < r; };
        // Stopping at an earlier rule's marker is what lets a block be missing. With rules A, B
        // and a marker for A alone, B must not run past it: B gets none and A still finds its
        // block. A line that no rule opens with falls back to `r`, so it is skipped.
        while (m >= 0 && !opens(m) && !opensEarlierRule(m))
            --m;
        if (m >= 0 && opens(m))
            starts[r] = markers.at(m--);
    }

    // The starts were given out from the end of the text backwards, so in rule order they ascend
    // and the first one ends the preamble.
    QList<qsizetype> paired;
    for (qsizetype start : std::as_const(starts)) {
        if (start >= 0)
            paired << start;
    }
    if (paired.isEmpty())
        return { text, QList<std::optional<QString>>(enabledRules.size()) }; // the whole text, as it is
    QString preamble;
    for (qsizetype i = 0; i < paired.first(); ++i)
        preamble += lines.at(i) + lf;
    QList<std::optional<QString>> blocks;
    for (qsizetype start : std::as_const(starts)) {
        if (start < 0) {
            blocks << std::nullopt;
            continue;
        }
        const qsizetype at = paired.indexOf(start);
        // A block reaches to the next paired start, not to the next marker line, and the last one
        // takes everything to the end of the text.
        const qsizetype until = at + 1 < paired.size() ? paired.at(at + 1) : lines.size();
        blocks << trimTrailing(lines.mid(start, until - start));
    }
    return { preamble, blocks };
}

QString RuleDocument::trimTrailing(QStringList lines)
{
    // The blank lines between blocks are dropped here because render() puts its own separator
    // between them.
    while (!lines.isEmpty() && isBlank(lines.last()))
        lines.removeLast();
    return lines.join(QLatin1Char('\n'));
}

RuleDocument RuleDocument::adopting(const QString &text)
{
    RuleDocument document;
    const QString trimmed = withLF(text).trimmed();
    if (!trimmed.isEmpty()) {
        // The preamble is written directly behind the metadata comment, hence the leading line
        // feeds. The closing one makes the first block's name line start a line of its own, which
        // split() depends on.
        document.preamble = QStringLiteral("\n\n") + trimmed + lf;
        document.adoptedForeignScript = true;
    }
    document.isDirty = true;
    return document;
}

// In the metadata layout a disabled rule is not written as a block and so needs no extension; in
// the webmail layout disabled rules count as well.
bool RuleDocument::countsForRequirements(const MailRule &rule) const
{
    return rule.enabled || dialect == SieveDialect::roundcube;
}

QSet<QString> RuleDocument::existingRequirements() const
{
    QSet<QString> names;
    if (const auto command = SieveScanner::requireCommand(preamble)) {
        for (const QString &name : command->names) {
            if (!name.trimmed().isEmpty())
                names.insert(name.trimmed());
        }
    }
    return names;
}

QString RuleDocument::requireList() const
{
    QStringList names = requiredNames();
    for (QString &name : names)
        name = RuleSieve::quoted(name);
    return names.join(QStringLiteral(", "));
}

QStringList RuleDocument::requiredNames() const
{
    QSet<QString> names;
    for (const MailRule &rule : rules) {
        if (!countsForRequirements(rule))
            continue;
        names.unite(RuleSieve::requirements(rule.actions));
        // This applies to rules written from their fields. A stored block is written from its own
        // text, so the rule's values do not pass through the quoting.
        if (!blocks.contains(rule.id) && RuleSieve::needsEncodedCharacter(rule))
            names.insert(RuleSieve::encodedCharacter);
    }
    // The names the preamble already requires are merged in, since requiring() replaces its whole
    // require command with this list.
    names.unite(existingRequirements());
    static const QStringList first { QStringLiteral("fileinto"), QStringLiteral("imap4flags"), QStringLiteral("reject"),
        QStringLiteral("vacation"), QStringLiteral("regex") };
    QStringList ordered;
    for (const QString &name : first) {
        // remove() is true when the name was in the set, so this moves the known names out in a
        // fixed order. {envelope, regex, fileinto} becomes fileinto, regex, envelope. Sorting the
        // rest matters because a QSet has no stable order and the same rules should give the same
        // script.
        if (names.remove(name))
            ordered << name;
    }
    QStringList rest(names.begin(), names.end());
    std::sort(rest.begin(), rest.end());
    ordered << rest;
    return ordered;
}

bool RuleDocument::encodedCharactersWereRequired() const
{
    return SieveScanner::requiredExtensions(preamble).contains(RuleSieve::encodedCharacter);
}

bool RuleDocument::encodedCharactersRequired() const
{
    return encodedCharactersWereRequired() || requiredNames().contains(RuleSieve::encodedCharacter);
}

// The case arises when the extension is new to the script, for instance after a rule value with a
// line break was added. If the script read already required it, its "${" sequences were meant to
// be decoded and must not be protected.
QString RuleDocument::keptSieve(const QString &text) const
{
    // Text written while no "${" was decoded would now be decoded by the server.
    if (encodedCharactersRequired() && !encodedCharactersWereRequired())
        return RuleSieve::protectingEncodedCharacters(text);
    return text;
}

QString RuleDocument::requiring(const QString &text) const
{
    const QString list = requireList();
    if (list.isEmpty())
        return text;
    const auto command = SieveScanner::requireCommand(text);
    if (!command)
        return text;
    // Text in front of the command, such as comments, is kept; just the command itself is
    // exchanged.
    return text.left(command->start) + QStringLiteral("require [") + list + QStringLiteral("];")
        + text.mid(command->end);
}

QString RuleDocument::metadataText() const
{
    JSONObject metadata = extraMetadata;
    metadata.insert(QStringLiteral("version"), metadataVersion);
    JSONArray array;
    for (const MailRule &rule : rules) {
        JSONObject object = json(rule);
        // The original object may still hold the text it was read with, which would be stale once
        // the rule is enabled or edited. It is put back from `blocks` for a disabled rule that its
        // fields cannot express.
        object.remove(keptSieveKey);
        if (!rule.enabled && blocks.contains(rule.id) && !rule.isFullyUnderstood())
            object.insert(keptSieveKey, blocks.value(rule.id));
        array << object;
    }
    metadata.insert(QStringLiteral("rules"), array);
    const std::optional<QByteArray> bytes = JSON(metadata).toJSONText();
    if (!bytes)
        return QStringLiteral("{}");
    return strictUtf8(commentSafe(*bytes)).value_or(QStringLiteral("{}"));
}

QString RuleDocument::render() const
{
    if (!isDirty && source)
        return *source;
    if (dialect == SieveDialect::roundcube)
        return renderRoundcube();

    QString script = QString(begin) + lf + metadataText() + lf + QString(end);
    const QString list = requireList();
    if (preamble.isEmpty()) {
        script += list.isEmpty() ? QStringLiteral("\n\n")
                                 : QStringLiteral("\n\nrequire [") + list + QStringLiteral("];\n\n");
    } else if (SieveScanner::requireCommand(preamble)) {
        script += keptSieve(requiring(preamble));
    } else if (!list.isEmpty()) {
        // Sieve wants require in front of other commands, so the new one goes ahead of the
        // preamble.
        script += QStringLiteral("\n\nrequire [") + list + QStringLiteral("];") + keptSieve(preamble);
    } else {
        // With nothing to require, "${" is not decoded and the preamble needs no protection.
        script += preamble;
    }
    // Settled once for the whole script: if one rule needs the extension, "${" in the values of
    // all the others is decoded as well and must be written encoded.
    const bool encoded = encodedCharactersRequired();
    QStringList texts;
    for (const MailRule &rule : rules) {
        if (!rule.enabled)
            continue;
        const auto stored = blocks.constFind(rule.id);
        texts << (stored != blocks.constEnd() ? keptSieve(*stored) : RuleSieve::block(rule, encoded));
    }
    if (!texts.isEmpty())
        script += texts.join(QStringLiteral("\n\n")) + lf;
    return script;
}

void RuleDocument::replace(MailRule rule)
{
    const auto it = std::find_if(rules.begin(), rules.end(), [&](const MailRule &r) { return r.id == rule.id; });
    const auto stored = blocks.constFind(rule.id);
    // Otherwise the stored text is dropped below, and render() writes the block from the new
    // fields.
    if (it != rules.end() && stored != blocks.constEnd() && !rule.isFullyUnderstood()) {
        // Keep the Sieve text the fields cannot express.
        QString text = *stored;
        // Just the webmail layout has to change the text when a rule is switched, since a disabled
        // rule keeps its block there. In the metadata layout render() leaves the block out.
        if (dialect == SieveDialect::roundcube) {
            if (it->enabled != rule.enabled) {
                if (auto toggled = RoundcubeSieve::settingEnabled(text, rule.enabled))
                    text = *toggled;
                else
                    rule.enabled = it->enabled; // a test over several lines cannot be commented out
            }
            text = RoundcubeSieve::withName(text, rule.name);
        } else {
            // Everything from the first line feed on is kept and the name line is exchanged, so "#
            // Rule: Old" over an if command becomes "# Rule: New" over the same one. It must be
            // spelled as split() expects, or the block is not found on the next read.
            const qsizetype firstLF = text.indexOf(QLatin1Char('\n'));
            text = QStringLiteral("# Rule: ") + RuleSieve::commentText(rule.name)
                + (firstLF < 0 ? QString() : text.mid(firstLF));
        }
        blocks.insert(rule.id, text);
    } else {
        blocks.remove(rule.id);
    }
    // Has to come before the rule is moved from, as its id is read here.
    edited.insert(rule.id);
    if (it != rules.end())
        *it = std::move(rule);
    else
        rules << std::move(rule);
    isDirty = true;
}

void RuleDocument::remove(const QString &id)
{
    rules.removeIf([&](const MailRule &r) { return r.id == id; });
    blocks.remove(id);
    edited.remove(id);
    isDirty = true;
}

void RuleDocument::move(const QList<int> &positions, int destination)
{
    QList<int> sorted = positions;
    std::sort(sorted.begin(), sorted.end());
    // A repeated position would take a second rule, the one that slid into the freed place.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QList<MailRule> taken;
    int below = 0;
    // Taking from the highest position down keeps the lower ones valid, and prepending restores
    // the original order.
    for (auto p = sorted.rbegin(); p != sorted.rend(); ++p) {
        if (*p >= 0 && *p < rules.size())
            taken.prepend(rules.takeAt(*p));
    }
    for (int p : sorted) {
        if (p < destination)
            ++below;
    }
    // `destination` counts places in the list before anything was taken, so the taken ones in
    // front of it are subtracted. Moving 1 and 3 of A B C D E to 4 leaves A C E, inserts at 4 - 2
    // = 2 and gives A C B D E.
    const int at = std::clamp(destination - below, 0, int(rules.size()));
    for (qsizetype i = 0; i < taken.size(); ++i)
        rules.insert(at + i, taken.at(i));
    isDirty = true;
}

} // namespace ostrel
