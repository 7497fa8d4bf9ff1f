#pragma once
// Values of an IMAP response text (atoms, quoted strings, numbers, parenthesised lists, literal
// markers, NIL) and the reader that turns a text into them. Lenient by design: whatever a server
// writes yields values and the callers decide what a shape means. Only what no sound server sends
// (lists nested beyond `maximumListDepth`, a literal whose byte count cannot be read) throws the
// IMAPError::transport that ends the link, as the scanner's limits do.

#include <QtCore/QAnyStringView>
#include <QtCore/QByteArrayView>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <optional>

namespace ostrel {

class IMAPError;

// Deeper lists are refused: values are read, compared and freed recursively. A body structure, the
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

class IMAPValue {
public:
    enum class Kind { atom, string, number, list, literal, nilValue };

    // NIL.
    IMAPValue()
        : m_kind(Kind::nilValue)
    {
    }

    static IMAPValue atom(const QString &text) { return IMAPValue(Kind::atom, text); }
    static IMAPValue string(const QString &text) { return IMAPValue(Kind::string, text); }
    static IMAPValue number(qint64 value);
    static IMAPValue list(QList<IMAPValue> items);
    // `index` counts the literal markers of one text from 0 and points into IMAPResponse::literals.
    static IMAPValue literal(int index);
    static IMAPValue nilValue() { return IMAPValue(Kind::nilValue, QString()); }

    Kind kind() const { return m_kind; }
    // The text of an atom or string, the decimal text of a number; none otherwise.
    std::optional<QString> text() const;
    // A number's value, or an atom's or string's whole text read as a decimal integer (optional sign,
    // within 64 bits); none otherwise.
    std::optional<qint64> integer() const;
    // The elements of a list; none otherwise.
    std::optional<QList<IMAPValue>> items() const;
    std::optional<int> literalIndex() const;

    friend bool operator==(const IMAPValue &a, const IMAPValue &b);
    friend bool operator!=(const IMAPValue &a, const IMAPValue &b) { return !(a == b); }

private:
    IMAPValue(Kind kind, const QString &text)
        : m_kind(kind)
        , m_text(text)
    {
    }

    Kind m_kind;
    QString m_text;
    qint64 m_number = 0;
    QList<IMAPValue> m_items;
};

size_t qHash(const IMAPValue &value, size_t seed = 0);

} // namespace ostrel

Q_DECLARE_TYPEINFO(ostrel::IMAPValue, Q_RELOCATABLE_TYPE);

namespace ostrel {

// Debug text of a value, for test failures: atom X, "string", 42, (list), {literal 0}, NIL.
QString describe(const IMAPValue &value);

class IMAPData {
public:
    explicit IMAPData(const QString &text);

    // Every value of a text, in order.
    static QList<IMAPValue> parse(const QString &text);
    // A list's elements taken two at a time as key and value, keys upper-cased; a key without text
    // is skipped with its value, a later key replaces an earlier one, an odd last element is ignored.
    static QHash<QString, IMAPValue> pairs(const QList<IMAPValue> &elements);

    // The next value, or none at the end of the text.
    std::optional<IMAPValue> next();

private:
    void skipSpaces();
    IMAPValue readList(int depth);
    IMAPValue readString();
    std::optional<IMAPValue> readLiteralMarker();
    IMAPValue readAtom();

    QString m_text;
    const QChar *m_characters;
    qsizetype m_size;
    qsizetype m_index = 0;
    int m_literalCount = 0;
};

// A decimal integer with an optional sign within the signed 64-bit range, or none.
std::optional<qint64> decimalInteger(QStringView text);

} // namespace ostrel
