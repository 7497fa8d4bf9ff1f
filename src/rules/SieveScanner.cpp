/*
 * Reads Sieve source from left to right through one shared cursor, `position`, and turns it into
 * words, string values, lists and leading require commands. The small readers each start where the
 * last one stopped, so they have to run in the order the grammar expects. readRequire() chains
 * them behind a comment skipper, and both static require functions rest on it. When
 * `encodedCharacters` is set, a string has its backslash escapes undone first and its "${"
 * sequences decoded after that. A failed read can leave the cursor part of the way through a
 * construct, so the code here gives up at the first empty result.
 */
#include "rules/SieveScanner.h"

#include "core/StrictUtf8.h"

namespace ostrel {

namespace {

// Skips white space, "#" comments and bracket comments; false when a comment is not closed.
bool skipComments(SieveScanner &scanner)
{
    const QString &text = scanner.characters;
    while (true) {
        scanner.skipWhitespace();
        if (scanner.peek() == QLatin1Char('#')) {
            const qsizetype lf = text.indexOf(QLatin1Char('\n'), scanner.position);
            // A "#" comment without a line feed runs to the end of the text, so no command can
            // follow it.
            if (lf < 0)
                return false;
            scanner.position = lf + 1;
        } else if (QStringView(text).mid(scanner.position, 2) == QLatin1String("/*")) {
            const qsizetype close = text.indexOf(QLatin1String("*/"), scanner.position + 2);
            if (close < 0)
                return false;
            scanner.position = close + 2;
        } else {
            return true;
        }
    }
}

// The require command at the scanner's position, after comments.
std::optional<SieveScanner::Command> readRequire(SieveScanner &scanner)
{
    if (!skipComments(scanner))
        return std::nullopt;
    SieveScanner::Command command;
    // Taken after the comments, so the range from start to end covers the command alone.
    command.start = scanner.position;
    const auto name = scanner.word();
    // Identifiers are case-insensitive (RFC 5228 section 2.3).
    if (!name || name->compare(QLatin1String("require"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const auto names = scanner.stringList();
    if (!names)
        return std::nullopt;
    scanner.skipWhitespace();
    if (scanner.peek() != QLatin1Char(';'))
        return std::nullopt;
    command.end = scanner.position + 1;
    command.names = *names;
    // Leaves the scanner just past the ";", which lets requiredExtensions() call again for the
    // next command.
    scanner.position = command.end;
    return command;
}

bool isEncodingBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// The -1 for any other character is what ends a run of digits in decodingEncodedCharacters().
int hexDigit(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        return c.unicode() - 'a' + 10;
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        return c.unicode() - 'A' + 10;
    return -1;
}

// Expects a value that is neither a surrogate nor above 0x10FFFF; the caller rules both out first.
void appendUtf8(QByteArray &out, char32_t u)
{
    const QString text = QString::fromUcs4(&u, 1);
    out += text.toUtf8();
}

} // namespace

void SieveScanner::skipWhitespace()
{
    while (!atEnd() && characters.at(position).isSpace())
        ++position;
}

std::optional<QString> SieveScanner::word()
{
    const qsizetype start = position;
    if (peek() == QLatin1Char(':'))
        ++position;
    while (!atEnd()) {
        const QChar c = characters.at(position);
        // A letter outside the basic plane takes two code units, so the pair is judged as one
        // character and passed in one step of 2.
        if (c.isHighSurrogate() && position + 1 < characters.size()) {
            const char32_t u = QChar::surrogateToUcs4(c, characters.at(position + 1));
            if (QChar::isLetterOrNumber(u)) {
                position += 2;
                continue;
            }
            break;
        }
        if (!c.isLetterOrNumber() && c != QLatin1Char('_'))
            break;
        ++position;
    }
    const QString text = characters.mid(start, position - start);
    if (text.isEmpty() || text == QLatin1String(":"))
        return std::nullopt;
    return text;
}

std::optional<QString> SieveScanner::string()
{
    if (peek() != QLatin1Char('"'))
        return std::nullopt;
    // A local index runs ahead and `position` moves only on success, so a failed read leaves the
    // scanner at the opening quote.
    qsizetype p = position + 1;
    QString value;
    while (p < characters.size()) {
        const QChar c = characters.at(p);
        if (c == QLatin1Char('\\')) {
            if (p + 1 >= characters.size())
                return std::nullopt;
            // The character after a backslash is taken as it stands: \" gives a quote, and \n
            // gives the letter n, not a line break.
            value += characters.at(p + 1);
            p += 2;
            continue;
        }
        if (c == QLatin1Char('"')) {
            if (encodedCharacters) {
                auto decoded = decodingEncodedCharacters(value);
                if (!decoded)
                    return std::nullopt;
                value = std::move(*decoded);
            }
            position = p + 1;
            return value;
        }
        value += c;
        ++p;
    }
    return std::nullopt;
}

std::optional<QStringList> SieveScanner::stringList()
{
    skipWhitespace();
    if (peek() == QLatin1Char('"')) {
        auto one = string();
        if (!one)
            return std::nullopt;
        return QStringList { *one };
    }
    if (peek() != QLatin1Char('['))
        return std::nullopt;
    ++position;
    QStringList list;
    while (true) {
        skipWhitespace();
        if (atEnd())
            return std::nullopt;
        if (peek() == QLatin1Char(']')) {
            ++position;
            return list;
        }
        // Commas are skipped, not counted: ["a",,"b"] gives two items, and [] gives an empty list.
        if (peek() == QLatin1Char(',')) {
            ++position;
            continue;
        }
        auto item = string();
        if (!item)
            return std::nullopt;
        list << *item;
    }
}

std::optional<SieveScanner::Command> SieveScanner::requireCommand(const QString &text)
{
    SieveScanner scanner(text);
    return readRequire(scanner);
}

QStringList SieveScanner::requiredExtensions(const QString &text)
{
    // A require command may only follow other require commands (RFC 5228 section 3.2).
    SieveScanner scanner(text);
    QStringList names;
    // Each success moves the scanner forward, so the loop ends at the first thing that is not a
    // complete require command. A name required twice is listed twice.
    while (const auto command = readRequire(scanner))
        names << command->names;
    return names;
}

std::optional<QString> SieveScanner::decodingEncodedCharacters(const QString &value)
{
    const QLatin1StringView opening("${");
    if (!value.contains(opening))
        return value;
    // Octets are gathered for the whole value and checked once at the end, because a character may
    // be spread over sequences: "${hex:c3}${hex:a9}" gives the bytes C3 A9, which are valid UTF-8
    // only together.
    QByteArray utf8;
    qsizetype copied = 0;
    qsizetype p = 0;
    while ((p = value.indexOf(opening, p)) >= 0) {
        qsizetype q = p + 2;
        const QStringView rest = QStringView(value).mid(q);
        bool hex = false;
        if (rest.startsWith(QLatin1String("hex:"), Qt::CaseInsensitive)) {
            hex = true;
            q += 4;
        } else if (rest.startsWith(QLatin1String("unicode:"), Qt::CaseInsensitive)) {
            q += 8;
        } else {
            p += 2;
            continue;
        }
        // *blank value *(1*blank value) *blank "}"; hex values are one or two digits.
        QByteArray octets;
        bool wellFormed = true;
        bool any = false;
        while (true) {
            const qsizetype before = q;
            while (q < value.size() && isEncodingBlank(value.at(q)))
                ++q;
            if (q >= value.size()) {
                wellFormed = false;
                break;
            }
            if (value.at(q) == QLatin1Char('}'))
                break;
            if (any && q == before) {
                wellFormed = false;
                break;
            }
            const qsizetype start = q;
            char32_t number = 0;
            bool tooLarge = false;
            for (; q < value.size() && hexDigit(value.at(q)) >= 0; ++q) {
                number = number * 16 + char32_t(hexDigit(value.at(q)));
                // Pinning the number just above the limit keeps a long run of digits from wrapping
                // round 32 bits into a valid value; `tooLarge` stays set for the check below.
                if (number > 0x10FFFF) {
                    tooLarge = true;
                    number = 0x110000;
                }
            }
            if (q == start || (hex && q - start > 2)) {
                wellFormed = false;
                break;
            }
            if (hex) {
                octets.append(char(number));
            } else {
                if (tooLarge || (number >= 0xD800 && number <= 0xDFFF))
                    return std::nullopt; // an error in the script, not plain text
                appendUtf8(octets, number);
            }
            any = true;
        }
        if (!wellFormed || !any) {
            // `copied` is left behind, so this sequence goes out later as plain text. The search
            // resumes right after its "${", so in "${hex:${hex:40}" the inner sequence is still
            // decoded and the result is "${hex:@".
            p += 2;
            continue;
        }
        // For "a${hex:24 7b}b", `p` is 1: "a" is added, then the octets 24 7B, and `copied`
        // becomes 13, the last "b". The result "a${b" is not decoded again, since the search runs
        // over `value` and not over the output.
        utf8 += QStringView(value).mid(copied, p - copied).toUtf8();
        utf8 += octets;
        copied = q + 1;
        p = copied;
    }
    utf8 += QStringView(value).mid(copied).toUtf8();
    return strictUtf8(utf8);
}

} // namespace ostrel
