#include "core/JSON.h"

#include "core/DecodingError.h"

#include <QtCore/QHashFunctions>
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <simdjson.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The member order: UTF-16 code units, as QString's own operator< has it.
inline int compareKeys(QStringView a, QStringView b) noexcept
{
    const char16_t *pa = a.utf16();
    const char16_t *pb = b.utf16();
    const qsizetype na = a.size(), nb = b.size();
    if (pa == pb && na == nb)
        return 0; // the same shared name, as read names mostly are
    const qsizetype n = std::min(na, nb);
    for (qsizetype i = 0; i < n; ++i) {
        if (pa[i] != pb[i])
            return pa[i] < pb[i] ? -1 : 1;
    }
    return na < nb ? -1 : (na > nb ? 1 : 0);
}

bool isAscii(const char *data, qsizetype size) noexcept
{
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, data + i, 8);
        if (word & 0x8080808080808080ull)
            return false;
    }
    for (; i < size; ++i) {
        if (uchar(data[i]) >= 0x80)
            return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// JSONList

namespace json_detail {
// The elements of a heap block follow its header, aligned for any value.
static constexpr size_t listHeaderSize = (sizeof(ListStorage) + 15) & ~size_t(15);
} // namespace json_detail

template <typename T> JSONList<T>::JSONList(std::initializer_list<T> values)
{
    reserve(qsizetype(values.size()));
    for (const T &value : values)
        new (p + n++) T(value);
}

template <typename T> JSONList<T>::JSONList(qsizetype size)
{
    resize(size);
}

template <typename T> JSONList<T>::JSONList(const QList<T> &values)
{
    reserve(values.size());
    for (const T &value : values)
        new (p + n++) T(value);
}

template <typename T> JSONList<T>::JSONList(QList<T> &&values)
{
    reserve(values.size());
    for (T &value : values)
        new (p + n++) T(std::move(value));
    values.clear();
}

template <typename T> qsizetype JSONList<T>::capacity() const noexcept
{
    return d && d->kind == json_detail::ListStorage::Heap ? d->capacity : n;
}

template <typename T> void JSONList<T>::reallocate(qsizetype capacity)
{
    capacity = std::max(capacity, n);
    if (capacity == 0) {
        clear();
        return;
    }
    void *block = std::malloc(json_detail::listHeaderSize + size_t(capacity) * sizeof(T));
    if (!block)
        qBadAlloc();
    auto *storage = static_cast<json_detail::ListStorage *>(block);
    storage->ref.storeRelaxed(1);
    storage->kind = json_detail::ListStorage::Heap;
    storage->capacity = capacity;
    T *elements = reinterpret_cast<T *>(static_cast<char *>(block) + json_detail::listHeaderSize);
    if (d && d->kind == json_detail::ListStorage::Heap && d->ref.loadRelaxed() == 1) {
        // Ours alone: the elements move as they are (both element types are relocatable).
        if (n)
            std::memcpy(static_cast<void *>(elements), static_cast<const void *>(p), size_t(n) * sizeof(T));
        std::free(d);
    } else {
        qsizetype copied = 0;
        try {
            for (; copied < n; ++copied)
                new (elements + copied) T(p[copied]);
        } catch (...) {
            std::destroy_n(elements, copied);
            std::free(block);
            throw;
        }
        if (d && !d->ref.deref())
            release();
    }
    d = storage;
    p = elements;
}

template <typename T> void JSONList<T>::release() noexcept
{
    if (d->kind == json_detail::ListStorage::Document) {
        json_detail::releaseDocument(d);
    } else {
        std::destroy_n(p, n);
        std::free(d);
    }
}

template <typename T> void JSONList<T>::reserve(qsizetype capacity)
{
    if (capacity > this->capacity() || (d && (d->kind != json_detail::ListStorage::Heap || d->ref.loadRelaxed() != 1)))
        reallocate(capacity);
}

// Room for one more, growing by half again at least so that appending one at a time stays linear.
template <typename T> void JSONList<T>::grow()
{
    if (!d || d->kind != json_detail::ListStorage::Heap || d->ref.loadRelaxed() != 1 || d->capacity == n)
        reallocate(capacity() == n ? n + n / 2 + 4 : n + 1);
}

template <typename T> void JSONList<T>::append(const T &value)
{
    T copy(value); // `value` may be one of the elements
    grow();
    new (p + n++) T(std::move(copy));
}

template <typename T> void JSONList<T>::append(T &&value)
{
    grow();
    new (p + n++) T(std::move(value));
}

template <typename T> void JSONList<T>::append(const JSONList &values)
{
    if (values.isEmpty())
        return;
    const JSONList kept = values; // `values` may be this list
    detach(kept.size());
    for (const T &value : kept)
        new (p + n++) T(value);
}

template <typename T> void JSONList<T>::insert(qsizetype i, T value)
{
    grow();
    std::memmove(static_cast<void *>(p + i + 1), static_cast<const void *>(p + i), size_t(n - i) * sizeof(T));
    new (p + i) T(std::move(value));
    ++n;
}

template <typename T> void JSONList<T>::removeAt(qsizetype i)
{
    detach();
    p[i].~T();
    std::memmove(static_cast<void *>(p + i), static_cast<const void *>(p + i + 1), size_t(n - i - 1) * sizeof(T));
    --n;
}

template <typename T> void JSONList<T>::resize(qsizetype size)
{
    if (size < n) {
        detach();
        std::destroy(p + size, p + n);
        n = size;
        return;
    }
    detach(size - n);
    while (n < size)
        new (p + n++) T();
}

template <typename T> qsizetype JSONList<T>::indexOf(const T &value, qsizetype from) const
{
    for (qsizetype i = std::max<qsizetype>(from, 0); i < n; ++i) {
        if (p[i] == value)
            return i;
    }
    return -1;
}

template <typename T> JSONList<T> JSONList<T>::mid(qsizetype position, qsizetype length) const
{
    const qsizetype start = std::clamp<qsizetype>(position, 0, n);
    const qsizetype end = length < 0 ? n : std::clamp<qsizetype>(position + length, start, n);
    JSONList result;
    result.reserve(end - start);
    for (qsizetype i = start; i < end; ++i)
        new (result.p + result.n++) T(p[i]);
    return result;
}

template <typename T> bool operator==(const JSONList<T> &a, const JSONList<T> &b)
{
    if (a.size() != b.size())
        return false;
    if (a.constData() == b.constData())
        return true;
    return std::equal(a.begin(), a.end(), b.begin());
}

template class JSONList<JSON>;
template class JSONList<JSONObject::Member>;
template bool operator==(const JSONList<JSON> &, const JSONList<JSON> &);
template bool operator==(const JSONList<JSONObject::Member> &, const JSONList<JSONObject::Member> &);

// ---------------------------------------------------------------------------------------------------
// JSONObject

JSONObject::JSONObject(std::initializer_list<Member> members)
    : m_members(members)
{
    sortAndDeduplicate();
}

JSONObject JSONObject::fromMembers(QList<Member> members)
{
    JSONObject object;
    object.m_members = JSONList<Member>(std::move(members));
    object.sortAndDeduplicate();
    return object;
}

// Which members to take, in which order: sorted by name (stably, so among equal names the last given
// comes last) and only the last of each name. Sorting indices keeps each member to one move.
template <typename NameAt> static void orderByName(NameAt nameAt, qsizetype n, std::vector<quint32> &order)
{
    order.resize(size_t(n));
    for (qsizetype i = 0; i < n; ++i)
        order[size_t(i)] = quint32(i);
    bool sorted = true;
    for (qsizetype i = 1; i < n; ++i) {
        if (compareKeys(nameAt(i - 1), nameAt(i)) >= 0) {
            sorted = false;
            break;
        }
    }
    if (sorted)
        return;
    auto less = [&nameAt](quint32 a, quint32 b) { return compareKeys(nameAt(a), nameAt(b)) < 0; };
    if (n <= 32) {
        for (qsizetype i = 1; i < n; ++i) {
            const quint32 moving = order[size_t(i)];
            qsizetype j = i;
            while (j > 0 && less(moving, order[size_t(j - 1)])) {
                order[size_t(j)] = order[size_t(j - 1)];
                --j;
            }
            order[size_t(j)] = moving;
        }
    } else {
        std::stable_sort(order.begin(), order.end(), less);
    }
    qsizetype kept = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (i + 1 < n && compareKeys(nameAt(order[size_t(i)]), nameAt(order[size_t(i + 1)])) == 0)
            continue; // a later member of the same name follows and wins
        order[size_t(kept++)] = order[size_t(i)];
    }
    order.resize(size_t(kept));
}

static void memberOrder(const JSONObject::Member *data, qsizetype n, std::vector<quint32> &order)
{
    orderByName([data](qsizetype i) { return QStringView(data[i].first); }, n, order);
}

static JSONList<JSONObject::Member> takeMembers(JSONObject::Member *data, const std::vector<quint32> &order)
{
    JSONList<JSONObject::Member> result;
    result.reserve(qsizetype(order.size()));
    for (quint32 index : order)
        result.append(std::move(data[index]));
    return result;
}

void JSONObject::sortAndDeduplicate()
{
    if (m_members.size() < 2)
        return;
    std::vector<quint32> order;
    memberOrder(m_members.constData(), m_members.size(), order);
    if (qsizetype(order.size()) == m_members.size()) {
        bool inPlace = true;
        for (size_t i = 0; i < order.size(); ++i)
            inPlace = inPlace && order[i] == quint32(i);
        if (inPlace)
            return;
    }
    m_members = takeMembers(m_members.data(), order);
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

JSON &JSON::operator=(const JSON &other)
{
    if (this != &other) {
        JSON copy(other);
        destroy();
        relocateFrom(copy);
    }
    return *this;
}

void JSON::destroyPayload() noexcept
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

// A growable byte buffer written through a raw cursor; one per thread, reused, so writing a large
// value does not grow a fresh buffer (and fault in fresh pages) every time.
class TextBuffer {
public:
    ~TextBuffer() { std::free(m_data); }
    void clear() { m_size = 0; }
    // Room for `n` more bytes; returns the cursor.
    char *reserve(size_t n)
    {
        if (m_capacity - m_size < n) {
            size_t capacity = std::max<size_t>(m_capacity * 2, 4096);
            while (capacity - m_size < n)
                capacity *= 2;
            char *grown = static_cast<char *>(std::realloc(m_data, capacity));
            if (!grown)
                qBadAlloc();
            m_data = grown;
            m_capacity = capacity;
        }
        return m_data + m_size;
    }
    void commit(char *cursor) { m_size = size_t(cursor - m_data); }
    void append(const char *text, size_t n)
    {
        char *cursor = reserve(n);
        std::memcpy(cursor, text, n);
        m_size += n;
    }
    void append(char c) { *reserve(1) = c, ++m_size; }
    const char *data() const { return m_data; }
    size_t size() const { return m_size; }
    // Large buffers are not kept for the thread's lifetime.
    void trim()
    {
        if (m_capacity > 16 * 1024 * 1024) {
            std::free(m_data);
            m_data = nullptr;
            m_capacity = m_size = 0;
        }
    }

private:
    char *m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

class Writer {
public:
    explicit Writer(TextBuffer &buffer)
        : out(buffer)
    {
        out.clear();
    }
    TextBuffer &out;
    bool failed = false;

    static TextBuffer &localBuffer()
    {
        thread_local TextBuffer buffer;
        return buffer;
    }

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
            char *cursor = out.reserve(24);
            out.commit(std::to_chars(cursor, cursor + 24, value.toInt()).ptr);
            break;
        }
        case JSON::Type::Double:
            writeDouble(value.toDouble());
            break;
        case JSON::Type::String:
            writeString(value.toString());
            break;
        case JSON::Type::Array: {
            out.append('[');
            bool first = true;
            for (const JSON &element : value.toArray()) {
                if (!first)
                    out.append(',');
                first = false;
                write(element);
            }
            out.append(']');
            break;
        }
        case JSON::Type::Object: {
            out.append('{');
            bool first = true;
            for (const JSONObject::Member &m : value.toObject()) {
                if (!first)
                    out.append(',');
                first = false;
                writeString(m.first);
                out.append(':');
                write(m.second);
            }
            out.append('}');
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
        out.append(text.data(), text.size());
        // A double always reads back as a double: a whole value keeps a fraction.
        if (text.find_first_of(".eE") == std::string_view::npos)
            out.append(".0", 2);
    }

    // Whether the four UTF-16 units packed in `quad` are all printable ASCII other than the quote,
    // the backslash and the slash: the characters written as they stand. Each test looks at the four
    // lanes at once; a borrow out of a lane only happens where that lane already fails the test.
    static bool standsAsItIs(quint64 quad)
    {
        constexpr quint64 ones = 0x0001000100010001ULL;
        constexpr quint64 high = 0x8000800080008000ULL;
        const auto anyZero = [](quint64 x) { return ((x - ones) & ~x & high) != 0; };
        if ((quad & (0xff80 * ones)) != 0 || ((quad - 0x20 * ones) & high) != 0)
            return false;
        return !anyZero(quad ^ ('"' * ones)) && !anyZero(quad ^ ('\\' * ones)) && !anyZero(quad ^ ('/' * ones));
    }

    void writeString(const QString &s)
    {
        static const char hex[] = "0123456789abcdef";
        // At most six bytes per UTF-16 unit (a \u escape), plus the quotes.
        char *o = out.reserve(size_t(s.size()) * 6 + 2);
        *o++ = '"';
        const char16_t *p = reinterpret_cast<const char16_t *>(s.constData());
        const char16_t *end = p + s.size();
        while (p < end) {
            // Runs of characters written as they stand go several at a time.
#if defined(__SSE2__)
            // Eight at a time, written whole (the room reserved holds them) and kept up to the first
            // character written otherwise. Compared as signed: a unit at or above 0x8000 is below 0x20.
            while (end - p >= 8) {
                const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                const __m128i outside = _mm_or_si128(
                    _mm_cmplt_epi16(units, _mm_set1_epi16(0x20)), _mm_cmpgt_epi16(units, _mm_set1_epi16(0x7f)));
                const __m128i escaped = _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16('"')),
                    _mm_or_si128(
                        _mm_cmpeq_epi16(units, _mm_set1_epi16('\\')), _mm_cmpeq_epi16(units, _mm_set1_epi16('/'))));
                _mm_storel_epi64(reinterpret_cast<__m128i *>(o), _mm_packus_epi16(units, units));
                const unsigned others = unsigned(_mm_movemask_epi8(_mm_or_si128(outside, escaped)));
                if (others != 0) {
                    const int plain = std::countr_zero(others) / 2;
                    p += plain;
                    o += plain;
                    break;
                }
                p += 8;
                o += 8;
            }
#endif
            while (end - p >= 4) {
                quint64 quad;
                std::memcpy(&quad, p, sizeof quad);
                if (!standsAsItIs(quad))
                    break;
                o[0] = char(p[0]);
                o[1] = char(p[1]);
                o[2] = char(p[2]);
                o[3] = char(p[3]);
                p += 4;
                o += 4;
            }
            if (p == end)
                break;
            const char16_t c = *p++;
            if (c < 0x80) {
                if (c >= 0x20 && c != u'"' && c != u'\\' && c != u'/') {
                    *o++ = char(c);
                    continue;
                }
                *o++ = '\\';
                switch (c) {
                case u'"':
                    *o++ = '"';
                    break;
                case u'\\':
                    *o++ = '\\';
                    break;
                case u'/':
                    *o++ = '/';
                    break;
                case u'\b':
                    *o++ = 'b';
                    break;
                case u'\f':
                    *o++ = 'f';
                    break;
                case u'\n':
                    *o++ = 'n';
                    break;
                case u'\r':
                    *o++ = 'r';
                    break;
                case u'\t':
                    *o++ = 't';
                    break;
                default:
                    *o++ = 'u';
                    *o++ = '0';
                    *o++ = '0';
                    *o++ = hex[c >> 4];
                    *o++ = hex[c & 15];
                }
            } else if (c < 0x800) {
                *o++ = char(0xC0 | (c >> 6));
                *o++ = char(0x80 | (c & 0x3F));
            } else if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p)) {
                const char32_t u = QChar::surrogateToUcs4(c, *p++);
                *o++ = char(0xF0 | (u >> 18));
                *o++ = char(0x80 | ((u >> 12) & 0x3F));
                *o++ = char(0x80 | ((u >> 6) & 0x3F));
                *o++ = char(0x80 | (u & 0x3F));
            } else {
                // A lone surrogate has no UTF-8 form; it is written as U+FFFD, as QString::toUtf8 does.
                const char16_t u = QChar::isSurrogate(c) ? char16_t(0xFFFD) : c;
                *o++ = char(0xE0 | (u >> 12));
                *o++ = char(0x80 | ((u >> 6) & 0x3F));
                *o++ = char(0x80 | (u & 0x3F));
            }
        }
        *o++ = '"';
        out.commit(o);
    }
};

} // namespace

std::optional<QByteArray> JSON::toJSONText() const
{
    TextBuffer &buffer = Writer::localBuffer();
    Writer writer(buffer);
    writer.write(*this);
    std::optional<QByteArray> result;
    if (!writer.failed)
        result = QByteArray(buffer.data(), qsizetype(buffer.size()));
    buffer.trim();
    return result;
}

QString JSON::rawText() const
{
    TextBuffer &buffer = Writer::localBuffer();
    Writer writer(buffer);
    writer.write(*this);
    QString result
        = writer.failed ? QStringLiteral("null") : QString::fromUtf8(buffer.data(), qsizetype(buffer.size()));
    buffer.trim();
    return result;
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

// Strings of one document are carved from shared blocks of UTF-16: each QString holds a reference to
// its block, so a parse costs a few block allocations instead of one per string, and a string kept for
// long pins at most one block. QString supports data anywhere inside its block (and copies it on the
// first change while shared); each string is followed by a terminating zero as QString::utf16() needs.
class TextBlock;

namespace {

// A read document: the storage of all its values, freed in one piece when the last list viewing it
// goes. Values inside it are never destroyed one by one; their texts live in blocks that the document
// holds one reference on each (a text copied out of the document takes its own reference, so it
// outlives the document and pins only its block).
struct Document : json_detail::ListStorage {
    std::vector<void *> chunks; // node storage, from malloc
    std::vector<QTypedArrayData<char16_t> *> texts;

    Document()
    {
        ref.storeRelaxed(1);
        kind = Document::Kind::Document;
        capacity = 0;
    }
    ~Document()
    {
        for (QTypedArrayData<char16_t> *text : texts) {
            if (!text->ref_.deref())
                QTypedArrayData<char16_t>::deallocate(text);
        }
        for (void *chunk : chunks)
            std::free(chunk);
    }
};

} // namespace

void json_detail::releaseDocument(ListStorage *document) noexcept
{
    delete static_cast<Document *>(document);
}

// Strings of one document are carved from shared blocks of UTF-16, so a parse costs a few block
// allocations instead of one per string, and a string kept for long pins at most one block. QString
// supports data anywhere inside its block (and copies it on the first change while shared); each
// string is followed by a terminating zero as QString::utf16() needs.
class TextBlock {
public:
    static constexpr qsizetype characters = 32 * 1024;

    bool fits(qsizetype units) const { return m_header && m_capacity - m_used >= units; }
    QTypedArrayData<char16_t> *header() const { return m_header; }

    // A block of `capacity` units (at most `characters`), held by the document: a small document gets
    // a small block, so a string kept from it pins no more than that document's text.
    void start(qsizetype capacity, Document &document)
    {
        m_capacity = std::clamp<qsizetype>(capacity, 16, characters);
        m_header = allocate(m_capacity, document, m_data);
        m_used = 0;
    }
    void forget() { m_header = nullptr; }

    // A block of its own for one long text, held by the document.
    static QTypedArrayData<char16_t> *allocate(qsizetype units, Document &document, char16_t *&data)
    {
        document.texts.reserve(document.texts.size() + 1);
        auto [header, start] = QTypedArrayData<char16_t>::allocate(units);
        if (!header)
            qBadAlloc();
        document.texts.push_back(header);
        data = start;
        return header;
    }

    // Writes the text (UTF-8 that simdjson has validated) and its terminator; fits() must hold for
    // its byte count plus one.
    char16_t *append(std::string_view utf8, qsizetype &length)
    {
        char16_t *start = m_data + m_used;
        length = widen(reinterpret_cast<const uchar *>(utf8.data()), qsizetype(utf8.size()), start);
        start[length] = u'\0';
        m_used += length + 1;
        return start;
    }

    // UTF-8 that simdjson has validated, as UTF-16; the number of units written.
    static qsizetype widen(const uchar *in, qsizetype size, char16_t *out)
    {
#if defined(__SSE2__)
        // Most texts of a JMAP response (ids, addresses, dates, names) are short and plain ASCII: they
        // are checked and widened in one piece with loads that overlap rather than byte by byte.
        if (size >= 8) {
            const __m128i zero = _mm_setzero_si128();
            if (size <= 16) {
                const __m128i head = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in));
                const __m128i tail = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + size - 8));
                if (!_mm_movemask_epi8(_mm_or_si128(head, tail))) {
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(head, zero));
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + size - 8), _mm_unpacklo_epi8(tail, zero));
                    return size;
                }
            } else if (size <= 64) {
                const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + size - 16));
                __m128i any = tail;
                for (qsizetype i = 0; i + 16 < size; i += 16)
                    any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i)));
                if (!_mm_movemask_epi8(any)) {
                    for (qsizetype i = 0; i + 16 < size; i += 16) {
                        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
                        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_unpacklo_epi8(bytes, zero));
                        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 8), _mm_unpackhi_epi8(bytes, zero));
                    }
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + size - 16), _mm_unpacklo_epi8(tail, zero));
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + size - 8), _mm_unpackhi_epi8(tail, zero));
                    return size;
                }
            }
        }
#endif
        char16_t *const begin = out;
        qsizetype i = 0;
        while (i < size) {
            // A block of bytes is widened whole, and the run of ASCII before its first other byte (if
            // any) kept: text with a few accented letters then costs little more than plain ASCII. The
            // stores stay within the units reserved for the text, as no more units than bytes have
            // been written so far.
#if defined(__SSE2__)
            if (i + 16 <= size) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
                const __m128i zero = _mm_setzero_si128();
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(bytes, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(bytes, zero));
                const unsigned high = unsigned(_mm_movemask_epi8(bytes));
                const int run = high ? std::countr_zero(high) : 16;
                out += run;
                i += run;
                if (run == 16)
                    continue;
            }
#endif
            if (i + 8 <= size) {
                quint64 word;
                std::memcpy(&word, in + i, 8);
                for (int k = 0; k < 8; ++k)
                    out[k] = char16_t(in[i + k]);
                const quint64 high = word & 0x8080808080808080ull;
                const int firstHigh
                    = std::endian::native == std::endian::little ? std::countr_zero(high) : std::countl_zero(high);
                const int run = high ? firstHigh / 8 : 8;
                out += run;
                i += run;
                if (run == 8)
                    continue;
            }
            if (i >= size)
                break;
            const uchar c = in[i];
            if (c < 0x80) {
                *out++ = c;
                i += 1;
            } else if (c < 0xE0) {
                *out++ = char16_t(((c & 0x1F) << 6) | (in[i + 1] & 0x3F));
                i += 2;
            } else if (c < 0xF0) {
                *out++ = char16_t(((c & 0x0F) << 12) | ((in[i + 1] & 0x3F) << 6) | (in[i + 2] & 0x3F));
                i += 3;
            } else {
                const char32_t u = char32_t(
                    ((c & 0x07) << 18) | ((in[i + 1] & 0x3F) << 12) | ((in[i + 2] & 0x3F) << 6) | (in[i + 3] & 0x3F));
                *out++ = QChar::highSurrogate(u);
                *out++ = QChar::lowSurrogate(u);
                i += 4;
            }
        }
        return out - begin;
    }

    QTypedArrayData<char16_t> *m_header = nullptr;
    char16_t *m_data = nullptr;
    qsizetype m_used = 0;
    qsizetype m_capacity = 0;
};

// A text inside a document's block, as a QString is made of it; the QString made takes no reference
// (the document holds the block) and is never destroyed.
struct BlockText {
    QTypedArrayData<char16_t> *header = nullptr;
    char16_t *text = nullptr;
    qsizetype length = 0;

    QStringView view() const { return QStringView(text, length); }
    void placeInto(QString *place) const { new (place) QString(QString::DataPointer(header, text, length)); }
};

class JSONReader {
    static constexpr size_t largeDocument = 16 * 1024 * 1024;

public:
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

        // Every text of the document fits in as many UTF-16 units as the document has bytes
        // (quotes included, which pay for the terminators).
        blockCapacity = qsizetype(size) + 1;
        ++generation;
        std::optional<JSON> value;
        simdjson::error_code code = simdjson::SUCCESS;
        try {
            code = readTree(size, value);
        } catch (...) {
            finishDocument();
            throw;
        }
        finishDocument();
        if (code == simdjson::NUMBER_ERROR) {
            // The tree parser refuses whole numbers longer than 64 bits; they are doubles. This slower
            // reader handles them (and refuses what is really malformed).
            pending.clear();
            pendingValues.clear();
            ++generation;
            JSON built;
            code = readDocument(size, built);
            if (code == simdjson::SUCCESS)
                value = std::move(built);
        }
        pending.clear();
        pendingValues.clear();
        pendingNames.clear();
        fields.clear();
        // A huge document leaves huge buffers behind; do not keep them for the thread's lifetime.
        if (size > largeDocument) {
            domParser = simdjson::dom::parser();
            tree = simdjson::dom::document();
            parser = simdjson::ondemand::parser();
            std::string().swap(padded);
            std::vector<JSONObject::Member>().swap(pending);
            std::vector<JSON>().swap(pendingValues);
            std::vector<BlockText>().swap(pendingNames);
            std::vector<Field>().swap(fields);
        }
        if (code != simdjson::SUCCESS) {
            if (error)
                *error = QString::fromUtf8(simdjson::error_message(code));
            return std::nullopt;
        }
        return value;
    }

    static JSONReader &local()
    {
        thread_local JSONReader reader;
        return reader;
    }

private:
    using json_type = simdjson::ondemand::json_type;

    // The reader's own reference goes: what was handed out keeps the document.
    void finishDocument()
    {
        texts.forget();
        nameTexts.forget();
        ++nameBlockSerial;
        chunkCursor = chunkLimit = nullptr;
        if (reading && !reading->ref.deref())
            json_detail::releaseDocument(reading);
        reading = nullptr;
    }

    // Node storage in the document, 8-byte aligned and uninitialised.
    template <typename T> T *allocate(size_t count)
    {
        static_assert(alignof(T) <= 8);
        const size_t bytes = (count * sizeof(T) + 7) & ~size_t(7);
        if (size_t(chunkLimit - chunkCursor) >= bytes) [[likely]] {
            T *place = reinterpret_cast<T *>(chunkCursor);
            chunkCursor += bytes;
            return place;
        }
        return static_cast<T *>(allocateSlowly(bytes));
    }

    Q_NEVER_INLINE void *allocateSlowly(size_t bytes)
    {
        reading->chunks.reserve(reading->chunks.size() + 1);
        // A large list gets storage of its own; the rest share chunks that grow with the document.
        if (bytes >= chunkSize / 4) {
            void *own = std::malloc(bytes);
            if (!own)
                qBadAlloc();
            reading->chunks.push_back(own);
            return own;
        }
        char *chunk = static_cast<char *>(std::malloc(chunkSize));
        if (!chunk)
            qBadAlloc();
        reading->chunks.push_back(chunk);
        chunkCursor = chunk + bytes;
        chunkLimit = chunk + chunkSize;
        chunkSize = std::min<size_t>(chunkSize * 2, maximumChunk);
        return chunk;
    }

    simdjson::error_code readTree(size_t size, std::optional<JSON> &out)
    {
        if (domParser.max_depth() != maximumDepth) {
            // Sets the depth limit; capacity grows on demand.
            if (simdjson::error_code code = domParser.allocate(std::max<size_t>(size, 4096), maximumDepth))
                return code;
        }
        simdjson::dom::element root;
        SIMDJSON_TRY(domParser.parse_into_document(tree, padded.data(), size, false).get(root));
        if (size > largeDocument) {
            // The values are built from the document alone: the text's copy and the parser's index of
            // it go first, so that a large document's peak is not all three of them and its values.
            domParser = simdjson::dom::parser();
            std::string().swap(padded);
        }
        reading = new Document;
        // Values take about twice their text's size; a small document gets one chunk of about that.
        chunkSize = std::clamp<size_t>(2 * size + 256, 512, maximumChunk);
        JSON *place = allocate<JSON>(1);
        if (size > largeDocument && canTrim(root))
            build<true>(root, *place);
        else
            build<false>(root, *place);
        // A copy takes the references that the document's own values go without.
        out.emplace(*place);
        return simdjson::SUCCESS;
    }

    // Builds the value into `out`, uninitialised storage in the document. Every value is made in its
    // final place (its slot in a list or among an object's members): a value returned through the
    // stack and then moved there costs a stalled load per value, a good part of reading.
    template <bool Trim> Q_ALWAYS_INLINE void build(simdjson::dom::element element, JSON &out)
    {
        using simdjson::dom::element_type;
        switch (element.type()) {
        case element_type::ARRAY:
            buildArray<Trim>(element.get_array().value_unsafe(), out, Trim ? tapeIndex(element) : 0);
            return;
        case element_type::OBJECT:
            buildObject<Trim>(element.get_object().value_unsafe(), out);
            return;
        case element_type::INT64:
            out.m_int = qint64(element.get_int64().value_unsafe());
            out.m_type = JSON::Type::Int;
            return;
        case element_type::UINT64:
            // Whole numbers beyond the signed 64-bit range are doubles.
            out.m_double = double(element.get_uint64().value_unsafe());
            out.m_type = JSON::Type::Double;
            return;
        case element_type::DOUBLE:
            out.m_double = element.get_double().value_unsafe();
            out.m_type = JSON::Type::Double;
            return;
        case element_type::STRING:
            text(element.get_string().value_unsafe()).placeInto(&out.m_string);
            out.m_type = JSON::Type::String;
            return;
        case element_type::BOOL:
            out.m_int = 0;
            out.m_bool = element.get_bool().value_unsafe();
            out.m_type = JSON::Type::Bool;
            return;
        case element_type::NULL_VALUE:
            out.m_int = 0;
            out.m_type = JSON::Type::Null;
            return;
        }
    }

    // Containers are built out of line and the scalar cases inline in their loops: the call per
    // value costs more than the switch.
    template <bool Trim> Q_NEVER_INLINE void buildArray(simdjson::dom::array array, JSON &out, size_t start)
    {
        // simdjson counts the elements only up to 0xFFFFFF; a longer list is counted by walking it, or
        // its storage would be too small.
        size_t n = array.size();
        if (n >= 0xFFFFFF) {
            n = 0;
            for (auto child = array.begin(); child != array.end(); ++child)
                ++n;
        }
        JSON *elements = nullptr;
        if (n) {
            elements = allocate<JSON>(n);
            JSON *place = elements;
            for (simdjson::dom::element child : array) {
                if constexpr (Trim)
                    trimConsumed(start, child);
                build<Trim>(child, *place++);
            }
        }
        new (&out.m_array) JSONArray(n ? reading : nullptr, elements, qsizetype(n));
        out.m_type = JSON::Type::Array;
    }

    // A large document's tree is let go of as its values are built, so that the peak is not the whole
    // tree and all the values: the values are built in the order of the tree's entries and of its
    // strings, so what lies before the entry being built has been read for good, but for the entries
    // of the containers around it, which their loops read again to step past them. Those all lie at or
    // before the start of the innermost list being walked, so only what lies after it goes.
    // simdjson does not show an element's place in its tape; the element is that place (a document and
    // an index), which canTrim() checks before any of it is relied on.
    struct TapePlace {
        const simdjson::dom::document *document;
        size_t index;
    };
    size_t tapeIndex(simdjson::dom::element element) const
    {
        static_assert(sizeof(TapePlace) == sizeof(simdjson::dom::element));
        TapePlace place;
        std::memcpy(&place, &element, sizeof place);
        return place.index;
    }
    bool canTrim(simdjson::dom::element root)
    {
        TapePlace place;
        std::memcpy(&place, &root, sizeof place);
        const char kind = root.type() == simdjson::dom::element_type::ARRAY ? '['
            : root.type() == simdjson::dom::element_type::OBJECT            ? '{'
                                                                            : 0;
        if (place.document != &tree || !kind || char(tree.tape[place.index] >> 56) != kind)
            return false;
        trimmedTape = 0;
        trimmedStrings = 0;
        lastText = reinterpret_cast<const char *>(tree.string_buf.get());
        return true;
    }
    void trimConsumed(size_t listStart, simdjson::dom::element next)
    {
        static constexpr size_t step = 1024 * 1024;
        const size_t nextIndex = tapeIndex(next);
        auto *tape = reinterpret_cast<char *>(tree.tape.get());
        const size_t from = std::max(trimmedTape, (listStart + 1) * sizeof(quint64));
        if (nextIndex * sizeof(quint64) >= from + step)
            trimmedTape = std::max(trimmedTape, release(tape, from, nextIndex * sizeof(quint64)));
        auto *strings = reinterpret_cast<char *>(tree.string_buf.get());
        const size_t read = size_t(lastText - strings);
        if (read >= trimmedStrings + step)
            trimmedStrings = release(strings, trimmedStrings, read);
    }
    // Gives the whole pages of [from, to) past `base` back to the system; returns where they end.
    static size_t release(char *base, size_t from, size_t to)
    {
        const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
        const uintptr_t first = (uintptr_t(base) + from + page - 1) & ~(page - 1);
        const uintptr_t last = (uintptr_t(base) + to) & ~(page - 1);
        if (last > first)
            madvise(reinterpret_cast<void *>(first), last - first, MADV_DONTNEED);
        return std::max(from, size_t(last - uintptr_t(base)));
    }
    size_t trimmedTape = 0;
    size_t trimmedStrings = 0;
    const char *lastText = nullptr;

    // An object's member as found in the tree, and its place among the built members (-1 when a later
    // member of the same name replaces it).
    struct Field {
        std::string_view name;
        simdjson::dom::element value;
        qint32 slot;
    };

    // The members are gathered first (in one walk over the tree), so that each one's sorted place is
    // known before its value is built; then the names put in their places, and every value built in
    // its place.
    template <bool Trim> Q_NEVER_INLINE void buildObject(simdjson::dom::object object, JSON &out)
    {
        // On a stack shared by all levels: the shape the places come from may be replaced while the
        // values are built.
        const size_t base = fields.size();
        for (auto field = object.begin(); field != object.end(); ++field)
            fields.push_back({ field.key(), field.value(), -1 });
        const size_t n = fields.size() - base;
        JSONObject::Member *places = nullptr;
        qsizetype kept = 0;
        if (n) {
            if (const Shape *shape = knownShape(fields.data() + base, n)) {
                kept = shape->kept;
                places = allocate<JSONObject::Member>(size_t(kept));
                Field *field = fields.data() + base;
                QTypedArrayData<char16_t> *header = nameTexts.header();
                for (const ShapeName &name : shape->names) {
                    (field++)->slot = name.slot;
                    if (name.slot >= 0)
                        BlockText { header, name.text, name.length }.placeInto(&places[name.slot].first);
                }
            } else {
                const size_t nameBase = pendingNames.size();
                kept = learnShape(fields.data() + base, n, nameBase);
                places = allocate<JSONObject::Member>(size_t(kept));
                for (size_t i = 0; i < n; ++i) {
                    if (const qint32 slot = fields[base + i].slot; slot >= 0)
                        pendingNames[nameBase + i].placeInto(&places[slot].first);
                }
                pendingNames.resize(nameBase);
            }
            for (size_t i = base; i < base + n; ++i) {
                // Indexed: building a value may grow the stack.
                const Field &field = fields[i];
                if (field.slot >= 0)
                    build<Trim>(field.value, places[field.slot].second);
            }
            fields.resize(base);
        }
        new (&out.m_object) JSONObject();
        new (&out.m_object.m_members) JSONList<JSONObject::Member>(kept ? reading : nullptr, places, kept);
        out.m_type = JSON::Type::Object;
    }

    simdjson::error_code readDocument(size_t size, JSON &out)
    {
        if (parser.max_depth() != maximumDepth + 1) {
            // Sets the depth limit; capacity grows on demand.
            if (simdjson::error_code code = parser.allocate(std::max<size_t>(size, 4096), maximumDepth + 1))
                return code;
        }
        simdjson::ondemand::document document;
        SIMDJSON_TRY(parser.iterate(padded.data(), size, padded.size()).get(document));
        json_type type;
        SIMDJSON_TRY(document.type().get(type));
        switch (type) {
        case json_type::array:
        case json_type::object: {
            simdjson::ondemand::value root;
            SIMDJSON_TRY(document.get_value().get(root));
            SIMDJSON_TRY(buildValue(root, out, type, 1));
            break;
        }
        case json_type::number:
            SIMDJSON_TRY(number(document, out));
            break;
        case json_type::string: {
            std::string_view text;
            SIMDJSON_TRY(document.get_string().get(text));
            out = JSON(ownedString(text));
            break;
        }
        case json_type::boolean: {
            bool value = false;
            SIMDJSON_TRY(document.get_bool().get(value));
            out = JSON(value);
            break;
        }
        case json_type::null: {
            bool isNull = false;
            SIMDJSON_TRY(document.is_null().get(isNull));
            if (!isNull)
                return simdjson::N_ATOM_ERROR;
            break;
        }
        }
        // Exactly one value: anything after it makes the text unreadable.
        const char *rest = nullptr;
        if (document.current_location().get(rest) == simdjson::SUCCESS)
            return simdjson::TRAILING_CONTENT;
        return simdjson::SUCCESS;
    }

    // Numbers: a whole number within 64 signed bits is `int`, anything else `double` (also whole
    // numbers too long for 64 bits, which the integer parser refuses).
    template <typename Source> static simdjson::error_code number(Source &source, JSON &out)
    {
        simdjson::ondemand::number_type kind;
        if (source.get_number_type().get(kind) == simdjson::SUCCESS
            && kind == simdjson::ondemand::number_type::signed_integer) {
            int64_t value = 0;
            if (source.get_int64().get(value) == simdjson::SUCCESS) {
                out = JSON(qint64(value));
                return simdjson::SUCCESS;
            }
        }
        double value = 0;
        SIMDJSON_TRY(source.get_double().get(value));
        out = JSON(value);
        return simdjson::SUCCESS;
    }

    // `depth` counts the containers around `value`, the document's own value being at depth 1. This
    // reader leaves nesting to its caller, so it is bounded here to what the tree parser allows (and
    // simdjson's iterator must stay below its own limit, which is one more).
    simdjson::error_code buildValue(simdjson::ondemand::value value, JSON &out, json_type type, size_t depth)
    {
        if ((type == json_type::array || type == json_type::object) && depth > maximumDepth)
            return simdjson::DEPTH_ERROR;
        switch (type) {
        case json_type::array: {
            simdjson::ondemand::array array;
            SIMDJSON_TRY(value.get_array().get(array));
            // Elements gather on a stack shared by all levels, so each list is allocated once, at its size.
            const size_t base = pendingValues.size();
            for (auto child : array) {
                simdjson::ondemand::value element;
                SIMDJSON_TRY(child.get(element));
                json_type elementType;
                SIMDJSON_TRY(element.type().get(elementType));
                JSON built;
                SIMDJSON_TRY(buildValue(element, built, elementType, depth + 1));
                pendingValues.push_back(std::move(built));
            }
            JSONArray list;
            list.reserve(qsizetype(pendingValues.size() - base));
            for (size_t i = base; i < pendingValues.size(); ++i)
                list.append(std::move(pendingValues[i]));
            pendingValues.resize(base);
            out = JSON(std::move(list));
            return simdjson::SUCCESS;
        }
        case json_type::object: {
            simdjson::ondemand::object object;
            SIMDJSON_TRY(value.get_object().get(object));
            // Members gather the same way, then move once into their sorted place.
            const size_t base = pending.size();
            for (auto field : object) {
                std::string_view key;
                SIMDJSON_TRY(field.unescaped_key().get(key));
                QString memberName = ownedString(key);
                simdjson::ondemand::value member = field.value();
                json_type memberType;
                SIMDJSON_TRY(member.type().get(memberType));
                JSON built;
                SIMDJSON_TRY(buildValue(member, built, memberType, depth + 1));
                pending.emplace_back(std::move(memberName), std::move(built));
            }
            JSONObject result;
            memberOrder(pending.data() + base, qsizetype(pending.size() - base), scratchOrder);
            result.m_members = takeMembers(pending.data() + base, scratchOrder);
            pending.resize(base);
            out = JSON(std::move(result));
            return simdjson::SUCCESS;
        }
        case json_type::number:
            return number(value, out);
        case json_type::string: {
            std::string_view text;
            SIMDJSON_TRY(value.get_string().get(text));
            out = JSON(ownedString(text));
            return simdjson::SUCCESS;
        }
        case json_type::boolean: {
            bool flag = false;
            SIMDJSON_TRY(value.get_bool().get(flag));
            out = JSON(flag);
            return simdjson::SUCCESS;
        }
        case json_type::null: {
            bool isNull = false;
            SIMDJSON_TRY(value.is_null().get(isNull));
            if (!isNull)
                return simdjson::N_ATOM_ERROR;
            out = JSON();
            return simdjson::SUCCESS;
        }
        }
        return simdjson::INCORRECT_TYPE;
    }

    // A string read in the slower reader: a value of its own.
    static QString ownedString(std::string_view utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

    // A text of the document, in a block the document holds.
    BlockText text(std::string_view utf8)
    {
        lastText = utf8.data();
        const qsizetype size = qsizetype(utf8.size());
        if (size == 0)
            return {};
        if (size > TextBlock::characters / 8) [[unlikely]] {
            // UTF-16 never needs more units than UTF-8 has bytes.
            char16_t *data = nullptr;
            QTypedArrayData<char16_t> *header = TextBlock::allocate(size + 1, *reading, data);
            const qsizetype length = TextBlock::widen(reinterpret_cast<const uchar *>(utf8.data()), size, data);
            data[length] = u'\0';
            return { header, data, length };
        }
        if (!texts.fits(size + 1)) [[unlikely]]
            texts.start(blockCapacity, *reading);
        BlockText result;
        result.header = texts.header();
        result.text = texts.append(utf8, result.length);
        return result;
    }

    // Member names repeat across the objects of one document ("id", "email", ...): one copy of each
    // distinct name per parse, in a block of its own. The table is only valid during one parse (its
    // views point into the parser's buffer), hence the stamps.
    BlockText name(std::string_view utf8)
    {
        const qsizetype size = qsizetype(utf8.size());
        if (size == 0 || size > maximumSharedName)
            return text(utf8);
        if (!nameTexts.header()) {
            nameTexts.start(blockCapacity, *reading);
            ++nameBlockSerial;
        }
        // A few neighbouring slots per name, so that two names meeting in one slot do not take turns
        // at making fresh copies (which would also defeat the shape cache below).
        const size_t home = quickHash(utf8);
        NameSlot *victim = nullptr;
        for (size_t probe = 0; probe < 4; ++probe) {
            NameSlot &slot = names[(home + probe) & (names.size() - 1)];
            const bool live = slot.generation == generation && slot.block == nameBlockSerial;
            if (!live) {
                if (!victim)
                    victim = &slot;
                continue;
            }
            if (sameBytes(slot.utf8, utf8))
                return { nameTexts.header(), slot.text, slot.length };
        }
        if (!victim)
            victim = &names[(home + (nameEvictions++ & 3)) & (names.size() - 1)];
        if (!nameTexts.fits(size + 1)) {
            nameTexts.start(blockCapacity, *reading);
            ++nameBlockSerial;
        }
        NameSlot &slot = *victim;
        slot.generation = generation;
        slot.block = nameBlockSerial;
        // The slot keeps the name's bytes: the document's may be let go of before the parse ends.
        std::memcpy(slot.bytes, utf8.data(), utf8.size());
        slot.utf8 = std::string_view(slot.bytes, utf8.size());
        slot.text = nameTexts.append(utf8, slot.length);
        return { nameTexts.header(), slot.text, slot.length };
    }

    // Objects of one document mostly come in a few shapes (every message of a list has the same names
    // in the same order). A shape, once its names are read and put in order, is remembered with the
    // names' bytes; a later object whose names are the same bytes in the same order takes its places
    // and shared name texts from it, skipping the name table and the sort. Shapes live for one parse
    // and one name block (their texts are in it).
    struct ShapeName {
        char16_t *text = nullptr; // in the name block
        qint32 length = 0; // UTF-16 units
        qint32 slot = -1; // the member's place; -1 when a later member of the same name replaces it
        quint32 keyOffset = 0; // the name's UTF-8 bytes in Shape::keys
        quint32 keySize = 0;
    };
    struct Shape {
        quint64 generation = 0;
        quint64 block = 0;
        quint64 lastUse = 0;
        qsizetype kept = 0;
        std::string keys;
        std::vector<ShapeName> names;

        bool liveIn(quint64 parse, quint64 nameBlock) const { return generation == parse && block == nameBlock; }
        std::string_view key(size_t i) const { return { keys.data() + names[i].keyOffset, names[i].keySize }; }
    };

    // Objects with more members than this are maps keyed by data rather than records; a shape for one
    // would rarely recur, and would hold its memory for long.
    static constexpr size_t maximumShapeSize = 64;
    static constexpr size_t shapeWays = 4;
    std::array<Shape, 128 * shapeWays> shapes;
    quint64 shapeUses = 0;

    // Shapes are found by their size and first name; the ways of a set hold shapes that agree on those
    // (sets of keywords, say) so that they do not take turns at being learnt.
    Shape *shapeSet(std::string_view firstName, size_t n)
    {
        const size_t hash = quickHash(firstName) ^ (n * 0x9E3779B97F4A7C15ull);
        return &shapes[((hash >> 17) & (shapes.size() / shapeWays - 1)) * shapeWays];
    }

    // The remembered shape whose names are those of the `n` fields, in the same order; none when there
    // is none.
    const Shape *knownShape(const Field *fields, size_t n)
    {
        if (n > maximumShapeSize || !nameTexts.header())
            return nullptr;
        Shape *set = shapeSet(fields[0].name, n);
        for (size_t way = 0; way < shapeWays; ++way) {
            Shape &shape = set[way];
            if (!shape.liveIn(generation, nameBlockSerial) || shape.names.size() != n)
                continue;
            size_t i = 0;
            while (i < n && sameBytes(fields[i].name, shape.key(i)))
                ++i;
            if (i == n) {
                shape.lastUse = ++shapeUses;
                return &shape;
            }
        }
        return nullptr;
    }

    // Reads the names of `n` fields of a shape not known yet through the name table onto pendingNames
    // (from nameBase), sets each field's place among the members, and remembers the shape when its
    // names all live in the name block. Returns the number of members.
    qsizetype learnShape(Field *fields, size_t n, size_t nameBase)
    {
        const quint64 block = nameBlockSerial;
        bool rememberable = n <= maximumShapeSize;
        for (size_t i = 0; i < n; ++i) {
            const std::string_view key = fields[i].name;
            // Only names from the name table (see name()) live in the name block.
            rememberable = rememberable && !key.empty() && qsizetype(key.size()) <= maximumSharedName;
            pendingNames.push_back(name(key));
        }
        const BlockText *names = pendingNames.data() + nameBase;
        qsizetype kept = 1;
        if (n == 1) {
            fields[0].slot = 0;
        } else {
            orderByName([names](qsizetype i) { return names[i].view(); }, qsizetype(n), scratchOrder);
            for (size_t k = 0; k < scratchOrder.size(); ++k)
                fields[scratchOrder[k]].slot = qint32(k);
            kept = qsizetype(scratchOrder.size());
        }
        // A name block started part-way leaves the first names in the old one.
        if (!rememberable || block != nameBlockSerial)
            return kept;

        Shape *set = shapeSet(fields[0].name, n);
        Shape &shape = *std::min_element(set, set + shapeWays, [this](const Shape &a, const Shape &b) {
            const quint64 useA = a.liveIn(generation, nameBlockSerial) ? a.lastUse : 0;
            const quint64 useB = b.liveIn(generation, nameBlockSerial) ? b.lastUse : 0;
            return useA < useB;
        });
        shape.generation = generation;
        shape.block = nameBlockSerial;
        shape.lastUse = ++shapeUses;
        shape.kept = kept;
        shape.keys.clear();
        shape.names.resize(n);
        for (size_t i = 0; i < n; ++i) {
            ShapeName &name = shape.names[i];
            name.text = pendingNames[nameBase + i].text;
            name.length = qint32(pendingNames[nameBase + i].length);
            name.slot = fields[i].slot;
            name.keyOffset = quint32(shape.keys.size());
            name.keySize = quint32(fields[i].name.size());
            shape.keys.append(fields[i].name);
        }
        return kept;
    }

    std::vector<quint32> scratchOrder;
    static constexpr qsizetype maximumSharedName = 64;

    // Short texts are read as two overlapping pieces, which together cover every byte.
    static quint64 shortBits(const char *p, size_t n) noexcept
    {
        if (n >= 4) {
            quint32 x, y;
            std::memcpy(&x, p, 4);
            std::memcpy(&y, p + n - 4, 4);
            return quint64(x) | (quint64(y) << 32);
        }
        return n ? quint64(uchar(p[0])) | (quint64(uchar(p[n / 2])) << 8) | (quint64(uchar(p[n - 1])) << 16) : 0;
    }

    static bool sameBytes(std::string_view a, std::string_view b) noexcept
    {
        const size_t n = a.size();
        if (n != b.size())
            return false;
        if (n < 8)
            return shortBits(a.data(), n) == shortBits(b.data(), n);
        quint64 x, y, z, w;
        std::memcpy(&x, a.data(), 8);
        std::memcpy(&y, b.data(), 8);
        std::memcpy(&z, a.data() + n - 8, 8);
        std::memcpy(&w, b.data() + n - 8, 8);
        if (x != y || z != w)
            return false;
        return n <= 16 || std::memcmp(a.data() + 8, b.data() + 8, n - 16) == 0;
    }

    static size_t quickHash(std::string_view utf8) noexcept
    {
        const size_t n = utf8.size();
        quint64 a = 0, b = 0;
        if (n >= 8) {
            std::memcpy(&a, utf8.data(), 8);
            std::memcpy(&b, utf8.data() + n - 8, 8);
        } else {
            a = shortBits(utf8.data(), n);
        }
        const quint64 h = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ (n * 0x165667B19E3779F9ull);
        return size_t(h ^ (h >> 31));
    }

    struct NameSlot {
        quint64 generation = 0;
        quint64 block = 0;
        std::string_view utf8;
        char bytes[maximumSharedName];
        char16_t *text = nullptr;
        qsizetype length = 0;
    };

    TextBlock texts;
    TextBlock nameTexts;
    Document *reading = nullptr; // the document being read
    char *chunkCursor = nullptr;
    char *chunkLimit = nullptr;
    size_t chunkSize = 0;
    static constexpr size_t maximumChunk = 1024 * 1024;
    qsizetype blockCapacity = TextBlock::characters;
    quint64 nameBlockSerial = 0;
    std::array<NameSlot, 1024> names;
    size_t nameEvictions = 0;

    simdjson::dom::parser domParser;
    simdjson::dom::document tree;
    simdjson::ondemand::parser parser;
    std::string padded;
    std::vector<JSONObject::Member> pending;
    std::vector<JSON> pendingValues;
    std::vector<BlockText> pendingNames;
    std::vector<Field> fields;
    quint64 generation = 0;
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
