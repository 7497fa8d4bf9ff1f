#include "core/JSON.h"

#include "core/DecodingError.h"

#include <QtCore/QHashFunctions>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <simdjson.h>
#include <string>

namespace ostrel {

// ---------------------------------------------------------------------------------------------------
// JSONObject

namespace {

// Member order: UTF-16 code units, the order QString's own comparison uses.
int compareName(QStringView a, QStringView b) noexcept
{
    return a.compare(b, Qt::CaseSensitive);
}

template <typename View> int compareName(QStringView a, View b) noexcept
{
    // Latin-1 (and plain ASCII) characters are their own UTF-16 code units, so the order agrees.
    return a.compare(b, Qt::CaseSensitive);
}

bool isAscii(const char *data, qsizetype size) noexcept
{
    for (qsizetype i = 0; i < size; ++i) {
        if (uchar(data[i]) >= 0x80)
            return false;
    }
    return true;
}

} // namespace

JSONObject::JSONObject(std::initializer_list<Member> members)
    : m_members(members)
{
    sortAndDeduplicate();
}

JSONObject JSONObject::fromMembers(QList<Member> members)
{
    JSONObject object;
    object.m_members = std::move(members);
    object.sortAndDeduplicate();
    return object;
}

void JSONObject::sortAndDeduplicate()
{
    const qsizetype n = m_members.size();
    if (n < 2)
        return;
    Member *data = m_members.data();
    bool sorted = true;
    for (qsizetype i = 1; i < n; ++i) {
        if (compareName(data[i - 1].first, data[i].first) >= 0) {
            sorted = false;
            break;
        }
    }
    if (sorted)
        return;
    // Stable, so that among equal names the last one given stays last and wins below.
    auto less = [](const Member &a, const Member &b) { return compareName(a.first, b.first) < 0; };
    if (n <= 24) {
        for (qsizetype i = 1; i < n; ++i) {
            if (!less(data[i], data[i - 1]))
                continue;
            Member moving = std::move(data[i]);
            qsizetype j = i;
            do {
                data[j] = std::move(data[j - 1]);
                --j;
            } while (j > 0 && less(moving, data[j - 1]));
            data[j] = std::move(moving);
        }
    } else {
        std::stable_sort(data, data + n, less);
    }
    qsizetype out = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (i + 1 < n && data[i].first == data[i + 1].first)
            continue; // a later member of the same name follows and wins
        if (out != i)
            data[out] = std::move(data[i]);
        ++out;
    }
    if (out != n)
        m_members.resize(out);
}

qsizetype JSONObject::lowerBound(QAnyStringView name, bool &found) const
{
    auto search = [this, &found](auto view) -> qsizetype {
        qsizetype low = 0;
        qsizetype high = m_members.size();
        while (low < high) {
            const qsizetype mid = (low + high) / 2;
            const int c = compareName(QStringView(m_members.at(mid).first), view);
            if (c < 0) {
                low = mid + 1;
            } else if (c > 0) {
                high = mid;
            } else {
                found = true;
                return mid;
            }
        }
        found = false;
        return low;
    };
    return name.visit([&search](auto view) -> qsizetype {
        using View = decltype(view);
        if constexpr (std::is_same_v<View, QStringView> || std::is_same_v<View, QLatin1StringView>) {
            return search(view);
        } else {
            if (isAscii(view.data(), view.size()))
                return search(QLatin1StringView(view.data(), view.size()));
            const QString converted = view.toString();
            return search(QStringView(converted));
        }
    });
}

const JSON *JSONObject::find(QAnyStringView name) const
{
    bool found = false;
    const qsizetype index = lowerBound(name, found);
    return found ? &m_members.at(index).second : nullptr;
}

std::optional<JSON> JSONObject::value(QAnyStringView name) const
{
    if (const JSON *v = find(name))
        return *v;
    return std::nullopt;
}

void JSONObject::insert(const QString &name, JSON value)
{
    bool found = false;
    const qsizetype index = lowerBound(name, found);
    if (found)
        m_members[index].second = std::move(value);
    else
        m_members.insert(index, Member(name, std::move(value)));
}

bool JSONObject::remove(QAnyStringView name)
{
    bool found = false;
    const qsizetype index = lowerBound(name, found);
    if (found)
        m_members.removeAt(index);
    return found;
}

QStringList JSONObject::keys() const
{
    QStringList result;
    result.reserve(m_members.size());
    for (const Member &m : m_members)
        result.append(m.first);
    return result;
}

bool operator==(const JSONObject &a, const JSONObject &b)
{
    return a.m_members == b.m_members;
}

// ---------------------------------------------------------------------------------------------------
// JSON: value semantics

JSON::JSON(const JSON &other)
    : m_type(Type::Null)
    , m_int(0)
{
    copyFrom(other);
}

JSON::JSON(JSON &&other) noexcept
    : m_type(Type::Null)
    , m_int(0)
{
    moveFrom(other);
}

JSON &JSON::operator=(const JSON &other)
{
    if (this != &other) {
        JSON copy(other);
        destroy();
        moveFrom(copy);
    }
    return *this;
}

JSON &JSON::operator=(JSON &&other) noexcept
{
    if (this != &other) {
        destroy();
        moveFrom(other);
    }
    return *this;
}

JSON::~JSON()
{
    destroy();
}

void JSON::destroy() noexcept
{
    switch (m_type) {
    case Type::String:
        m_string.~QString();
        break;
    case Type::Array:
        m_array.~JSONArray();
        break;
    case Type::Object:
        m_object.~JSONObject();
        break;
    default:
        break;
    }
    m_type = Type::Null;
    m_int = 0;
}

void JSON::copyFrom(const JSON &other)
{
    switch (other.m_type) {
    case Type::String:
        new (&m_string) QString(other.m_string);
        break;
    case Type::Array:
        new (&m_array) JSONArray(other.m_array);
        break;
    case Type::Object:
        new (&m_object) JSONObject(other.m_object);
        break;
    case Type::Bool:
        m_bool = other.m_bool;
        break;
    case Type::Double:
        m_double = other.m_double;
        break;
    default:
        m_int = other.m_int;
        break;
    }
    m_type = other.m_type;
}

void JSON::moveFrom(JSON &other) noexcept
{
    switch (other.m_type) {
    case Type::String:
        new (&m_string) QString(std::move(other.m_string));
        other.m_string.~QString();
        break;
    case Type::Array:
        new (&m_array) JSONArray(std::move(other.m_array));
        other.m_array.~JSONArray();
        break;
    case Type::Object:
        new (&m_object) JSONObject(std::move(other.m_object));
        other.m_object.~JSONObject();
        break;
    case Type::Bool:
        m_bool = other.m_bool;
        break;
    case Type::Double:
        m_double = other.m_double;
        break;
    default:
        m_int = other.m_int;
        break;
    }
    m_type = other.m_type;
    other.m_type = Type::Null;
    other.m_int = 0;
}

// ---------------------------------------------------------------------------------------------------
// Accessors

std::optional<QString> JSON::stringValue() const
{
    if (m_type == Type::String)
        return m_string;
    return std::nullopt;
}

std::optional<bool> JSON::boolValue() const
{
    if (m_type == Type::Bool)
        return m_bool;
    return std::nullopt;
}

std::optional<qint64> JSON::intValue() const
{
    if (m_type == Type::Int)
        return m_int;
    if (m_type == Type::Double) {
        const double truncated = std::trunc(m_double);
        // 2^63 is exactly representable; anything at or beyond it (and NaN) has no 64-bit value.
        if (std::isfinite(truncated) && truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0)
            return qint64(truncated);
    }
    return std::nullopt;
}

std::optional<JSONArray> JSON::arrayValue() const
{
    if (m_type == Type::Array)
        return m_array;
    return std::nullopt;
}

std::optional<JSONObject> JSON::objectValue() const
{
    if (m_type == Type::Object)
        return m_object;
    return std::nullopt;
}

const JSON *JSON::member(QAnyStringView name) const
{
    return m_type == Type::Object ? m_object.find(name) : nullptr;
}

const JSON *JSON::element(qsizetype index) const
{
    if (m_type == Type::Array && index >= 0 && index < m_array.size())
        return &m_array.at(index);
    return nullptr;
}

std::optional<JSON> JSON::operator[](QAnyStringView name) const
{
    if (const JSON *v = member(name))
        return *v;
    return std::nullopt;
}

std::optional<JSON> JSON::operator[](qsizetype index) const
{
    if (const JSON *v = element(index))
        return *v;
    return std::nullopt;
}

namespace {

// A decimal index with an optional sign and digits only, within 64 bits.
std::optional<qint64> parseIndex(QStringView piece)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < piece.size() && (piece[i] == u'+' || piece[i] == u'-')) {
        negative = piece[i] == u'-';
        ++i;
    }
    if (i == piece.size())
        return std::nullopt;
    quint64 value = 0;
    const quint64 limit
        = negative ? quint64(std::numeric_limits<qint64>::max()) + 1 : quint64(std::numeric_limits<qint64>::max());
    for (; i < piece.size(); ++i) {
        const char16_t c = piece[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 digit = c - u'0';
        if (value > (limit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    if (negative)
        return value == quint64(std::numeric_limits<qint64>::max()) + 1 ? std::numeric_limits<qint64>::min()
                                                                        : -qint64(value);
    return qint64(value);
}

} // namespace

std::optional<JSON> JSON::pointer(QStringView path) const
{
    const JSON *current = this;
    for (QStringView raw : path.tokenize(u'/', Qt::SkipEmptyParts)) {
        QString piece;
        if (raw.contains(u'~')) {
            piece = raw.toString();
            piece.replace(QLatin1StringView("~1"), QLatin1StringView("/"));
            piece.replace(QLatin1StringView("~0"), QLatin1StringView("~"));
        }
        const QStringView name = piece.isNull() ? raw : QStringView(piece);
        if (name == u"*") {
            if (current->m_type != Type::Array)
                return std::nullopt;
            continue;
        }
        if (current->m_type == Type::Object) {
            current = current->m_object.find(name);
        } else if (current->m_type == Type::Array) {
            const std::optional<qint64> index = parseIndex(name);
            if (!index)
                return std::nullopt;
            current = current->element(qsizetype(*index));
        } else {
            return std::nullopt;
        }
        if (!current)
            return std::nullopt;
    }
    return *current;
}

// ---------------------------------------------------------------------------------------------------
// Equality and hashing

bool operator==(const JSON &a, const JSON &b)
{
    if (a.m_type != b.m_type)
        return false;
    switch (a.m_type) {
    case JSON::Type::Null:
        return true;
    case JSON::Type::Bool:
        return a.m_bool == b.m_bool;
    case JSON::Type::Int:
        return a.m_int == b.m_int;
    case JSON::Type::Double:
        return a.m_double == b.m_double;
    case JSON::Type::String:
        return a.m_string == b.m_string;
    case JSON::Type::Array:
        return a.m_array == b.m_array;
    case JSON::Type::Object:
        return a.m_object == b.m_object;
    }
    return false;
}

size_t qHash(const JSON &value, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, int(value.type()));
    switch (value.type()) {
    case JSON::Type::Null:
        return seed;
    case JSON::Type::Bool:
        return combine(seed, value.toBool());
    case JSON::Type::Int:
        return combine(seed, value.toInt());
    case JSON::Type::Double: {
        const double d = value.toDouble();
        return combine(seed, d == 0.0 ? 0.0 : d); // 0.0 and -0.0 are equal, so they hash alike
    }
    case JSON::Type::String:
        return combine(seed, value.toString());
    case JSON::Type::Array:
        for (const JSON &element : value.toArray())
            seed = combine(seed, qHash(element, 0));
        return seed;
    case JSON::Type::Object:
        return qHash(value.toObject(), seed);
    }
    return seed;
}

size_t qHash(const JSONObject &object, size_t seed) noexcept
{
    // Members are kept sorted, so equal objects feed their members in the same order.
    QtPrivate::QHashCombine combine;
    for (const JSONObject::Member &m : object) {
        seed = combine(seed, m.first);
        seed = combine(seed, qHash(m.second, 0));
    }
    return seed;
}

QString jsonTypeDescription(JSON::Type type)
{
    switch (type) {
    case JSON::Type::Null:
        return QStringLiteral("null");
    case JSON::Type::Bool:
        return QStringLiteral("a Boolean");
    case JSON::Type::Int:
        return QStringLiteral("an integer");
    case JSON::Type::Double:
        return QStringLiteral("a number");
    case JSON::Type::String:
        return QStringLiteral("a string");
    case JSON::Type::Array:
        return QStringLiteral("an array");
    case JSON::Type::Object:
        return QStringLiteral("an object");
    }
    return {};
}

// ---------------------------------------------------------------------------------------------------
// Writing

namespace {

class Writer {
public:
    std::string out;
    bool failed = false;

    void write(const JSON &value)
    {
        switch (value.type()) {
        case JSON::Type::Null:
            out.append("null", 4);
            break;
        case JSON::Type::Bool:
            if (value.toBool())
                out.append("true", 4);
            else
                out.append("false", 5);
            break;
        case JSON::Type::Int: {
            char buffer[24];
            const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.toInt());
            out.append(buffer, result.ptr);
            break;
        }
        case JSON::Type::Double:
            writeDouble(value.toDouble());
            break;
        case JSON::Type::String:
            writeString(value.toString());
            break;
        case JSON::Type::Array: {
            out.push_back('[');
            bool first = true;
            for (const JSON &element : value.toArray()) {
                if (!first)
                    out.push_back(',');
                first = false;
                write(element);
            }
            out.push_back(']');
            break;
        }
        case JSON::Type::Object: {
            out.push_back('{');
            bool first = true;
            for (const JSONObject::Member &m : value.toObject()) {
                if (!first)
                    out.push_back(',');
                first = false;
                writeString(m.first);
                out.push_back(':');
                write(m.second);
            }
            out.push_back('}');
            break;
        }
        }
    }

    void writeDouble(double d)
    {
        if (!std::isfinite(d)) {
            failed = true;
            out.append("null", 4);
            return;
        }
        char buffer[40];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
        const std::string_view text(buffer, size_t(result.ptr - buffer));
        out.append(text);
        // A double always reads back as a double: a whole value keeps a fraction.
        if (text.find_first_of(".eE") == std::string_view::npos)
            out.append(".0", 2);
    }

    void writeString(const QString &s)
    {
        static const char hex[] = "0123456789abcdef";
        out.push_back('"');
        const char16_t *p = reinterpret_cast<const char16_t *>(s.utf16());
        const char16_t *end = p + s.size();
        while (p < end) {
            const char16_t c = *p++;
            if (c < 0x80) {
                switch (c) {
                case u'"':
                    out.append("\\\"", 2);
                    break;
                case u'\\':
                    out.append("\\\\", 2);
                    break;
                case u'/':
                    out.append("\\/", 2);
                    break;
                case u'\b':
                    out.append("\\b", 2);
                    break;
                case u'\f':
                    out.append("\\f", 2);
                    break;
                case u'\n':
                    out.append("\\n", 2);
                    break;
                case u'\r':
                    out.append("\\r", 2);
                    break;
                case u'\t':
                    out.append("\\t", 2);
                    break;
                default:
                    if (c < 0x20) {
                        const char escape[6] = { '\\', 'u', '0', '0', hex[c >> 4], hex[c & 15] };
                        out.append(escape, 6);
                    } else {
                        out.push_back(char(c));
                    }
                }
            } else if (c < 0x800) {
                out.push_back(char(0xC0 | (c >> 6)));
                out.push_back(char(0x80 | (c & 0x3F)));
            } else if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p)) {
                const char32_t u = QChar::surrogateToUcs4(c, *p++);
                out.push_back(char(0xF0 | (u >> 18)));
                out.push_back(char(0x80 | ((u >> 12) & 0x3F)));
                out.push_back(char(0x80 | ((u >> 6) & 0x3F)));
                out.push_back(char(0x80 | (u & 0x3F)));
            } else {
                // A lone surrogate has no UTF-8 form; it is written as U+FFFD, as QString::toUtf8 does.
                const char16_t u = QChar::isSurrogate(c) ? char16_t(0xFFFD) : c;
                out.push_back(char(0xE0 | (u >> 12)));
                out.push_back(char(0x80 | ((u >> 6) & 0x3F)));
                out.push_back(char(0x80 | (u & 0x3F)));
            }
        }
        out.push_back('"');
    }
};

} // namespace

std::optional<QByteArray> JSON::toJSONText() const
{
    Writer writer;
    writer.write(*this);
    if (writer.failed)
        return std::nullopt;
    return QByteArray(writer.out.data(), qsizetype(writer.out.size()));
}

QString JSON::rawText() const
{
    Writer writer;
    writer.write(*this);
    if (writer.failed)
        return QStringLiteral("null");
    return QString::fromUtf8(writer.out.data(), qsizetype(writer.out.size()));
}

bool JSON::isEncodable() const
{
    switch (m_type) {
    case Type::Double:
        return std::isfinite(m_double);
    case Type::Array:
        return std::all_of(m_array.begin(), m_array.end(), [](const JSON &e) { return e.isEncodable(); });
    case Type::Object:
        return std::all_of(
            m_object.begin(), m_object.end(), [](const JSONObject::Member &m) { return m.second.isEncodable(); });
    default:
        return true;
    }
}

// ---------------------------------------------------------------------------------------------------
// Reading

// Deeper text is refused as unreadable; the tree is built (and later freed) recursively.
static constexpr size_t maximumDepth = 512;

class JSONReader {
public:
    // Sets the depth limit (capacity grows on demand); false when memory is short.
    bool prepare()
    {
        return parser.max_depth() == maximumDepth || parser.allocate(4096, maximumDepth) == simdjson::SUCCESS;
    }

    // The parsed value, or the parser's error text.
    std::optional<JSON> read(QByteArrayView text, QString *error)
    {
        const size_t size = size_t(text.size());
        // simdjson reads up to SIMDJSON_PADDING bytes past the end; a buffer of our own keeps that in bounds.
        if (padded.size() < size + simdjson::SIMDJSON_PADDING)
            padded.assign(size + simdjson::SIMDJSON_PADDING, '\0');
        if (size)
            std::memcpy(padded.data(), text.data(), size);
        std::memset(padded.data() + size, 0, simdjson::SIMDJSON_PADDING);

        std::optional<JSON> result;
        simdjson::dom::element root;
        simdjson::error_code code = prepare() ? parser.parse(padded.data(), size, false).get(root) : simdjson::MEMALLOC;
        if (code == simdjson::SUCCESS) {
            ++generation;
            result = build(root);
        } else if (error) {
            *error = QString::fromUtf8(simdjson::error_message(code));
        }
        // A huge document leaves huge buffers behind; do not keep them for the thread's lifetime.
        if (size > 16 * 1024 * 1024) {
            parser = simdjson::dom::parser();
            std::string().swap(padded);
        }
        return result;
    }

    static JSONReader &local()
    {
        thread_local JSONReader reader;
        return reader;
    }

private:
    JSON build(simdjson::dom::element element)
    {
        using simdjson::dom::element_type;
        switch (element.type()) {
        case element_type::ARRAY: {
            simdjson::dom::array array = element.get_array().value_unsafe();
            JSONArray list;
            list.reserve(qsizetype(array.size()));
            for (simdjson::dom::element child : array)
                list.append(build(child));
            return JSON(std::move(list));
        }
        case element_type::OBJECT: {
            simdjson::dom::object object = element.get_object().value_unsafe();
            QList<JSONObject::Member> members;
            members.reserve(qsizetype(object.size()));
            for (simdjson::dom::key_value_pair field : object)
                members.emplaceBack(name(field.key), build(field.value));
            JSONObject result;
            result.m_members = std::move(members);
            result.sortAndDeduplicate();
            return JSON(std::move(result));
        }
        case element_type::INT64:
            return JSON(element.get_int64().value_unsafe());
        case element_type::UINT64:
            // Whole numbers beyond the signed 64-bit range are doubles.
            return JSON(double(element.get_uint64().value_unsafe()));
        case element_type::DOUBLE:
            return JSON(element.get_double().value_unsafe());
        case element_type::STRING:
            return JSON(string(element.get_string().value_unsafe()));
        case element_type::BOOL:
            return JSON(element.get_bool().value_unsafe());
        case element_type::NULL_VALUE:
            return JSON();
        }
        return JSON();
    }

    static QString string(std::string_view utf8)
    {
        const qsizetype size = qsizetype(utf8.size());
        if (size == 0)
            return QString();
        const char *data = utf8.data();
        if (size <= 64 && isAscii(data, size)) {
            QString result(size, Qt::Uninitialized);
            char16_t *out = reinterpret_cast<char16_t *>(result.data());
            for (qsizetype i = 0; i < size; ++i)
                out[i] = char16_t(uchar(data[i]));
            return result;
        }
        return QString::fromUtf8(data, size);
    }

    // Member names repeat across the objects of one document ("id", "email", ...): share one QString
    // per distinct name instead of allocating each again. The table is only valid during one parse
    // (its views point into the parser's buffer), hence the generation stamp.
    QString name(std::string_view utf8)
    {
        if (utf8.size() > 48)
            return string(utf8);
        size_t hash = 14695981039346656037ull;
        for (char c : utf8)
            hash = (hash ^ uchar(c)) * 1099511628211ull;
        Slot &slot = names[hash % nameSlots];
        if (slot.generation == generation && slot.utf8 == utf8)
            return slot.value;
        slot.generation = generation;
        slot.utf8 = utf8;
        slot.value = string(utf8);
        return slot.value;
    }

    struct Slot {
        quint64 generation = 0;
        std::string_view utf8;
        QString value;
    };
    static constexpr size_t nameSlots = 509;

    simdjson::dom::parser parser;
    std::string padded;
    quint64 generation = 0;
    Slot names[nameSlots];
};

JSON JSON::fromJSONText(QByteArrayView utf8)
{
    std::optional<JSON> value = JSONReader::local().read(utf8, nullptr);
    return value ? std::move(*value) : JSON();
}

JSON JSON::fromRawText(QStringView text)
{
    return fromJSONText(text.toUtf8());
}

JSON JSON::parse(QByteArrayView utf8)
{
    QString error;
    std::optional<JSON> value = JSONReader::local().read(utf8, &error);
    if (!value)
        throw DecodingError(
            DecodingError::Kind::DataCorrupted, QStringLiteral("The given data was not valid JSON (%1).").arg(error));
    return std::move(*value);
}

} // namespace ostrel
