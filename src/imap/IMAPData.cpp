#include "imap/IMAPData.h"

#include "imap/IMAPError.h"

#include <limits>

namespace ostrel {

std::optional<qint64> decimalInteger(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulate negatively so that the most negative value fits.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    if (value == lowest)
        return std::nullopt;
    return -value;
}

namespace {

char16_t unit(QChar c)
{
    return c.unicode();
}

char16_t unit(char c)
{
    return uchar(c);
}

template <typename Digits> std::optional<qint64> byteCount(const Digits &digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    qint64 n = 0;
    for (const auto c : digits) {
        const char16_t u = unit(c);
        if (u < u'0' || u > u'9')
            return std::nullopt;
        const int digit = u - u'0';
        if (n > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        n = n * 10 + digit;
    }
    return n;
}

} // namespace

std::optional<qint64> literalByteCount(QStringView digits)
{
    return byteCount(digits);
}

std::optional<qint64> literalByteCount(QByteArrayView digits)
{
    return byteCount(digits);
}

IMAPError literalTooLarge(QAnyStringView count, qint64 allowed)
{
    // A count of thousands of digits is not worth showing whole.
    QString shown = count.toString();
    if (shown.size() > 40)
        shown = shown.first(40) + QStringLiteral("…");
    return IMAPError::transport(
        QStringLiteral("The server announced %1 bytes of data, more than the %2 allowed.").arg(shown).arg(allowed));
}

IMAPValue IMAPValue::number(qint64 value)
{
    IMAPValue v(Kind::number, QString());
    v.m_number = value;
    return v;
}

IMAPValue IMAPValue::list(QList<IMAPValue> items)
{
    IMAPValue v(Kind::list, QString());
    v.m_items = std::move(items);
    return v;
}

IMAPValue IMAPValue::literal(int index)
{
    IMAPValue v(Kind::literal, QString());
    v.m_number = index;
    return v;
}

std::optional<QString> IMAPValue::text() const
{
    switch (m_kind) {
    case Kind::atom:
    case Kind::string:
        return m_text;
    case Kind::number:
        return QString::number(m_number);
    default:
        return std::nullopt;
    }
}

std::optional<qint64> IMAPValue::integer() const
{
    switch (m_kind) {
    case Kind::number:
        return m_number;
    case Kind::atom:
    case Kind::string:
        return decimalInteger(m_text);
    default:
        return std::nullopt;
    }
}

std::optional<QList<IMAPValue>> IMAPValue::items() const
{
    if (m_kind == Kind::list)
        return m_items;
    return std::nullopt;
}

std::optional<int> IMAPValue::literalIndex() const
{
    if (m_kind == Kind::literal)
        return int(m_number);
    return std::nullopt;
}

bool operator==(const IMAPValue &a, const IMAPValue &b)
{
    if (a.m_kind != b.m_kind)
        return false;
    switch (a.m_kind) {
    case IMAPValue::Kind::atom:
    case IMAPValue::Kind::string:
        return a.m_text == b.m_text;
    case IMAPValue::Kind::number:
    case IMAPValue::Kind::literal:
        return a.m_number == b.m_number;
    case IMAPValue::Kind::list:
        return a.m_items == b.m_items;
    case IMAPValue::Kind::nilValue:
        return true;
    }
    return false;
}

size_t qHash(const IMAPValue &value, size_t seed)
{
    seed = ::qHash(int(value.kind()), seed);
    switch (value.kind()) {
    case IMAPValue::Kind::atom:
    case IMAPValue::Kind::string:
    case IMAPValue::Kind::number:
        return ::qHash(*value.text(), seed);
    case IMAPValue::Kind::literal:
        return ::qHash(*value.literalIndex(), seed);
    case IMAPValue::Kind::list: {
        const QList<IMAPValue> items = *value.items();
        for (const IMAPValue &item : items)
            seed = qHash(item, seed);
        return seed;
    }
    case IMAPValue::Kind::nilValue:
        break;
    }
    return seed;
}

QString describe(const IMAPValue &value)
{
    switch (value.kind()) {
    case IMAPValue::Kind::atom:
        return QStringLiteral("atom ") + *value.text();
    case IMAPValue::Kind::string:
        return QLatin1Char('"') + *value.text() + QLatin1Char('"');
    case IMAPValue::Kind::number:
        return *value.text();
    case IMAPValue::Kind::list: {
        QStringList parts;
        const QList<IMAPValue> items = *value.items();
        for (const IMAPValue &item : items)
            parts << describe(item);
        return QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    case IMAPValue::Kind::literal:
        return QStringLiteral("{literal %1}").arg(*value.literalIndex());
    case IMAPValue::Kind::nilValue:
        return QStringLiteral("NIL");
    }
    return {};
}

IMAPData::IMAPData(const QString &text)
    : m_text(text)
    , m_characters(m_text.constData())
    , m_size(m_text.size())
{
}

QList<IMAPValue> IMAPData::parse(const QString &text)
{
    IMAPData data(text);
    QList<IMAPValue> values;
    while (auto value = data.next())
        values.append(std::move(*value));
    return values;
}

QHash<QString, IMAPValue> IMAPData::pairs(const QList<IMAPValue> &elements)
{
    QHash<QString, IMAPValue> result;
    for (qsizetype i = 0; i + 1 < elements.size(); i += 2) {
        const auto key = elements[i].text();
        if (!key)
            continue;
        result.insert(key->toUpper(), elements[i + 1]);
    }
    return result;
}

void IMAPData::skipSpaces()
{
    while (m_index < m_size && m_characters[m_index] == QLatin1Char(' '))
        ++m_index;
}

std::optional<IMAPValue> IMAPData::next()
{
    while (true) {
        skipSpaces();
        if (m_index >= m_size)
            return std::nullopt;
        const QChar c = m_characters[m_index];
        if (c == QLatin1Char(')')) { // a stray close outside any list
            ++m_index;
            continue;
        }
        if (c == QLatin1Char('('))
            return readList(1);
        if (c == QLatin1Char('"'))
            return readString();
        if (c == QLatin1Char('{'))
            if (auto marker = readLiteralMarker())
                return marker;
        return readAtom();
    }
}

IMAPValue IMAPData::readList(int depth)
{
    if (depth > maximumListDepth)
        throw IMAPError::transport(
            QStringLiteral("The server sent lists nested deeper than %1 levels.").arg(maximumListDepth));
    ++m_index; // "("
    QList<IMAPValue> items;
    while (true) {
        skipSpaces();
        if (m_index >= m_size) // unterminated: the list ends with the text
            break;
        const QChar c = m_characters[m_index];
        if (c == QLatin1Char(')')) {
            ++m_index;
            break;
        }
        if (c == QLatin1Char('('))
            items.append(readList(depth + 1));
        else if (c == QLatin1Char('"'))
            items.append(readString());
        else if (c == QLatin1Char('{')) {
            if (auto marker = readLiteralMarker())
                items.append(std::move(*marker));
            else
                items.append(readAtom());
        } else
            items.append(readAtom());
    }
    return IMAPValue::list(std::move(items));
}

IMAPValue IMAPData::readString()
{
    ++m_index; // opening quote
    QString text;
    qsizetype runStart = m_index;
    while (m_index < m_size) {
        const QChar c = m_characters[m_index];
        if (c == QLatin1Char('"')) {
            text.append(m_characters + runStart, m_index - runStart);
            ++m_index;
            return IMAPValue::string(text);
        }
        if (c == QLatin1Char('\\') && m_index + 1 < m_size) {
            text.append(m_characters + runStart, m_index - runStart);
            text.append(m_characters[m_index + 1]);
            m_index += 2;
            runStart = m_index;
            continue;
        }
        ++m_index; // a backslash at the very end stays in the string
    }
    text.append(m_characters + runStart, m_index - runStart);
    return IMAPValue::string(text);
}

std::optional<IMAPValue> IMAPData::readLiteralMarker()
{
    qsizetype i = m_index + 1;
    const qsizetype digitsStart = i;
    while (i < m_size && m_characters[i].isDigit() && m_characters[i].unicode() < 128)
        ++i;
    if (i == digitsStart)
        return std::nullopt;
    const QStringView digits(m_characters + digitsStart, i - digitsStart);
    if (i < m_size && m_characters[i] == QLatin1Char('+'))
        ++i;
    if (i >= m_size || m_characters[i] != QLatin1Char('}'))
        return std::nullopt;
    // The scanner ends the link on such a count before any text reaches here; a text from elsewhere
    // is refused alike rather than given a marker without a payload.
    if (!literalByteCount(digits))
        throw literalTooLarge(digits, defaultMaxLiteralBytes);
    m_index = i + 1;
    return IMAPValue::literal(m_literalCount++);
}

IMAPValue IMAPData::readAtom()
{
    const qsizetype start = m_index;
    while (m_index < m_size) {
        const QChar c = m_characters[m_index];
        if (c == QLatin1Char(' ') || c == QLatin1Char('(') || c == QLatin1Char(')'))
            break;
        ++m_index;
    }
    const QStringView word(m_characters + start, m_index - start);
    if (word.compare(QLatin1String("NIL"), Qt::CaseInsensitive) == 0)
        return IMAPValue::nilValue();
    if (auto n = decimalInteger(word))
        return IMAPValue::number(*n);
    return IMAPValue::atom(word.toString());
}

} // namespace ostrel
