/*
 * Turns the text of a server response into typed values: atoms, quoted strings, numbers, NIL,
 * lists and markers for literals. IMAPData::read() scans the text once into a flat array of nodes,
 * a list directly before its elements, and copies them with the text into one shared tree. A value
 * is a handle on that tree plus a node index, so walking into lists copies no text; texts are cut
 * out and unescaped when asked for. A list node stores the index just after its last element,
 * which lets every walk step over nested lists. Values can also be built by hand, each with a tree
 * of its own, and IMAPItems looks up names in a list of alternating names and values.
 */
#include "imap/IMAPData.h"

#include "imap/IMAPError.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QStringList>
#include <algorithm>
#include <limits>
#include <memory>
#include <type_traits>

namespace ostrel {

// Reads an optional sign and then digits to the end of the text: "+5" gives 5. Empty text, a lone
// sign, any other character and a value outside 64 bits give none.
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
        // Tests before multiplying, as signed overflow is undefined. Division rounds towards zero:
        // with value at -922337203685477580, digit 8 has exactly that bound and reaches the lowest
        // value, while digit 9 has the bound -922337203685477579 and is refused.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // Without a minus sign the digits 9223372036854775808 end here; their positive value does not
    // fit, and negating the lowest value would overflow.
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
    // char may be signed: without the cast a byte such as 0xE9 would widen to 0xFFE9.
    return uchar(c);
}

// Shared by both literalByteCount() overloads. Unlike decimalInteger() it takes no sign, so a
// count can't be negative; empty, non-digit and overflowing input give none.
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

namespace {

using Node = IMAPValueTree::Node;
using Tree = QExplicitlySharedDataPointer<const IMAPValueTree>;

constexpr quint8 kindCode(IMAPValue::Kind kind)
{
    return quint8(kind);
}

bool isTextKind(quint8 kind)
{
    return kind == kindCode(IMAPValue::Kind::atom) || kind == kindCode(IMAPValue::Kind::string);
}

// Valid for atoms and strings alone, whose value and size are an offset and a length in the tree's
// text. In other kinds these fields mean something else. The view borrows that text and must not
// outlive the tree.
QStringView spanOf(const IMAPValueTree &tree, const Node &node)
{
    return QStringView(tree.text).sliced(qsizetype(node.value), qsizetype(node.size));
}

// A quoted string's text as it stands between the quotes: a backslash takes the next character as it
// is; one at the very end of an unterminated string stays.
QString unescaped(QStringView raw)
{
    QString text;
    text.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == QLatin1Char('\\') && i + 1 < raw.size())
            ++i;
        text.append(raw[i]);
    }
    return text;
}

// An atom's, string's or number's text as a QString; none for other kinds.
std::optional<QString> textOf(const IMAPValueTree &tree, const Node &node)
{
    switch (IMAPValue::Kind(node.kind)) {
    case IMAPValue::Kind::atom:
    case IMAPValue::Kind::string: {
        if (node.escaped)
            return unescaped(spanOf(tree, node));
        // A value made on its own is the whole of its tree's text: shared, not copied.
        if (node.value == 0 && qsizetype(node.size) == tree.text.size())
            return tree.text;
        return spanOf(tree, node).toString();
    }
    case IMAPValue::Kind::number:
        return QString::number(node.value);
    default:
        return std::nullopt;
    }
}

// Folds ASCII letters only, whatever the locale, so other letters have to match exactly.
char16_t asciiUpper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - (u'a' - u'A')) : c;
}

template <typename View> bool sameName(QStringView text, View name)
{
    if (text.size() != name.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (asciiUpper(text[i].unicode()) != asciiUpper(name[i].unicode()))
            return false;
    return true;
}

// The comparison goes unit by unit and needs equal lengths. UTF-8 breaks that beyond ASCII ("é" is
// two bytes but one UTF-16 unit), so such a name is converted first; a pure ASCII one is compared
// in place without an allocation.
bool sameName(QStringView text, QAnyStringView name)
{
    return name.visit([text](auto view) -> bool {
        if constexpr (std::is_same_v<decltype(view), QUtf8StringView>) {
            const QByteArrayView bytes(view.data(), view.size());
            for (const char c : bytes)
                if (uchar(c) >= 0x80)
                    return sameName(text, QStringView(view.toString()));
            return sameName(text, QLatin1StringView(bytes));
        } else {
            return sameName(text, view);
        }
    });
}

bool hasName(const IMAPValueTree &tree, const Node &node, QAnyStringView name)
{
    // Plain text is compared where it stands. Escaped text is unescaped first, and a number is
    // compared by its decimal form, so one read from "007" answers to "7". Lists, literals and NIL
    // match no name.
    if (isTextKind(node.kind) && !node.escaped)
        return sameName(spanOf(tree, node), name);
    const std::optional<QString> text = textOf(tree, node);
    return text && sameName(QStringView(*text), name);
}

// How many nodes a value takes with everything inside it.
qsizetype nodeCount(const IMAPValueTree *tree, qsizetype first)
{
    // A value without a tree is NIL and still takes one node in the list that holds it.
    return tree ? tree->after(first) - first : 1;
}

// Copies a value with everything inside it to `out` from node `at` on, its texts with it; the index
// after it.
qsizetype copyValue(IMAPValueTree &out, qsizetype at, const IMAPValueTree *tree, qsizetype first)
{
    if (!tree)
        return at + 1; // NIL, as created
    const qsizetype last = tree->after(first);
    for (qsizetype i = first; i < last; ++i, ++at) {
        Node node = tree->node(i);
        if (isTextKind(node.kind)) {
            const QStringView span = spanOf(*tree, node);
            // The offset must be taken before the append, while the text's length is still where
            // this span will begin. Raw text and escaped flag travel together, so unescaping later
            // gives the same result.
            node.value = out.text.size();
            out.text.append(span);
        } else if (node.kind == IMAPValueTree::listKind) {
            // The end index is absolute and has to move with the list: one at node 3 ending at 6,
            // copied to node 1, now ends at 6 - 3 + 1 = 4.
            node.value = node.value - i + at;
        }
        out.nodes()[at] = node;
    }
    return at;
}

} // namespace

// Takes header and nodes in one block; the assertion keeps the nodes that follow the header
// aligned. The caller fills in text and nodes before wrapping the tree in a Tree, which sees it as
// const.
IMAPValueTree *IMAPValueTree::create(qsizetype count)
{
    static_assert(sizeof(IMAPValueTree) % alignof(Node) == 0);
    void *memory = ::operator new(sizeof(IMAPValueTree) + size_t(count) * sizeof(Node));
    auto *tree = ::new (memory) IMAPValueTree;
    // NIL everywhere gives each node a defined state, and copyValue() relies on it when it skips a
    // node for a value without a tree.
    std::uninitialized_fill_n(tree->nodes(), count, Node { 0, 0, kindCode(IMAPValue::Kind::nilValue), false });
    tree->count = count;
    return tree;
}

IMAPValue IMAPValue::single(Node node, const QString &text)
{
    IMAPValueTree *tree = IMAPValueTree::create(1);
    tree->text = text;
    tree->nodes()[0] = node;
    return IMAPValue(Tree(tree), 0);
}

IMAPValue IMAPValue::atom(const QString &text)
{
    return single(Node { 0, quint32(text.size()), kindCode(Kind::atom), false }, text);
}

// The text counts as already unescaped, so a backslash in it stays a backslash.
IMAPValue IMAPValue::string(const QString &text)
{
    return single(Node { 0, quint32(text.size()), kindCode(Kind::string), false }, text);
}

IMAPValue IMAPValue::number(qint64 value)
{
    return single(Node { value, 0, kindCode(Kind::number), false });
}

IMAPValue IMAPValue::literal(int index)
{
    return single(Node { index, 0, kindCode(Kind::literal), false });
}

// Counts the nodes first, since a tree can't grow, then copies each item behind the root. The new
// list shares nothing with the trees its items came from.
IMAPValue IMAPValue::list(const QList<IMAPValue> &items)
{
    qsizetype count = 1;
    for (const IMAPValue &item : items)
        count += nodeCount(item.m_tree.data(), item.m_node);
    IMAPValueTree *tree = IMAPValueTree::create(count);
    qsizetype at = 1;
    for (const IMAPValue &item : items)
        at = copyValue(*tree, at, item.m_tree.data(), item.m_node);
    // The root is node 0, so the total count is also its end index. An atom and a list of two
    // numbers give 1 + 1 + 3 = 5 nodes but a size of 2, for size counts direct elements.
    tree->nodes()[0] = Node { count, quint32(items.size()), kindCode(Kind::list), false };
    return IMAPValue(Tree(tree), 0);
}

QStringView IMAPValue::span() const
{
    return spanOf(*m_tree, node());
}

std::optional<QString> IMAPValue::text() const
{
    if (!m_tree)
        return std::nullopt;
    return textOf(*m_tree, node());
}

std::optional<qint64> IMAPValue::integer() const
{
    switch (kind()) {
    case Kind::number:
        return node().value;
    case Kind::atom:
    case Kind::string:
        // Quoted digits count as an integer too. Only text with backslashes needs the unescaped
        // copy; the rest is parsed in place.
        return node().escaped ? decimalInteger(*text()) : decimalInteger(span());
    default:
        return std::nullopt;
    }
}

std::optional<QList<IMAPValue>> IMAPValue::items() const
{
    if (kind() != Kind::list)
        return std::nullopt;
    QList<IMAPValue> items;
    items.reserve(node().size);
    const qsizetype end = qsizetype(node().value);
    // after() passes over whole nested lists. In (a (b c) d) the nodes are 0 to 5 with the end at
    // 6, and the loop visits 1, 2 and 5. Each element shares the tree and keeps all of it alive.
    for (qsizetype i = m_node + 1; i < end; i = m_tree->after(i))
        items.append(IMAPValue(m_tree, i));
    return items;
}

bool IMAPValue::isCut() const
{
    // The flag has two uses: on a text it says that backslashes are still in the span, on a list
    // that its elements were dropped for being nested too deep.
    return kind() == Kind::list && node().escaped;
}

bool IMAPValue::holdsCutList() const
{
    if (kind() != Kind::list)
        return false;
    // All descendants lie between the list and its end index, so one flat pass covers every depth,
    // the list itself included.
    const qsizetype end = m_tree->after(m_node);
    for (qsizetype i = m_node; i < end; ++i) {
        const Node &each = m_tree->node(i);
        if (each.kind == IMAPValueTree::listKind && each.escaped)
            return true;
    }
    return false;
}

std::optional<int> IMAPValue::literalIndex() const
{
    if (kind() == Kind::literal)
        return int(node().value);
    return std::nullopt;
}

bool IMAPValue::hasName(QAnyStringView name) const
{
    return m_tree && ostrel::hasName(*m_tree, node(), name);
}

// Compares content, so values from different trees can be equal. Kinds must agree (the atom a is
// not the string "a"), and case counts, unlike in hasName().
bool operator==(const IMAPValue &a, const IMAPValue &b)
{
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case IMAPValue::Kind::atom:
    case IMAPValue::Kind::string:
        // Once a backslash is involved, different spans can mean the same text: "a\b" and "ab" are
        // equal after unescaping.
        if (!a.node().escaped && !b.node().escaped)
            return a.span() == b.span();
        return a.text() == b.text();
    case IMAPValue::Kind::number:
    case IMAPValue::Kind::literal:
        return a.node().value == b.node().value;
    case IMAPValue::Kind::list:
        // The cut flag is compared so that a cut list, which has no elements, does not equal a
        // truly empty one. The cheap checks come before the recursive one.
        return a.node().size == b.node().size && a.node().escaped == b.node().escaped && *a.items() == *b.items();
    case IMAPValue::Kind::nilValue:
        return true;
    }
    return false;
}

// Must agree with operator==, hence the unescaped text rather than the span. A cut list and an
// empty one hash alike, which is allowed since equality still tells them apart.
size_t qHash(const IMAPValue &value, size_t seed)
{
    seed = ::qHash(int(value.kind()), seed);
    switch (value.kind()) {
    case IMAPValue::Kind::atom:
    case IMAPValue::Kind::string:
        return ::qHash(*value.text(), seed);
    case IMAPValue::Kind::number:
        return ::qHash(*value.integer(), seed);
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

// For people to read, not to be parsed again: quotes inside a string are not escaped, and a cut
// list shows as "()". The list (a "b" 5) becomes (atom a, "b", 5).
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

std::optional<IMAPValue> IMAPItems::find(QAnyStringView name) const
{
    if (m_list.kind() != IMAPValue::Kind::list)
        return std::nullopt;
    const IMAPValueTree &tree = *m_list.m_tree;
    const qsizetype end = qsizetype(m_list.node().value);
    qsizetype found = -1;
    // Steps by pairs, so a value that happens to equal the name is not taken for a key. In (UID 7
    // FLAGS (a b)) the keys are nodes 1 and 3; the value at 4 ends at 7, the end of the list.
    for (qsizetype key = m_list.m_node + 1; key < end;) {
        const qsizetype value = tree.after(key);
        if (value >= end) // an odd last element names nothing
            break;
        if (hasName(tree, tree.node(key), name))
            found = value; // and on: a later name wins
        key = tree.after(value);
    }
    if (found < 0)
        return std::nullopt;
    return IMAPValue(m_list.m_tree, found);
}

// A missing name and one whose value is NIL look the same here; contains() or find() tells them
// apart.
IMAPValue IMAPItems::value(QAnyStringView name) const
{
    return find(name).value_or(IMAPValue());
}

bool IMAPItems::contains(QAnyStringView name) const
{
    return find(name).has_value();
}

// Keeps a pointer into the text and a reference to the node list, so both must outlive the reader.
IMAPData::IMAPData(const QString &text, std::vector<Node> &nodes)
    : m_characters(text.constData())
    , m_size(text.size())
    , m_nodes(nodes)
{
}

Tree IMAPData::read(const QString &text)
{
    // Spans and counts are 32-bit; the scanner's limits keep real responses far below.
    if (text.size() > qsizetype(std::numeric_limits<quint32>::max()))
        throw IMAPError::transport(QStringLiteral("The server sent a response longer than %1 bytes.")
                                       .arg(std::numeric_limits<quint32>::max()));
    // The nodes are read into a scratch list kept per thread and copied out at their exact size: one
    // allocation per text instead of a list growing step by step.
    thread_local std::vector<Node> scratch;
    // Drops what the last read left, including the nodes of one that ended in an exception, but
    // keeps the memory for reuse.
    scratch.clear();
    // A guard rather than a last statement, so that it also runs when readAll() throws.
    const auto trim = qScopeGuard([] {
        // A hostile text can take millions of nodes; so much is not kept for the next one.
        if (scratch.capacity() > 65536)
            std::vector<Node>().swap(scratch);
    });
    IMAPData(text, scratch).readAll();
    // Created only after the whole text has been read, so an exception from the reading leaves no
    // unowned tree behind.
    IMAPValueTree *tree = IMAPValueTree::create(qsizetype(scratch.size()));
    tree->text = text;
    std::copy(scratch.begin(), scratch.end(), tree->nodes());
    return Tree(tree);
}

QList<IMAPValue> IMAPData::values(const Tree &tree)
{
    QList<IMAPValue> values;
    // A text can hold several values side by side; after() goes from one top-level value to the
    // next without entering lists.
    for (qsizetype i = 0; i < tree->count; i = tree->after(i))
        values.append(IMAPValue(tree, i));
    return values;
}

void IMAPData::skipSpaces()
{
    while (m_index < m_size && m_characters[m_index] == QLatin1Char(' '))
        ++m_index;
}

void IMAPData::readAll()
{
    // Each turn uses up at least one character, which is what ends the loop. A "{" that does not
    // open a valid marker is read as the start of an atom.
    while (true) {
        skipSpaces();
        if (m_index >= m_size)
            return;
        const QChar c = m_characters[m_index];
        if (c == QLatin1Char(')')) // a stray close outside any list
            ++m_index;
        else if (c == QLatin1Char('('))
            readList(1);
        else if (c == QLatin1Char('"'))
            readString();
        else if (c != QLatin1Char('{') || !readLiteralMarker())
            readAtom();
    }
}

void IMAPData::readList(int depth)
{
    // Bounds the recursion, so that nesting chosen by the server can't exhaust the stack.
    if (depth > maximumListDepth) {
        skipList();
        return;
    }
    ++m_index; // "("
    // Remembers an index, not a reference: reading the elements appends to the vector and may move
    // it.
    const size_t list = m_nodes.size();
    m_nodes.push_back(Node { 0, 0, kindCode(IMAPValue::Kind::list), false });
    quint32 count = 0;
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
            readList(depth + 1);
        else if (c == QLatin1Char('"'))
            readString();
        else if (c != QLatin1Char('{') || !readLiteralMarker())
            readAtom();
        ++count;
    }
    // Filled in last, when the end is known. For (a (b)) the nodes are list, a, list, b: the inner
    // list gets end 4 and size 1, the outer one end 4 and size 2.
    m_nodes[list].value = qint64(m_nodes.size());
    m_nodes[list].size = count;
}

void IMAPData::skipList()
{
    // Read without recursion and kept as one cut list without elements. Strings are passed over
    // whole, so a parenthesis inside one counts for nothing, and literal markers are still counted,
    // so the literals after the list keep their indexes.
    const size_t list = m_nodes.size();
    m_nodes.push_back(Node { 0, 0, kindCode(IMAPValue::Kind::list), true });
    ++m_index; // "("
    qint64 open = 1;
    while (m_index < m_size && open > 0) {
        const QChar c = m_characters[m_index];
        if (c == QLatin1Char('(')) {
            ++open;
            ++m_index;
        } else if (c == QLatin1Char(')')) {
            --open;
            ++m_index;
        } else if (c == QLatin1Char('"')) {
            readString();
            // readString() was called for its movement through the text; the node it appended must
            // go, or it would become a stray value after the cut list.
            m_nodes.pop_back();
        } else if (c == QLatin1Char('{') && readLiteralMarker()) {
            // Removes the node only; the literal counter stays advanced.
            m_nodes.pop_back();
        } else {
            ++m_index;
        }
    }
    // With every inner node removed this is the index right after the list itself, so walks find
    // it empty and go on to the next value.
    m_nodes[list].value = qint64(m_nodes.size());
}

void IMAPData::readString()
{
    ++m_index; // opening quote
    const qsizetype start = m_index;
    bool escaped = false;
    while (m_index < m_size) {
        const QChar c = m_characters[m_index];
        if (c == QLatin1Char('"'))
            break;
        if (c == QLatin1Char('\\') && m_index + 1 < m_size) {
            escaped = true;
            // Steps over the backslash and the character after it, so an escaped quote does not
            // end the string.
            m_index += 2;
            continue;
        }
        ++m_index; // a backslash at the very end stays in the string
    }
    // The span leaves out the quotes but keeps the backslashes: "a\"b" is stored with size 4 and
    // the flag set, and reads as a"b. An unterminated string ends with the text.
    m_nodes.push_back(Node { start, quint32(m_index - start), kindCode(IMAPValue::Kind::string), escaped });
    if (m_index < m_size)
        ++m_index; // closing quote
}

// Accepts {12} and {12+}. On false nothing has moved and no node was added, so the caller can read
// the same characters as an atom; on true the marker is behind m_index and its node is appended.
bool IMAPData::readLiteralMarker()
{
    qsizetype i = m_index + 1;
    const qsizetype digitsStart = i;
    while (i < m_size && m_characters[i].unicode() >= u'0' && m_characters[i].unicode() <= u'9')
        ++i;
    if (i == digitsStart)
        return false;
    const QStringView digits(m_characters + digitsStart, i - digitsStart);
    if (i < m_size && m_characters[i] == QLatin1Char('+'))
        ++i;
    if (i >= m_size || m_characters[i] != QLatin1Char('}'))
        return false;
    // The scanner ends the link on such a count before any text reaches here; a text from elsewhere
    // is refused alike rather than given a marker without a payload.
    if (!literalByteCount(digits))
        throw literalTooLarge(digits, defaultMaxLiteralBytes);
    m_index = i + 1;
    // The node carries the marker's running number in the text, not its byte count, so literals
    // are matched to their payloads by order.
    m_nodes.push_back(Node { m_literalCount++, 0, kindCode(IMAPValue::Kind::literal), false });
    return true;
}

// Must start on a character other than a space or parenthesis: the word would otherwise be empty,
// leaving front() nothing to return. Quotes, braces and brackets inside a word are ordinary
// characters, so BODY[HEADER.FIELDS (FROM)] becomes an atom, a list and the atom "]".
void IMAPData::readAtom()
{
    const qsizetype start = m_index;
    while (m_index < m_size) {
        const QChar c = m_characters[m_index];
        if (c == QLatin1Char(' ') || c == QLatin1Char('(') || c == QLatin1Char(')'))
            break;
        ++m_index;
    }
    const QStringView word(m_characters + start, m_index - start);
    const char16_t first = word.front().unicode();
    // Spares most words the number parse. A word that starts like a number but isn't one, such as
    // "-" or "1a", or that doesn't fit 64 bits, stays an atom with its full text.
    const bool mayBeNumber = (first >= u'0' && first <= u'9') || first == u'+' || first == u'-';
    if (word.size() == 3 && word.compare(QLatin1String("NIL"), Qt::CaseInsensitive) == 0)
        m_nodes.push_back(Node { 0, 0, kindCode(IMAPValue::Kind::nilValue), false });
    else if (const auto n = mayBeNumber ? decimalInteger(word) : std::nullopt)
        m_nodes.push_back(Node { *n, 0, kindCode(IMAPValue::Kind::number), false });
    else
        m_nodes.push_back(Node { start, quint32(word.size()), kindCode(IMAPValue::Kind::atom), false });
}

} // namespace ostrel
