#pragma once
// Values of an IMAP response text (atoms, quoted strings, numbers, parenthesised lists, literal
// markers, NIL) and the reader that turns a text into them. Lenient by design: whatever a server
// writes yields values and the callers decide what a shape means. A list nested beyond
// `maximumListDepth` is kept as a cut list (no elements; see IMAPValue::isCut), so one hostile value
// spoils only itself and the rest of its response still reads. Only a literal whose byte count cannot
// be read throws the IMAPError::transport that ends the link, as the scanner's limits do.
//
// A text is read once into one flat tree that every value read from it shares: a value is a handle
// on a node of that tree, so copying one costs a reference count, and an atom or a string stays a
// span of the text until its QString is asked for. A FETCH reply of thousands of messages is read
// with a few allocations per message instead of one per atom and list.

#include <QtCore/QAnyStringView>
#include <QtCore/QByteArrayView>
#include <QtCore/QList>
#include <QtCore/QSharedData>
#include <QtCore/QString>
#include <exception>
#include <optional>
#include <vector>

namespace ostrel {

class IMAPError;

// Deeper lists are cut: values are read, compared and freed recursively. A body structure, the
// deepest shape servers send, takes a few levels per nested part.
inline constexpr int maximumListDepth = 256;
// The longest literal a response may announce unless the link sets its own limit.
inline constexpr qint64 defaultMaxLiteralBytes = 512LL * 1024 * 1024;

// The byte count a literal marker announces ("{n}" or "{n+}"), from its digits: none when the count
// does not fit in 64 bits.
std::optional<qint64> literalByteCount(QStringView digits);
std::optional<qint64> literalByteCount(QByteArrayView digits);
// The error that ends the link when a server announces more than `allowed` literal bytes, or a count
// that cannot be read; `count` is the announced digits.
IMAPError literalTooLarge(QAnyStringView count, qint64 allowed);

// The values of one text, in reading order: a list's node comes first, its elements' nodes follow.
// The nodes live in the tree's own allocation, after it.
struct IMAPValueTree : QSharedData {
    struct Node {
        // A number's value, a literal's index, where an atom's or a string's text starts in `text`,
        // or for a list the index of the first node after its last element.
        qint64 value = 0;
        quint32 size = 0; // an atom's or a string's length in `text`; a list's element count
        quint8 kind = 0; // an IMAPValue::Kind
        // A string with backslashes in it (its text is read through them); a list nested too deep,
        // whose elements were passed over (a cut list).
        bool escaped = false;
    };

    // A tree with room for `count` nodes, all NIL until set.
    static IMAPValueTree *create(qsizetype count);
    static void operator delete(void *tree) { ::operator delete(tree); }

    Node *nodes() { return reinterpret_cast<Node *>(this + 1); }
    const Node *nodes() const { return reinterpret_cast<const Node *>(this + 1); }
    const Node &node(qsizetype index) const { return nodes()[index]; }
    // The node after `index` and everything inside it.
    qsizetype after(qsizetype index) const
    {
        const Node &n = node(index);
        return n.kind == listKind ? qsizetype(n.value) : index + 1;
    }

    static constexpr quint8 listKind = 3; // IMAPValue::Kind::list

    QString text;
    // What reading the text threw. A response keeps it and throws it again from every reader, so that
    // hostile values end the link where they are read, not where the response was cut.
    std::exception_ptr error;
    qsizetype count = 0;

private:
    IMAPValueTree() = default;
};

class IMAPValue {
public:
    enum class Kind : quint8 { atom, string, number, list, literal, nilValue };
    static_assert(quint8(Kind::list) == IMAPValueTree::listKind);

    // NIL.
    IMAPValue() = default;

    static IMAPValue atom(const QString &text);
    static IMAPValue string(const QString &text);
    static IMAPValue number(qint64 value);
    static IMAPValue list(const QList<IMAPValue> &items);
    // `index` counts the literal markers of one text from 0 and points into IMAPResponse::literals.
    static IMAPValue literal(int index);
    static IMAPValue nilValue() { return IMAPValue(); }

    Kind kind() const { return m_tree ? Kind(node().kind) : Kind::nilValue; }
    // The text of an atom or string, the decimal text of a number; none otherwise.
    std::optional<QString> text() const;
    // A number's value, or an atom's or string's whole text read as a decimal integer (optional sign,
    // within 64 bits); none otherwise.
    std::optional<qint64> integer() const;
    // The elements of a list; none otherwise. A cut list has none.
    std::optional<QList<IMAPValue>> items() const;
    // A list nested deeper than `maximumListDepth`: the reader passed over its elements.
    bool isCut() const;
    // Whether this list is cut or holds a cut list at any depth.
    bool holdsCutList() const;
    std::optional<int> literalIndex() const;
    // Whether this is an atom, string or number whose text is `name`, ASCII letters in either case;
    // makes no copy of an atom's or an unescaped string's text.
    bool hasName(QAnyStringView name) const;

    friend bool operator==(const IMAPValue &a, const IMAPValue &b);
    friend bool operator!=(const IMAPValue &a, const IMAPValue &b) { return !(a == b); }

private:
    friend class IMAPData;
    friend class IMAPItems;
    friend class IMAPResponse;

    IMAPValue(QExplicitlySharedDataPointer<const IMAPValueTree> tree, qsizetype node)
        : m_tree(std::move(tree))
        , m_node(node)
    {
    }
    static IMAPValue single(IMAPValueTree::Node node, const QString &text = QString());
    const IMAPValueTree::Node &node() const { return m_tree->node(m_node); }
    // An atom's or a string's text as it stands in the response, escapes included.
    QStringView span() const;

    QExplicitlySharedDataPointer<const IMAPValueTree> m_tree; // none for NIL made here
    qsizetype m_node = 0;
};

size_t qHash(const IMAPValue &value, size_t seed = 0);

} // namespace ostrel

Q_DECLARE_TYPEINFO(ostrel::IMAPValue, Q_RELOCATABLE_TYPE);

namespace ostrel {

// Debug text of a value, for test failures: atom X, "string", 42, (list), {literal 0}, NIL.
QString describe(const IMAPValue &value);

// A list's elements taken two at a time as name and value, as FETCH and STATUS send them. A name
// without text is skipped with its value, a later name wins over an earlier one, an odd last element
// is ignored. Looks names up in the list itself: nothing is copied or hashed.
class IMAPItems {
public:
    IMAPItems() = default;
    // Anything but a list has no items.
    explicit IMAPItems(IMAPValue list)
        : m_list(std::move(list))
    {
    }

    // The value named `name` (ASCII letters in either case), or NIL when there is none.
    IMAPValue value(QAnyStringView name) const;
    bool contains(QAnyStringView name) const;

private:
    std::optional<IMAPValue> find(QAnyStringView name) const;

    IMAPValue m_list;
};

class IMAPData {
public:
    // Every value of a text, read into one tree; throws what `parse` throws.
    static QExplicitlySharedDataPointer<const IMAPValueTree> read(const QString &text);
    // The values at the top of a tree, in order.
    static QList<IMAPValue> values(const QExplicitlySharedDataPointer<const IMAPValueTree> &tree);
    // Every value of a text, in order.
    static QList<IMAPValue> parse(const QString &text) { return values(read(text)); }

private:
    IMAPData(const QString &text, std::vector<IMAPValueTree::Node> &nodes);

    void readAll();
    void skipSpaces();
    void readList(int depth);
    void skipList();
    void readString();
    bool readLiteralMarker();
    void readAtom();

    const QChar *m_characters;
    qsizetype m_size;
    qsizetype m_index = 0;
    int m_literalCount = 0;
    std::vector<IMAPValueTree::Node> &m_nodes;
};

// A decimal integer with an optional sign within the signed 64-bit range, or none.
std::optional<qint64> decimalInteger(QStringView text);

} // namespace ostrel
