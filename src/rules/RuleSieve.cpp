/*
 * Writes a rule's fields as the text of a Sieve block, and adapts Sieve text that already exists
 * to a script in which "${...}" is decoded. Fields and comparators are looked up in tables with
 * lower-case keys, and values go through quoted(), which makes them string literals. Whether
 * "encoded-character" is required is a matter of the whole script, so the caller decides it,
 * passes it in as a flag and writes the require command, using requirements() and
 * needsEncodedCharacter() to find out what is needed.
 */
#include "rules/RuleSieve.h"

#include <algorithm>

namespace ostrel {

namespace {

// "$" as an encoded character: decoded once, it cannot start another sequence (RFC 5228 section 2.4.2.4).
const QString encodedDollar = QStringLiteral("${hex:24}");

// The value of a quoted string (the text between its quotes) with "${" protected, written back with
// only the escapes a quoted string needs; the string's other bytes are kept when it holds no "${".
QString protectQuoted(QStringView raw)
{
    // The escapes are undone before the search, because "$\{" also stands for "${". The raw text
    // $\{x} thus comes out as ${hex:24}{x}.
    QString value;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw.at(i) == QLatin1Char('\\') && i + 1 < raw.size())
            ++i;
        value += raw.at(i);
    }
    if (!value.contains(QLatin1String("${")))
        return raw.toString();
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // The escapes were removed above, so a backslash or quote in the value needs its own
        // again; without it the string could end early.
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        if (c == QLatin1Char('$') && i + 1 < value.size() && value.at(i + 1) == QLatin1Char('{'))
            out += encodedDollar;
        else
            out += c;
    }
    return out;
}

bool isIdentifierCharacter(QChar c)
{
    // The colon is included so that "text:" directly after one, as in ":text:", is not taken for
    // the start of a multi-line string.
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char(':');
}

} // namespace

const QMap<QString, QString> &RuleSieve::headers()
{
    // The keys are lower case, so a field has to be lowered before it is looked up.
    static const QMap<QString, QString> table {
        { QStringLiteral("from"), QStringLiteral("From") },
        { QStringLiteral("to"), QStringLiteral("To") },
        { QStringLiteral("cc"), QStringLiteral("Cc") },
        { QStringLiteral("bcc"), QStringLiteral("Bcc") },
        { QStringLiteral("subject"), QStringLiteral("Subject") },
        { QStringLiteral("sender"), QStringLiteral("Sender") },
        { QStringLiteral("reply-to"), QStringLiteral("Reply-To") },
        { QStringLiteral("list-id"), QStringLiteral("List-Id") },
    };
    return table;
}

const QMap<QString, QString> &RuleSieve::matches()
{
    static const QMap<QString, QString> table {
        { QStringLiteral("contains"), QStringLiteral(":contains") },
        { QStringLiteral("is"), QStringLiteral(":is") },
        { QStringLiteral("matches"), QStringLiteral(":matches") },
    };
    return table;
}

const QSet<QString> &RuleSieve::knownActions()
{
    static const QSet<QString> set { QStringLiteral("move"), QStringLiteral("mark_read"),
        QStringLiteral("mark_flagged"), QStringLiteral("delete"), QStringLiteral("keep") };
    return set;
}

const QStringList &RuleSieve::editableFields()
{
    // A subset of the headers() keys: "bcc", "sender" and "reply-to" are missing here, though
    // block() can write them.
    static const QStringList list { QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("cc"),
        QStringLiteral("subject"), QStringLiteral("list-id") };
    return list;
}

const QStringList &RuleSieve::editableComparators()
{
    static const QStringList list { QStringLiteral("contains"), QStringLiteral("is"), QStringLiteral("matches") };
    return list;
}

QString RuleSieve::fieldLabel(const QString &field)
{
    // An unknown field is shown as it was given, in its original case.
    return headers().value(field.toLower(), field);
}

// A move without a folder is shown with "?", although block() would file it into INBOX. An unknown
// type is shown as it is.
QString RuleSieve::actionLabel(const MailRule::Action &action)
{
    const QString &type = action.type;
    if (type == QLatin1String("move"))
        return QStringLiteral("move to ") + action.value.value_or(QStringLiteral("?"));
    if (type == QLatin1String("mark_read"))
        return QStringLiteral("mark as read");
    if (type == QLatin1String("mark_flagged"))
        return QStringLiteral("flag");
    if (type == QLatin1String("delete"))
        return QStringLiteral("delete");
    if (type == QLatin1String("keep"))
        return QStringLiteral("keep in Inbox");
    return type;
}

// Gives a complete literal including its quotes: a"b becomes "a\"b", and a single backslash
// becomes two.
QString RuleSieve::quoted(const QString &text, bool encodedCharacters)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case u'$':
            // Without the extension the server takes "${" literally, so encoding it would change
            // the value. A "$" that no "{" follows, as in "$5", is left alone in both cases.
            if (encodedCharacters && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('{'))
                out += encodedDollar;
            else
                out += c;
            break;
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'"':
            out += QStringLiteral("\\\"");
            break;
        // A bare line break is not allowed in a quoted string, and a CRLF would let the value start a
        // line of its own ("# Rule: ..." is what the reader splits on). RFC 5228 section 2.4.2.4.
        case u'\r':
            // Written this way even when `encodedCharacters` is false, so the script must require
            // the extension. needsEncodedCharacter() finds the values this concerns.
            out += QStringLiteral("${hex:0D}");
            break;
        case u'\n':
            out += QStringLiteral("${hex:0A}");
            break;
        case u'\0':
            break; // a NUL can be neither written nor matched
        default:
            out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString RuleSieve::protectingEncodedCharacters(const QString &script)
{
    QString out;
    out.reserve(script.size());
    qsizetype p = 0;
    const qsizetype size = script.size();
    while (p < size) {
        const QChar c = script.at(p);
        if (c == QLatin1Char('#')) {
            // The line feed itself is left to the last branch, which copies it.
            const qsizetype lf = script.indexOf(QLatin1Char('\n'), p);
            const qsizetype after = lf < 0 ? size : lf;
            out += QStringView(script).mid(p, after - p);
            p = after;
        } else if (c == QLatin1Char('/') && p + 1 < size && script.at(p + 1) == QLatin1Char('*')) {
            // A comment that is not closed runs to the end of the script and is copied whole.
            const qsizetype close = script.indexOf(QLatin1String("*/"), p + 2);
            const qsizetype after = close < 0 ? size : close + 2;
            out += QStringView(script).mid(p, after - p);
            p = after;
        } else if (c == QLatin1Char('"')) {
            qsizetype q = p + 1;
            // A backslash skips the character after it, so \" does not close the string. If the
            // script ends in a backslash, `q` goes one past the end, which the min below brings
            // back.
            while (q < size && script.at(q) != QLatin1Char('"'))
                q += script.at(q) == QLatin1Char('\\') ? 2 : 1;
            const qsizetype close = std::min(q, size);
            out += QLatin1Char('"') + protectQuoted(QStringView(script).mid(p + 1, close - p - 1));
            // A string left open stays open; no closing quote is invented.
            if (close < size)
                out += QLatin1Char('"');
            p = close + 1;
        } else if ((p == 0 || !isIdentifierCharacter(script.at(p - 1)))
            && QStringView(script).mid(p, 5).compare(QLatin1String("text:"), Qt::CaseInsensitive) == 0) {
            // A multi-line string: its lines up to one made of a single "." (RFC 5228 section 2.4.2).
            const qsizetype firstLF = script.indexOf(QLatin1Char('\n'), p);
            qsizetype end = firstLF < 0 ? size : firstLF + 1;
            while (end < size) {
                const qsizetype lf = script.indexOf(QLatin1Char('\n'), end);
                const QStringView line = QStringView(script).mid(end, (lf < 0 ? size : lf) - end);
                // The walk stops in front of the "." line, which the ordinary branch then copies.
                if (line == QLatin1String(".") || line == QLatin1String(".\r"))
                    break;
                end = lf < 0 ? size : lf + 1;
            }
            // Backslashes are not escapes in a multi-line string, so a plain replacement is
            // enough: "${x}" becomes "${hex:24}{x}".
            out += QStringView(script)
                       .mid(p, std::min(end, size) - p)
                       .toString()
                       .replace(QLatin1String("${"), encodedDollar + QLatin1Char('{'));
            p = std::min(end, size);
        } else {
            out += c;
            ++p;
        }
    }
    return out;
}

bool RuleSieve::needsEncodedCharacter(const QString &text)
{
    // A "${" is no reason to require the extension, since it already stands for itself in a script
    // without it.
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

bool RuleSieve::needsEncodedCharacter(const MailRule &rule)
{
    if (!rule.isFullyUnderstood())
        return false; // written as a rule that never matches: no strings
    // Condition values and move targets are the texts from the rule that block() puts into
    // strings, so these are the ones to check. The name goes into a comment and has its line
    // breaks replaced instead.
    for (const MailRule::Condition &condition : rule.conditions) {
        if (needsEncodedCharacter(condition.value))
            return true;
    }
    for (const MailRule::Action &action : rule.actions) {
        if (action.type == QLatin1String("move") && action.value && needsEncodedCharacter(*action.value))
            return true;
    }
    return false;
}

// Keeps a name on one line, as a line break would let the rest of it run as Sieve code. Characters
// are replaced one for one, so a CRLF gives two spaces. RuleDocument::split() finds blocks by this
// same text, so a change here also changes which stored blocks are recognised.
QString RuleSieve::commentText(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0))
            c = QLatin1Char(' ');
    }
    return out;
}

// The result holds two backslashes because block() puts it between quotes without further
// escaping; Sieve then reads \Seen. None also tells requirements() that the action sets no flag.
std::optional<QString> RuleSieve::flagName(const QString &actionType)
{
    if (actionType == QLatin1String("mark_read"))
        return QStringLiteral("\\\\Seen");
    if (actionType == QLatin1String("mark_flagged"))
        return QStringLiteral("\\\\Flagged");
    return std::nullopt;
}

std::optional<QString> RuleSieve::stringList(const MailRule &rule, bool encodedCharacters)
{
    // A header test with a list of values is true when one of them matches, which equals anyof but
    // not allof. Five "from contains" conditions become header :contains "From" ["a", "b", ...],
    // while four are left to the anyof form.
    if (rule.matchType != QLatin1String("any") || rule.conditions.size() < 5)
        return std::nullopt;
    const QString field = rule.conditions.first().field.toLower();
    const QString comparator = rule.conditions.first().comparator.toLower();
    if (!headers().contains(field) || !matches().contains(comparator))
        return std::nullopt;
    QStringList values;
    for (const MailRule::Condition &condition : rule.conditions) {
        // Compared in lower case, so "From" and "from" can share a list. One differing condition
        // rules the list out.
        if (condition.field.toLower() != field || condition.comparator.toLower() != comparator)
            return std::nullopt;
        values << quoted(condition.value, encodedCharacters);
    }
    return QStringLiteral("header ") + matches().value(comparator) + QLatin1Char(' ') + quoted(headers().value(field))
        + QStringLiteral(" [") + values.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString RuleSieve::block(const MailRule &rule, bool encodedCharacters)
{
    QStringList lines;
    lines << QStringLiteral("# Rule: ") + commentText(rule.name);
    if (!rule.isFullyUnderstood()) {
        // Written from its fields, a rule with tests or actions outside the vocabulary would lose them and
        // could act on every message; it is written as a rule that never matches instead.
        lines << QStringLiteral("if false {");
    } else {
        QStringList tests;
        for (const MailRule::Condition &condition : rule.conditions) {
            const QString field = condition.field.toLower();
            const QString comparator = condition.comparator.toLower();
            // QMap::value() gives an empty string for a key the table lacks, which would leave a
            // broken test; this branch is reached just by rules that passed isFullyUnderstood().
            tests << QStringLiteral("header ") + matches().value(comparator) + QLatin1Char(' ')
                    + quoted(headers().value(field)) + QLatin1Char(' ') + quoted(condition.value, encodedCharacters);
        }
        // A rule without conditions applies to all messages. Empty parentheses after allof would
        // not be valid Sieve.
        if (tests.isEmpty()) {
            lines << QStringLiteral("if true {");
        } else if (tests.size() == 1) {
            lines << QStringLiteral("if ") + tests.first() + QStringLiteral(" {");
        } else if (const auto list = stringList(rule, encodedCharacters)) {
            lines << QStringLiteral("if ") + *list + QStringLiteral(" {");
        } else {
            // Any match type other than "any" is written as allof, the narrower of the two.
            lines << QStringLiteral("if ")
                    + (rule.matchType == QLatin1String("any") ? QStringLiteral("anyof") : QStringLiteral("allof"))
                    + QStringLiteral(" (") + tests.join(QStringLiteral(", ")) + QStringLiteral(") {");
        }
    }
    // Flags first: a flag added after fileinto is not stored with the filed message.
    for (const MailRule::Action &action : rule.actions) {
        if (const auto flag = flagName(action.type))
            lines << QStringLiteral("    addflag \"") + *flag + QStringLiteral("\";");
    }
    // These actions keep the order they have in the rule; a move without a folder goes to INBOX.
    for (const MailRule::Action &action : rule.actions) {
        if (action.type == QLatin1String("move"))
            lines << QStringLiteral("    fileinto ")
                    + quoted(action.value.value_or(QStringLiteral("INBOX")), encodedCharacters) + QLatin1Char(';');
        else if (action.type == QLatin1String("delete"))
            lines << QStringLiteral("    discard;");
        else if (action.type == QLatin1String("keep"))
            lines << QStringLiteral("    keep;");
    }
    // Inside the braces, so later rules are skipped just for messages this one matched.
    if (rule.stopProcessing)
        lines << QStringLiteral("    stop;");
    lines << QStringLiteral("}");
    return lines.join(QLatin1Char('\n'));
}

// discard and keep belong to base Sieve, so "delete" and "keep" add nothing, and neither does an
// unknown type.
QSet<QString> RuleSieve::requirements(const QList<MailRule::Action> &actions)
{
    QSet<QString> names;
    for (const MailRule::Action &action : actions) {
        if (action.type == QLatin1String("move"))
            names.insert(QStringLiteral("fileinto"));
        else if (flagName(action.type))
            names.insert(QStringLiteral("imap4flags"));
    }
    return names;
}

} // namespace ostrel
