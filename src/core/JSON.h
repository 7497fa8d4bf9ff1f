#pragma once
// A self-describing JSON value for everything whose shape no typed record fixes: method arguments,
// capability objects, patches, opaque metadata. Payloads are shared copy-on-write, so copies are cheap
// and behave as independent values. `int` and `double` are distinct cases everywhere (equality, hash,
// text). Text is read with simdjson and written by our own compact writer.

#include <QtCore/QAnyStringView>
#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>
#include <QtCore/qatomic.h>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <type_traits>
#include <utility>

namespace ostrel {

class JSON;

namespace json_detail {

// The shared header behind a list's elements. A list either owns a heap block of its own (copied on
// the first change while shared), or views elements inside a read document's storage, which is kept
// alive by a count of the lists that view it and freed in one piece: the values of a document are
// never destroyed one by one.
struct ListStorage {
    enum Kind : quint8 { Heap, Document };
    QBasicAtomicInt ref;
    Kind kind;
    qsizetype capacity; // elements, for a heap block
};

void releaseDocument(ListStorage *document) noexcept;

} // namespace json_detail

// A copy-on-write list of values, with the parts of QList's interface that JSON code uses. Copies
// share the elements; a change to a shared list (or to one viewing a read document) copies them first.
template <typename T> class JSONList {
public:
    using value_type = T;
    using size_type = qsizetype;
    using difference_type = qsizetype;
    using reference = T &;
    using const_reference = const T &;
    using pointer = T *;
    using const_pointer = const T *;
    using iterator = T *;
    using const_iterator = const T *;

    JSONList() noexcept = default;
    JSONList(std::initializer_list<T> values);
    // `size` default values, as QList's constructor of that form.
    explicit JSONList(qsizetype size);
    template <typename InputIterator,
        std::enable_if_t<
            !std::is_integral_v<
                InputIterator> && std::is_convertible_v<decltype(*std::declval<InputIterator>()), const T &>,
            int> = 0>
    JSONList(InputIterator first, InputIterator last)
    {
        for (; first != last; ++first)
            append(*first);
    }
    JSONList(const QList<T> &values);
    JSONList(QList<T> &&values);
    JSONList(const JSONList &other) noexcept
        : d(other.d)
        , p(other.p)
        , n(other.n)
    {
        if (d)
            d->ref.ref();
    }
    JSONList(JSONList &&other) noexcept
        : d(std::exchange(other.d, nullptr))
        , p(std::exchange(other.p, nullptr))
        , n(std::exchange(other.n, 0))
    {
    }
    JSONList &operator=(const JSONList &other) noexcept
    {
        JSONList copy(other);
        swap(copy);
        return *this;
    }
    JSONList &operator=(JSONList &&other) noexcept
    {
        JSONList moved(std::move(other));
        swap(moved);
        return *this;
    }
    ~JSONList()
    {
        if (d && !d->ref.deref())
            release();
    }
    void swap(JSONList &other) noexcept
    {
        std::swap(d, other.d);
        std::swap(p, other.p);
        std::swap(n, other.n);
    }

    qsizetype size() const noexcept { return n; }
    qsizetype count() const noexcept { return n; }
    qsizetype length() const noexcept { return n; }
    bool isEmpty() const noexcept { return n == 0; }
    bool empty() const noexcept { return n == 0; }
    qsizetype capacity() const noexcept;

    const T &at(qsizetype i) const noexcept { return p[i]; }
    const T &operator[](qsizetype i) const noexcept { return p[i]; }
    T &operator[](qsizetype i)
    {
        detach();
        return p[i];
    }
    const T &first() const noexcept { return p[0]; }
    const T &last() const noexcept { return p[n - 1]; }
    const T &constFirst() const noexcept { return p[0]; }
    const T &constLast() const noexcept { return p[n - 1]; }
    const T &front() const noexcept { return p[0]; }
    const T &back() const noexcept { return p[n - 1]; }
    T &first()
    {
        detach();
        return p[0];
    }
    T &last()
    {
        detach();
        return p[n - 1];
    }
    T value(qsizetype i) const { return i >= 0 && i < n ? p[i] : T(); }

    const T *constData() const noexcept { return p; }
    const T *data() const noexcept { return p; }
    T *data()
    {
        detach();
        return p;
    }
    const_iterator begin() const noexcept { return p; }
    const_iterator end() const noexcept { return p + n; }
    const_iterator cbegin() const noexcept { return p; }
    const_iterator cend() const noexcept { return p + n; }
    const_iterator constBegin() const noexcept { return p; }
    const_iterator constEnd() const noexcept { return p + n; }
    iterator begin()
    {
        detach();
        return p;
    }
    iterator end()
    {
        detach();
        return p + n;
    }

    void reserve(qsizetype capacity);
    void clear() noexcept { JSONList().swap(*this); }
    void append(const T &value);
    void append(T &&value);
    void append(const JSONList &values);
    void push_back(const T &value) { append(value); }
    void push_back(T &&value) { append(std::move(value)); }
    template <typename... Args> T &emplaceBack(Args &&...args)
    {
        append(T(std::forward<Args>(args)...));
        return p[n - 1];
    }
    template <typename... Args> T &emplace_back(Args &&...args) { return emplaceBack(std::forward<Args>(args)...); }
    void prepend(T value) { insert(0, std::move(value)); }
    void insert(qsizetype i, T value);
    void removeAt(qsizetype i);
    void removeFirst() { removeAt(0); }
    void removeLast() { removeAt(n - 1); }
    T takeAt(qsizetype i)
    {
        T taken = std::as_const(*this).at(i);
        removeAt(i);
        return taken;
    }
    template <typename Predicate> qsizetype removeIf(Predicate predicate)
    {
        qsizetype removed = 0;
        for (qsizetype i = n - 1; i >= 0; --i)
            if (predicate(std::as_const(*this).at(i))) {
                removeAt(i);
                ++removed;
            }
        return removed;
    }
    T takeFirst() { return takeAt(0); }
    T takeLast() { return takeAt(n - 1); }
    void resize(qsizetype size);

    qsizetype indexOf(const T &value, qsizetype from = 0) const;
    bool contains(const T &value) const { return indexOf(value) >= 0; }
    JSONList mid(qsizetype position, qsizetype length = -1) const;
    QList<T> toList() const { return QList<T>(begin(), end()); }

    JSONList &operator<<(const T &value)
    {
        append(value);
        return *this;
    }
    JSONList &operator<<(T &&value)
    {
        append(std::move(value));
        return *this;
    }
    JSONList &operator+=(const T &value)
    {
        append(value);
        return *this;
    }
    JSONList &operator+=(const JSONList &values)
    {
        append(values);
        return *this;
    }
    JSONList operator+(const JSONList &values) const
    {
        JSONList joined = *this;
        joined.append(values);
        return joined;
    }

private:
    friend class JSONReader;
    friend class JSONObject;
    // A list viewing `count` elements that a read document holds; it takes no reference of its own,
    // so it must live inside that document (or take one: see JSONReader).
    JSONList(json_detail::ListStorage *document, T *elements, qsizetype count) noexcept
        : d(document)
        , p(elements)
        , n(count)
    {
    }
    // Makes the elements this list's own, unshared, with room for `extra` more.
    void detach(qsizetype extra = 0)
    {
        if (!d || d->kind != json_detail::ListStorage::Heap || d->ref.loadRelaxed() != 1 || d->capacity - n < extra)
            reallocate(n + extra);
    }
    void grow();
    void reallocate(qsizetype capacity);
    void release() noexcept;

    json_detail::ListStorage *d = nullptr;
    T *p = nullptr;
    qsizetype n = 0;
};

using JSONArray = JSONList<JSON>;

// The members of a JSON object. Names are unique; members are kept sorted by name (UTF-16 code
// units), so lookups are binary searches, iteration and written text have a stable order, and equal
// objects compare member by member.
class JSONObject {
public:
    using Member = std::pair<QString, JSON>;
    using const_iterator = const Member *;

    JSONObject() = default;
    // A name-value literal; a repeated name keeps the value of its last pair.
    JSONObject(std::initializer_list<Member> members);
    // Members in any order; a repeated name keeps its last value.
    static JSONObject fromMembers(QList<Member> members);

    qsizetype size() const noexcept { return m_members.size(); }
    bool isEmpty() const noexcept { return m_members.isEmpty(); }
    // The member's value, or nullptr; the pointer lives as long as this object is not changed.
    const JSON *find(QAnyStringView name) const;
    std::optional<JSON> value(QAnyStringView name) const;
    bool contains(QAnyStringView name) const { return find(name) != nullptr; }
    // Adds or replaces.
    void insert(const QString &name, JSON value);
    bool remove(QAnyStringView name);
    QStringList keys() const;

    const_iterator begin() const noexcept { return m_members.cbegin(); }
    const_iterator end() const noexcept { return m_members.cend(); }
    const JSONList<Member> &members() const noexcept { return m_members; }

    friend bool operator==(const JSONObject &a, const JSONObject &b);
    friend bool operator!=(const JSONObject &a, const JSONObject &b) { return !(a == b); }

private:
    friend class JSONReader;
    qsizetype lowerBound(QAnyStringView name, bool &found) const;
    void sortAndDeduplicate();

    JSONList<Member> m_members;
};

class JSON {
public:
    // The cases, in the order that also feeds the hash.
    enum class Type : quint8 { Null = 0, Bool = 1, Int = 2, Double = 3, String = 4, Array = 5, Object = 6 };

    // Literals: null, Boolean, any integer (gives `int`), any floating-point number (gives `double`),
    // text, JSONArray{...} (gives `array`), JSONObject{{name, value}, ...} (gives `object`).
    JSON()
    noexcept
        : m_type(Type::Null)
        , m_int(0)
    {
    }
    JSON(std::nullptr_t)
    noexcept
        : JSON()
    {
    }
    JSON(bool value)
    noexcept
        : m_type(Type::Bool)
        , m_bool(value)
    {
    }
    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    JSON(T value)
    noexcept
    {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(qint64)) {
            // Beyond the signed range a whole number reads back from text as a double, so it is one here.
            if (value > quint64(std::numeric_limits<qint64>::max())) {
                m_type = Type::Double;
                m_double = double(value);
                return;
            }
        }
        m_type = Type::Int;
        m_int = qint64(value);
    }
    template <typename T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
    JSON(T value)
    noexcept
        : m_type(Type::Double)
        , m_double(double(value))
    {
    }
    JSON(const QString &value)
        : m_type(Type::String)
    {
        new (&m_string) QString(value);
    }
    JSON(QString &&value)
    noexcept
        : m_type(Type::String)
    {
        new (&m_string) QString(std::move(value));
    }
    JSON(const char *utf8)
        : JSON(QString::fromUtf8(utf8))
    {
    }
    JSON(QLatin1StringView value)
        : JSON(QString(value))
    {
    }
    JSON(QStringView value)
        : JSON(value.toString())
    {
    }
    JSON(const JSONArray &value)
        : m_type(Type::Array)
    {
        new (&m_array) JSONArray(value);
    }
    JSON(JSONArray &&value)
    noexcept
        : m_type(Type::Array)
    {
        new (&m_array) JSONArray(std::move(value));
    }
    JSON(const JSONObject &value)
        : m_type(Type::Object)
    {
        new (&m_object) JSONObject(value);
    }
    JSON(JSONObject &&value)
    noexcept
        : m_type(Type::Object)
    {
        new (&m_object) JSONObject(std::move(value));
    }

    JSON(const JSON &other);
    // Moves relocate the payload as it is: QString, QList and JSONObject are relocatable types.
    JSON(JSON &&other) noexcept { relocateFrom(other); }
    JSON &operator=(const JSON &other);
    JSON &operator=(JSON &&other) noexcept
    {
        if (this != &other) {
            destroy();
            relocateFrom(other);
        }
        return *this;
    }
    ~JSON() { destroy(); }

    Type type() const noexcept { return m_type; }
    bool isNull() const noexcept { return m_type == Type::Null; }

    // Checked accessors: the payload when the case matches, otherwise absent.
    std::optional<QString> stringValue() const;
    std::optional<bool> boolValue() const;
    // For a `double`, the payload truncated toward zero; absent when it is not finite or out of range.
    std::optional<qint64> intValue() const;
    std::optional<JSONArray> arrayValue() const;
    std::optional<JSONObject> objectValue() const;

    // Unchecked payload access for code that has just tested type(); the case must match.
    bool toBool() const noexcept { return m_bool; }
    qint64 toInt() const noexcept { return m_int; }
    double toDouble() const noexcept { return m_double; }
    const QString &toString() const noexcept { return m_string; }
    const JSONArray &toArray() const noexcept { return m_array; }
    const JSONObject &toObject() const noexcept { return m_object; }

    // The member of that name of an `object`, or the element at 0 <= index < count of an `array`;
    // absent otherwise (never an error).
    std::optional<JSON> operator[](QAnyStringView name) const;
    std::optional<JSON> operator[](qsizetype index) const;
    // The same without copying; nullptr when absent.
    const JSON *member(QAnyStringView name) const;
    const JSON *element(qsizetype index) const;

    // A path lookup in the manner of RFC 6901: pieces split at "/" (empty pieces dropped), "~1" then
    // "~0" unescaped; "*" keeps an array as it is; array indices are decimal with an optional sign.
    std::optional<JSON> pointer(QStringView path) const;

    // The value as compact JSON text; "null" when it holds a non-finite double.
    QString rawText() const;
    // The same as UTF-8 bytes; none when it holds a non-finite double.
    std::optional<QByteArray> toJSONText() const;
    // Whether toJSONText() would succeed (no non-finite double anywhere inside).
    bool isEncodable() const;

    // The value read from JSON text; `null` when the text is not exactly one JSON value.
    static JSON fromRawText(QStringView text);
    static JSON fromJSONText(QByteArrayView utf8);
    // The same, but failing with a DecodingError (DataCorrupted) when the text cannot be read.
    static JSON parse(QByteArrayView utf8);

    // Conversions to and from typed records; defined in core/JSONCoding.h (include it to use them).
    template <typename T> static JSON encode(const T &record);
    template <typename T> T decode() const;

    friend bool operator==(const JSON &a, const JSON &b);
    friend bool operator!=(const JSON &a, const JSON &b) { return !(a == b); }
    friend size_t qHash(const JSON &value, size_t seed) noexcept;

private:
    // The reader builds values in their final places rather than returning and moving them.
    friend class JSONReader;
    void destroy() noexcept
    {
        if (m_type >= Type::String)
            destroyPayload();
    }
    void destroyPayload() noexcept;
    void relocateFrom(JSON &other) noexcept
    {
        std::memcpy(static_cast<void *>(this), static_cast<const void *>(&other), sizeof(JSON));
        other.m_type = Type::Null;
    }
    void copyFrom(const JSON &other);

    Type m_type;
    union {
        bool m_bool;
        qint64 m_int;
        double m_double;
        QString m_string;
        JSONArray m_array;
        JSONObject m_object;
    };
};

template <typename T> bool operator==(const JSONList<T> &a, const JSONList<T> &b);
template <typename T> bool operator!=(const JSONList<T> &a, const JSONList<T> &b)
{
    return !(a == b);
}

// The lists' code is compiled once, in JSON.cpp.
extern template class JSONList<JSON>;
extern template class JSONList<JSONObject::Member>;
extern template bool operator==(const JSONList<JSON> &, const JSONList<JSON> &);
extern template bool operator==(const JSONList<JSONObject::Member> &, const JSONList<JSONObject::Member> &);

size_t qHash(const JSON &value, size_t seed = 0) noexcept;
size_t qHash(const JSONObject &value, size_t seed = 0) noexcept;

// The JSON name of a case, for messages ("a string", "an object", "null").
QString jsonTypeDescription(JSON::Type type);

} // namespace ostrel

Q_DECLARE_TYPEINFO(ostrel::JSON, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(ostrel::JSONArray, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(ostrel::JSONObject, Q_RELOCATABLE_TYPE);
