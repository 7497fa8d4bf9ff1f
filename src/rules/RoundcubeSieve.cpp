/*
 * Translates between Sieve scripts divided into named rule blocks and the RuleDocument the program
 * edits. On the way in, parse cuts the text at the marker lines and rule takes each block apart:
 * locate finds the if command, then test and actions turn its two halves into fields. On the way
 * out, renderRoundcube writes the stored text of a block where there is one and otherwise builds
 * it from the fields. Contents the readers cannot express give null, and rule then falls back to a
 * placeholder action. settingEnabled and withName work on block text directly.
 */
#include "rules/RoundcubeSieve.h"

#include "rules/RuleSieve.h"
#include "rules/SieveScanner.h"

namespace ostrel {

namespace {

const QString tab = QStringLiteral("\t");

QString trimmedLines(const QString &text)
{
    return text.trimmed();
}

// Where the one if command of a block body lies: just after "if", its opening and its closing brace.
struct IfCommand {
    qsizetype testStart = 0;
    qsizetype open = 0;
    qsizetype close = 0;
};

// Skips a "#" comment starting at `p`; the position after its LF, or -1 when no LF ends it.
qsizetype afterComment(const QString &text, qsizetype p)
{
    const qsizetype lf = text.indexOf(QLatin1Char('\n'), p);
    return lf < 0 ? -1 : lf + 1;
}

// Skips a double-quoted string starting at `p`; the position after its closing quote, or -1.
qsizetype afterString(const QString &text, qsizetype p)
{
    for (qsizetype i = p + 1; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\\'))
            ++i;
        else if (text.at(i) == QLatin1Char('"'))
            return i + 1;
    }
    return -1;
}

// Finds the single if command by walking the characters, stepping over strings and comments as
// units so that braces inside them do not count. Null when anything but whitespace and leading
// comments stands beside the command, or when the body ends before the block closes.
std::optional<IfCommand> locate(const QString &body)
{
    qsizetype p = 0;
    while (p < body.size()) {
        if (body.at(p).isSpace()) {
            ++p;
        } else if (body.at(p) == QLatin1Char('#')) {
            p = afterComment(body, p);
            if (p < 0)
                return std::nullopt;
        } else {
            break;
        }
    }
    if (p + 2 >= body.size() || body.at(p) != QLatin1Char('i') || body.at(p + 1) != QLatin1Char('f'))
        return std::nullopt;
    IfCommand command;
    command.testStart = p + 2;
    p = command.testStart;
    while (true) {
        if (p >= body.size())
            return std::nullopt;
        const QChar c = body.at(p);
        if (c == QLatin1Char('"')) {
            p = afterString(body, p);
        } else if (c == QLatin1Char('#')) {
            // The commented-out test of a disabled rule is passed here, up to its line feed, so
            // the opening brace has to stand on a later line.
            p = afterComment(body, p);
        } else if (c == QLatin1Char('{')) {
            break;
        } else {
            ++p;
        }
        if (p < 0)
            return std::nullopt;
    }
    command.open = p;
    // The walk restarts on the opening brace, which takes the depth to 1. In "{ a { b } c }" the
    // inner closing brace brings it from 2 to 1 and the last one to 0, where the scan ends.
    int depth = 0;
    while (true) {
        if (p >= body.size())
            return std::nullopt;
        const QChar c = body.at(p);
        if (c == QLatin1Char('"')) {
            p = afterString(body, p);
        } else if (c == QLatin1Char('#')) {
            p = afterComment(body, p);
        } else {
            if (c == QLatin1Char('{')) {
                ++depth;
            } else if (c == QLatin1Char('}') && --depth == 0) {
                command.close = p;
                break;
            }
            ++p;
        }
        if (p < 0)
            return std::nullopt;
    }
    for (qsizetype i = command.close + 1; i < body.size(); ++i) {
        if (!body.at(i).isSpace())
            return std::nullopt; // an else branch or a second command
    }
    return command;
}

} // namespace

// The halves come out untrimmed and without the braces: the body "if true {keep;}" gives " true "
// and "keep;".
std::optional<std::pair<QString, QString>> RoundcubeSieve::structure(const QString &body)
{
    const auto command = locate(body);
    if (!command)
        return std::nullopt;
    return std::pair { body.mid(command->testStart, command->open - command->testStart),
        body.mid(command->open + 1, command->close - command->open - 1) };
}

// Cuts at the separator only outside quotes, parentheses and square brackets, so the comma in
// ["a", "b"] does not split a key list. Blank pieces are dropped, which lets a final semicolon
// pass: "keep; stop;" gives "keep" and " stop". Null for an unclosed string or for a brace, since
// a nested block has no place in a flat list.
std::optional<QStringList> RoundcubeSieve::splitTopLevel(const QString &text, QChar separator)
{
    QStringList pieces;
    QString current;
    int depth = 0;
    qsizetype p = 0;
    while (p < text.size()) {
        const QChar c = text.at(p);
        if (c == QLatin1Char('#')) {
            const qsizetype lf = text.indexOf(QLatin1Char('\n'), p);
            if (lf < 0)
                break;
            p = lf; // the comment goes, its line feed stays
            continue;
        }
        if (c == QLatin1Char('"')) {
            const qsizetype after = afterString(text, p);
            if (after < 0)
                return std::nullopt;
            current += text.mid(p, after - p);
            p = after;
            continue;
        }
        if (c == QLatin1Char('{') || c == QLatin1Char('}'))
            return std::nullopt;
        if (c == QLatin1Char('(') || c == QLatin1Char('['))
            ++depth;
        else if (c == QLatin1Char(')') || c == QLatin1Char(']'))
            --depth;
        if (c == separator && depth == 0) {
            pieces << current;
            current.clear();
        } else {
            current += c;
        }
        ++p;
    }
    pieces << current;
    QStringList result;
    for (const QString &piece : std::as_const(pieces)) {
        if (!piece.trimmed().isEmpty())
            result << piece;
    }
    return result;
}

// Reads one header test: header :contains "from" ["a", "b"] becomes two conditions on "from".
// Sieve accepts a match on any one key, so the caller has to join several conditions with "any",
// as test does. Null for other tests, for more than one header name, and for a header missing from
// the table.
std::optional<QList<MailRule::Condition>> RoundcubeSieve::simpleTest(const QString &text, bool encodedCharacters)
{
    SieveScanner scanner(text);
    scanner.encodedCharacters = encodedCharacters;
    scanner.skipWhitespace();
    if (scanner.word() != QStringLiteral("header"))
        return std::nullopt;
    scanner.skipWhitespace();
    std::optional<QString> comparator;
    // Tags may come in either order, so the loop runs until no colon follows.
    while (scanner.peek() == QLatin1Char(':')) {
        const auto tag = scanner.word();
        if (!tag)
            return std::nullopt;
        if (*tag == QLatin1String(":contains") || *tag == QLatin1String(":is") || *tag == QLatin1String(":matches")) {
            comparator = tag->mid(1);
        } else if (*tag == QLatin1String(":comparator")) {
            scanner.skipWhitespace();
            if (!scanner.string())
                return std::nullopt;
        } else {
            return std::nullopt;
        }
        scanner.skipWhitespace();
    }
    if (!comparator)
        return std::nullopt;
    const auto names = scanner.stringList();
    if (!names || names->size() != 1)
        return std::nullopt;
    const auto keys = scanner.stringList();
    if (!keys || keys->isEmpty())
        return std::nullopt;
    scanner.skipWhitespace();
    if (!scanner.atEnd())
        return std::nullopt;
    const QString field = names->first().toLower();
    if (!RuleSieve::headers().contains(field))
        return std::nullopt;
    QList<MailRule::Condition> conditions;
    for (const QString &key : *keys)
        conditions << MailRule::Condition(field, *comparator, key);
    return conditions;
}

// Turns the text between "if" and the brace into switch, match type and conditions. The
// switched-off form holds the real test behind a comment sign: "false # true" gives a disabled
// rule without conditions, the same as a bare "false".
std::optional<RoundcubeSieve::Test> RoundcubeSieve::test(const QString &text, bool encodedCharacters)
{
    const QString t = trimmedLines(text);
    Test result;
    result.matchType = QStringLiteral("all");
    if (t == QLatin1String("false")) {
        result.enabled = false;
        return result;
    }
    QString proper = t;
    if (t.startsWith(QLatin1String("false"))) {
        const QString rest = t.mid(5).trimmed();
        if (!rest.startsWith(QLatin1Char('#')))
            return std::nullopt;
        proper = rest.mid(1).trimmed();
        result.enabled = false;
    }
    if (proper == QLatin1String("true"))
        return result;
    const bool allOf = proper.startsWith(QLatin1String("allof"));
    if (allOf || proper.startsWith(QLatin1String("anyof"))) {
        const QString group = proper.mid(5).trimmed();
        if (!group.startsWith(QLatin1Char('(')) || !group.endsWith(QLatin1Char(')')) || group.size() < 2)
            return std::nullopt;
        const auto pieces = splitTopLevel(group.mid(1, group.size() - 2), QLatin1Char(','));
        if (!pieces)
            return std::nullopt;
        for (const QString &piece : *pieces) {
            const auto conditions = simpleTest(piece, encodedCharacters);
            if (!conditions)
                return std::nullopt;
            // A key list means "a or b"; beside a second test in allof that would be "(a or b) and
            // c", which one match type for the whole rule cannot say. The same shape under anyof
            // is refused too.
            if (conditions->size() > 1 && pieces->size() > 1)
                return std::nullopt;
            result.conditions << *conditions;
        }
        if (result.conditions.isEmpty())
            return std::nullopt;
        // One condition per piece keeps the join as written. Fewer pieces than conditions means a
        // lone test with a key list: allof (header :is "from" ["a", "b"]) has 1 piece and 2
        // conditions, so it becomes "any" despite the allof.
        const bool asMany = pieces->size() >= result.conditions.size();
        result.matchType = asMany && allOf ? QStringLiteral("all") : QStringLiteral("any");
        return result;
    }
    const auto conditions = simpleTest(proper, encodedCharacters);
    if (!conditions || conditions->isEmpty())
        return std::nullopt;
    result.conditions = *conditions;
    result.matchType = conditions->size() == 1 ? QStringLiteral("all") : QStringLiteral("any");
    return result;
}

// Reads the block's contents as a flat list of commands and returns the actions in script order,
// with stop reported apart from them. One unknown command, tag or flag makes the whole result
// null, so a rule does not show half of what its block does.
std::optional<std::pair<QList<MailRule::Action>, bool>> RoundcubeSieve::actions(
    const QString &text, bool encodedCharacters)
{
    const auto pieces = splitTopLevel(text, QLatin1Char(';'));
    if (!pieces)
        return std::nullopt;
    QList<MailRule::Action> result;
    bool stop = false;
    for (const QString &piece : *pieces) {
        SieveScanner scanner(piece);
        scanner.encodedCharacters = encodedCharacters;
        scanner.skipWhitespace();
        const auto word = scanner.word();
        if (!word)
            continue;
        if (*word == QLatin1String("fileinto")) {
            scanner.skipWhitespace();
            // Only the :create tag passes; one such as :copy changes what happens to the message,
            // and a plain "move" could not hold that.
            while (scanner.peek() == QLatin1Char(':')) {
                if (scanner.word() != QStringLiteral(":create"))
                    return std::nullopt;
                scanner.skipWhitespace();
            }
            const auto mailbox = scanner.stringList();
            if (!mailbox || mailbox->size() != 1)
                return std::nullopt;
            result << MailRule::Action(QStringLiteral("move"), mailbox->first());
        } else if (*word == QLatin1String("setflag") || *word == QLatin1String("addflag")) {
            const auto flags = scanner.stringList();
            if (!flags)
                return std::nullopt;
            for (const QString &flag : *flags) {
                if (flag == QLatin1String("\\Seen"))
                    result << MailRule::Action(QStringLiteral("mark_read"));
                else if (flag == QLatin1String("\\Flagged"))
                    result << MailRule::Action(QStringLiteral("mark_flagged"));
                else
                    return std::nullopt;
            }
        } else if (*word == QLatin1String("discard")) {
            result << MailRule::Action(QStringLiteral("delete"));
        } else if (*word == QLatin1String("keep")) {
            result << MailRule::Action(QStringLiteral("keep"));
        } else if (*word == QLatin1String("stop")) {
            stop = true;
        } else {
            return std::nullopt;
        }
        // Catches a missing semicolon: "keep stop" arrives as one piece and leaves "stop" unread.
        scanner.skipWhitespace();
        if (!scanner.atEnd())
            return std::nullopt;
    }
    return std::pair { result, stop };
}

// Fails at two levels. Without a marker, a closing bracket or a lone if command the result is
// null, and parse then rejects the whole script. With that frame but unreadable contents, the rule
// keeps its name and switch and gets a single "sieve" action; parse stores the block's text under
// the rule's new id, so rendering works from that text.
std::optional<MailRule> RoundcubeSieve::rule(const QString &block, bool encodedCharacters)
{
    const qsizetype lf = block.indexOf(QLatin1Char('\n'));
    const QString first = lf < 0 ? block : block.left(lf);
    const qsizetype start = first.indexOf(marker);
    if (start < 0)
        return std::nullopt;
    const qsizetype nameStart = start + marker.size();
    // The last bracket counts, so a name that itself holds "]" comes out complete.
    const qsizetype close = first.lastIndexOf(QLatin1Char(']'));
    if (close < nameStart)
        return std::nullopt;
    const auto parts = structure(lf < 0 ? QString() : block.mid(lf + 1));
    if (!parts)
        return std::nullopt;
    MailRule rule;
    rule.name = first.mid(nameStart, close - nameStart);
    const auto tested = test(parts->first, encodedCharacters);
    const auto done = actions(parts->second, encodedCharacters);
    if (tested && done) {
        rule.enabled = tested->enabled;
        rule.matchType = tested->matchType;
        rule.conditions = tested->conditions;
        rule.actions = done->first;
        rule.stopProcessing = done->second;
    } else {
        rule.enabled = !parts->first.trimmed().startsWith(QLatin1String("false"));
        rule.actions = { MailRule::Action(QStringLiteral("sieve")) };
    }
    return rule;
}

// Null when no line starts with the marker, or when one block cannot be framed as a rule. Lines
// ahead of the first marker form the preamble; each later line belongs to the nearest marker above
// it.
std::optional<RuleDocument> RoundcubeSieve::parse(const QString &input)
{
    QString text = input;
    // The scans look for a bare LF. The source kept in the document is this normalised text, not
    // the input.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (!text.startsWith(marker) && !text.contains(QLatin1Char('\n') + QString(marker)))
        return std::nullopt;
    const QStringList lines = text.split(QLatin1Char('\n'));
    QStringList preamble;
    QList<QStringList> blockLines;
    for (const QString &line : lines) {
        if (line.startsWith(marker))
            blockLines << QStringList { line };
        else if (blockLines.isEmpty())
            preamble << line;
        else
            blockLines.last() << line;
    }
    RuleDocument document;
    document.dialect = RuleDocument::SieveDialect::roundcube;
    document.preamble = preamble.join(QLatin1Char('\n'));
    // The require list in the preamble governs the strings of every block, so it is settled before
    // the first one is read.
    const bool encodedCharacters
        = SieveScanner::requiredExtensions(document.preamble).contains(RuleSieve::encodedCharacter);
    for (const QStringList &lines : std::as_const(blockLines)) {
        const QString blockText = RuleDocument::trimTrailing(lines);
        auto rule = RoundcubeSieve::rule(blockText, encodedCharacters);
        if (!rule)
            return std::nullopt;
        document.blocks.insert(rule->id, blockText);
        document.rules << *rule;
    }
    document.source = text;
    return document;
}

// Folds an "any" rule whose conditions, two or more, share field and comparator into one test with
// a key list, the form that test reads back as "any". The junk lists have this shape: senders "a"
// and "b" end up as ["a", "b"] behind "from". Null sends testText on to one test per condition.
std::optional<QString> RoundcubeSieve::stringList(const MailRule &rule, bool encodedCharacters)
{
    if (rule.matchType != QLatin1String("any") || rule.conditions.size() < 2)
        return std::nullopt;
    const QString field = rule.conditions.first().field.toLower();
    const QString comparator = rule.conditions.first().comparator.toLower();
    if (!RuleSieve::headers().contains(field) || !RuleSieve::matches().contains(comparator))
        return std::nullopt;
    QStringList values;
    for (const MailRule::Condition &condition : rule.conditions) {
        if (condition.field.toLower() != field || condition.comparator.toLower() != comparator)
            return std::nullopt;
        values << RuleSieve::quoted(condition.value, encodedCharacters);
    }
    return QStringLiteral("header ") + RuleSieve::matches().value(comparator) + QLatin1Char(' ')
        + RuleSieve::quoted(field) + QStringLiteral(" [") + values.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString RoundcubeSieve::testText(const MailRule &rule, bool encodedCharacters)
{
    // A rule outside the vocabulary, written from its fields, could act on every message.
    if (!rule.isFullyUnderstood())
        return QStringLiteral("false");
    if (rule.conditions.isEmpty())
        return QStringLiteral("true");
    if (const auto list = stringList(rule, encodedCharacters))
        return QStringLiteral("anyof (") + *list + QLatin1Char(')');
    QStringList tests;
    for (const MailRule::Condition &condition : rule.conditions) {
        const QString field = condition.field.toLower();
        const QString comparator = condition.comparator.toLower();
        if (!RuleSieve::headers().contains(field) || !RuleSieve::matches().contains(comparator))
            continue;
        tests << QStringLiteral("header ") + RuleSieve::matches().value(comparator) + QLatin1Char(' ')
                + RuleSieve::quoted(field) + QLatin1Char(' ') + RuleSieve::quoted(condition.value, encodedCharacters);
    }
    if (tests.isEmpty())
        return QStringLiteral("true");
    return (rule.matchType == QLatin1String("any") ? QStringLiteral("anyof") : QStringLiteral("allof"))
        + QStringLiteral(" (") + tests.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString RoundcubeSieve::block(const MailRule &rule, bool encodedCharacters)
{
    QStringList lines;
    lines << QString(marker) + RuleSieve::commentText(rule.name) + QLatin1Char(']');
    // The comment sign runs to the end of its line, which is why the opening brace gets the next
    // line to itself.
    lines << (rule.enabled ? QStringLiteral("if ") : QStringLiteral("if false # ")) + testText(rule, encodedCharacters);
    lines << QStringLiteral("{");
    // Flags are written first whatever their place in the rule, because addflag affects only the
    // fileinto and keep commands that follow it: with move before mark_read in the list, the
    // message is still filed as read.
    for (const MailRule::Action &action : rule.actions) {
        if (const auto flag = RuleSieve::flagName(action.type))
            lines << tab + QStringLiteral("addflag \"") + *flag + QStringLiteral("\";");
    }
    for (const MailRule::Action &action : rule.actions) {
        if (action.type == QLatin1String("move"))
            lines << tab + QStringLiteral("fileinto ")
                    + RuleSieve::quoted(action.value.value_or(QStringLiteral("INBOX")), encodedCharacters)
                    + QLatin1Char(';');
        else if (action.type == QLatin1String("delete"))
            lines << tab + QStringLiteral("discard;");
        else if (action.type == QLatin1String("keep"))
            lines << tab + QStringLiteral("keep;");
    }
    if (rule.stopProcessing)
        lines << tab + QStringLiteral("stop;");
    lines << QStringLiteral("}");
    return lines.join(QLatin1Char('\n'));
}

// Switches a rule by editing its test in the text, so a block the fields cannot express keeps its
// contents. Off turns "if true" into "if false # true", and on reverses it. A one-line test
// already in the wanted state leaves the block unchanged; null means the text cannot be switched
// this way.
std::optional<QString> RoundcubeSieve::settingEnabled(const QString &block, bool enabled)
{
    const qsizetype lf = block.indexOf(QLatin1Char('\n'));
    if (lf < 0)
        return std::nullopt;
    const QString body = block.mid(lf + 1);
    const auto command = locate(body);
    if (!command)
        return std::nullopt;
    const QString test = body.mid(command->testStart, command->open - command->testStart).trimmed();
    // One comment sign covers one line, so a test over several lines would be disabled only in
    // part. The trim above has already removed a line feed before the brace.
    if (test.contains(QLatin1Char('\n')))
        return std::nullopt;
    QString replacement;
    if (enabled) {
        if (!test.startsWith(QLatin1String("false")))
            return block;
        const QString rest = test.mid(5).trimmed();
        // A bare "false" has no saved test and becomes "true", in line with test, which reads it
        // as a rule without conditions.
        if (rest.isEmpty())
            replacement = QStringLiteral("true");
        else if (rest.startsWith(QLatin1Char('#')) && !rest.mid(1).trimmed().isEmpty())
            replacement = rest.mid(1).trimmed();
        else
            return std::nullopt;
        replacement = QLatin1Char(' ') + replacement;
    } else {
        if (test.startsWith(QLatin1String("false")))
            return block;
        replacement = QStringLiteral(" false # ") + test;
    }
    // The brace goes on a line of its own, so a commented test cannot swallow it.
    return block.left(lf + 1) + body.left(command->testStart) + replacement + QLatin1Char('\n')
        + body.mid(command->open);
}

// Replaces the whole marker line and keeps the block from its first line feed on.
QString RoundcubeSieve::withName(const QString &block, const QString &name)
{
    const qsizetype lf = block.indexOf(QLatin1Char('\n'));
    return QString(marker) + RuleSieve::commentText(name) + QLatin1Char(']') + (lf < 0 ? QString() : block.mid(lf));
}

QString RuleDocument::renderRoundcube() const
{
    QString head;
    // A preamble with its own require command goes through requiring; otherwise a new require line
    // is put ahead of it, as Sieve wants require before other commands.
    if (SieveScanner::requireCommand(preamble)) {
        head = keptSieve(requiring(preamble));
    } else {
        const QString list = requireList();
        if (!list.isEmpty())
            head = QStringLiteral("require [") + list + QStringLiteral("];\n");
        const QString trimmed = preamble.trimmed();
        if (!trimmed.isEmpty())
            head += keptSieve(trimmed) + QLatin1Char('\n');
    }
    // The line feed makes the first marker start a line, without which parse would not recognise
    // it.
    if (!head.isEmpty() && !head.endsWith(QLatin1Char('\n')))
        head += QLatin1Char('\n');
    if (rules.isEmpty())
        return head;
    const bool encoded = encodedCharactersRequired();
    QStringList texts;
    for (const MailRule &rule : rules) {
        // Stored text wins over the fields, so a change to a rule's fields reaches the script only
        // once its entry in blocks is updated or removed.
        const auto stored = blocks.constFind(rule.id);
        texts << (stored != blocks.constEnd() ? keptSieve(*stored) : RoundcubeSieve::block(rule, encoded));
    }
    return head + texts.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace ostrel
