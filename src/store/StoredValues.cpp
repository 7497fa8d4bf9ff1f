#include "store/StoredValues.h"

#include <cmath>
#include <numeric>

namespace ostrel {

SQLValue dateValue(const std::optional<QDateTime> &date)
{
    return date && date->isValid() ? SQLValue::real(double(date->toMSecsSinceEpoch()) / 1000.0) : SQLValue::null();
}

QDateTime dateFromSeconds(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

// A keyword or mailbox set as a JSON object with the Booleans as the map holds them; NULL when absent.
std::optional<QByteArray> setText(const std::optional<JMAPSet> &set)
{
    if (!set)
        return std::nullopt;
    QList<JSONObject::Member> members;
    members.reserve(set->size());
    for (auto it = set->cbegin(); it != set->cend(); ++it)
        members.emplaceBack(it.key(), JSON(it.value()));
    return JSON(JSONObject::fromMembers(std::move(members))).toJSONText().value_or(QByteArrayLiteral("null"));
}

// The To list as a JSON array; the literal null when absent; NULL when it cannot be written.
std::optional<QByteArray> addressListText(const std::optional<QList<EmailAddress>> &to)
{
    if (!to)
        return QByteArrayLiteral("null");
    try {
        return toJSON(*to).toJSONText().value_or(QByteArrayLiteral("null"));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The Boolean members of a stored JSON object; none when the value is not an object.
std::optional<JMAPSet> booleanMembers(const JSON &json)
{
    if (json.type() != JSON::Type::Object)
        return std::nullopt;
    JMAPSet set;
    for (const JSONObject::Member &member : json.toObject()) {
        if (member.second.type() == JSON::Type::Bool)
            set.insert(member.first, member.second.toBool());
    }
    return set;
}

// A keyword or mailbox set in the compact form this store writes ({"name":true,...}, names without
// escapes), read without building JSON values; none for any other text, which the JSON reader then
// reads. The result is the one booleanMembers() gives for the same text.
std::optional<JMAPSet> compactBooleanObject(QByteArrayView text)
{
    if (text.size() < 2 || text.front() != '{' || text.back() != '}')
        return std::nullopt;
    JMAPSet set;
    qsizetype i = 1;
    const qsizetype end = text.size() - 1;
    while (i < end) {
        if (text[i] != '"')
            return std::nullopt;
        const qsizetype nameStart = ++i;
        while (i < end && text[i] != '"') {
            if (text[i] == '\\' || uchar(text[i]) < 0x20)
                return std::nullopt;
            ++i;
        }
        if (i >= end || i + 1 >= end || text[i + 1] != ':')
            return std::nullopt;
        const QByteArrayView name = text.sliced(nameStart, i - nameStart);
        i += 2;
        bool value;
        if (text.sliced(i).startsWith("true")) {
            value = true;
            i += 4;
        } else if (text.sliced(i).startsWith("false")) {
            value = false;
            i += 5;
        } else {
            return std::nullopt;
        }
        if (i < end) {
            if (text[i] != ',' || i + 1 == end)
                return std::nullopt;
            ++i;
        }
        const QString key = QString::fromUtf8(name);
        // Ill-formed UTF-8 is the JSON reader's to judge.
        if (key.contains(QChar::ReplacementCharacter))
            return std::nullopt;
        set.insert(key, value);
    }
    return set;
}

namespace {

// A text in a compact form at `i` (a double-quoted run without escapes or control characters), read
// into `out` and stepped over; false for anything else, including ill-formed UTF-8, which the JSON
// reader is left to judge.
bool plainString(QByteArrayView text, qsizetype &i, qsizetype end, QString &out)
{
    if (i >= end || text[i] != '"')
        return false;
    const qsizetype start = ++i;
    while (i < end && text[i] != '"') {
        if (text[i] == '\\' || uchar(text[i]) < 0x20)
            return false;
        ++i;
    }
    if (i >= end)
        return false;
    out = QString::fromUtf8(text.sliced(start, i - start));
    ++i;
    return !out.contains(QChar::ReplacementCharacter);
}

bool skipLiteral(QByteArrayView text, qsizetype &i, QByteArrayView literal)
{
    if (!text.sliced(i).startsWith(literal))
        return false;
    i += literal.size();
    return true;
}

} // namespace

// A To list in the compact form this store writes ([{"email":"…","name":"…"},…], each name optional,
// texts without escapes), read without building JSON values; none for any other text, which the JSON
// reader then reads. The result is the one fromJSON<QList<EmailAddress>>() gives for the same text.
std::optional<QList<EmailAddress>> compactAddressList(QByteArrayView text)
{
    if (text.size() < 2 || text.front() != '[' || text.back() != ']')
        return std::nullopt;
    QList<EmailAddress> addresses;
    qsizetype i = 1;
    const qsizetype end = text.size() - 1;
    while (i < end) {
        EmailAddress &address = addresses.emplaceBack();
        if (!skipLiteral(text, i, R"({"email":)") || !plainString(text, i, end, address.email))
            return std::nullopt;
        if (i < end && text[i] == ',') {
            QString name;
            if (!skipLiteral(text, i, R"(,"name":)") || !plainString(text, i, end, name))
                return std::nullopt;
            address.name = std::move(name);
        }
        if (i >= end || text[i] != '}')
            return std::nullopt;
        ++i;
        if (i < end) {
            if (text[i] != ',' || i + 1 == end)
                return std::nullopt;
            ++i;
        }
    }
    return addresses;
}

namespace {

// Whether a stored text can be joined with others, comma-separated inside one array, without running
// into its neighbours: something outside white space, no comma outside strings and brackets, brackets
// that never close more than they opened and end balanced, strings closed. A text that passes reads in
// the array exactly as it reads alone (or the whole array fails to read).
bool joinable(QByteArrayView text)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    bool content = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            ++depth;
            break;
        case ']':
        case '}':
            if (--depth < 0)
                return false;
            break;
        case ',':
            if (depth == 0)
                return false;
            break;
        case ' ':
        case '\t':
        case '\n':
        case '\r':
            continue;
        default:
            break;
        }
        content = true;
    }
    return content && depth == 0 && !inString;
}

} // namespace

// Stored JSON texts read as JSON::fromJSONText reads each alone, but with one parse for all of them
// where it can: every parse has a fixed cost, which a page of list rows would pay three times a row.
QList<JSON> readStoredTexts(const QList<const QByteArray *> &texts)
{
    QList<JSON> values(texts.size());
    QList<qsizetype> joinedAt;
    QByteArray joined;
    joined.reserve(2
        + std::accumulate(texts.cbegin(), texts.cend(), qsizetype(0),
            [](qsizetype sum, const QByteArray *text) { return sum + text->size() + 1; }));
    joined += '[';
    QList<qsizetype> alone;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (!joinable(*texts[i])) {
            alone.append(i);
            continue;
        }
        if (!joinedAt.isEmpty())
            joined += ',';
        joined += *texts[i];
        joinedAt.append(i);
    }
    joined += ']';
    if (!joinedAt.isEmpty()) {
        const JSON all = JSON::fromJSONText(joined);
        if (all.type() == JSON::Type::Array && all.toArray().size() == joinedAt.size()) {
            for (qsizetype k = 0; k < joinedAt.size(); ++k)
                values[joinedAt[k]] = all.toArray().at(k);
        } else {
            alone.append(joinedAt);
        }
    }
    for (const qsizetype i : std::as_const(alone))
        values[i] = JSON::fromJSONText(*texts[i]);
    return values;
}

// Addresses without names from a recipients text: pieces between commas, empty pieces dropped, each
// trimmed of spaces and tabs (a blank piece gives an empty address).
QList<EmailAddress> splitRecipients(const QString &text)
{
    QList<EmailAddress> addresses;
    for (const QStringView piece : QStringView(text).split(u',')) {
        if (piece.isEmpty())
            continue;
        qsizetype start = 0;
        qsizetype end = piece.size();
        while (start < end && (piece[start] == u' ' || piece[start] == u'\t'))
            ++start;
        while (end > start && (piece[end - 1] == u' ' || piece[end - 1] == u'\t'))
            --end;
        addresses.append(EmailAddress { std::nullopt, piece.mid(start, end - start).toString() });
    }
    return addresses;
}

} // namespace ostrel
