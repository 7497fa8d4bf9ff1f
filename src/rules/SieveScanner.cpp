#include "rules/SieveScanner.h"

namespace ostrel {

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
    qsizetype p = position + 1;
    QString value;
    while (p < characters.size()) {
        const QChar c = characters.at(p);
        if (c == QLatin1Char('\\')) {
            if (p + 1 >= characters.size())
                return std::nullopt;
            value += characters.at(p + 1);
            p += 2;
            continue;
        }
        if (c == QLatin1Char('"')) {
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
    while (true) {
        scanner.skipWhitespace();
        if (scanner.peek() == QLatin1Char('#')) {
            const qsizetype lf = text.indexOf(QLatin1Char('\n'), scanner.position);
            if (lf < 0)
                return std::nullopt;
            scanner.position = lf + 1;
        } else if (text.mid(scanner.position, 2) == QLatin1String("/*")) {
            const qsizetype close = text.indexOf(QLatin1String("*/"), scanner.position + 2);
            if (close < 0)
                return std::nullopt;
            scanner.position = close + 2;
        } else {
            break;
        }
    }
    Command command;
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
    return command;
}

} // namespace ostrel
