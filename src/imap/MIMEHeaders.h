#pragma once
// Reading the header block of a message or body part: fields, RFC 2047 encoded words, structured
// values with RFC 2231 parameters. Header bytes are read as UTF-8 when well-formed, else byte for
// byte as ISO 8859-1. Nothing here throws; unreadable input degrades to an absent or unchanged value.

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>
#include <optional>

namespace ostrel::MIMEHeaders {

// One header field as written, folding undone; surrounding white space removed from both texts.
struct Field {
    QString name;
    QString value;

    // Lookups compare this, so field names match whatever their letter case.
    QString key() const { return name.toLower(); }

    friend bool operator==(const Field &, const Field &) = default;
};

struct Split {
    QList<Field> fields;
    QByteArray body;
};

// A message cut at its first empty line (CR LF or LF) into the parsed header block and the body;
// without an empty line it is all header block and the body is empty.
Split split(QByteArrayView message);

// Where the body starts: the offset just after the first empty line, or -1 when there is none.
// headerEnd receives the length of the header block (the text before that empty line's break).
qsizetype bodyOffset(QByteArrayView message, qsizetype *headerEnd = nullptr);

// Unfolds a header block into its fields, in order, duplicates kept. A line without a colon is
// skipped; a continuation line before the first field is ignored.
QList<Field> parse(QByteArrayView headerBlock);

// The first field of that name, as written (encoded words not decoded).
std::optional<QString> rawValue(QStringView name, const QList<Field> &fields);

// The first field of that name with its encoded words decoded.
std::optional<QString> value(QStringView name, const QList<Field> &fields);

// Every field of that name, in order, each with its encoded words decoded.
QStringList values(QStringView name, const QList<Field> &fields);

// The text with its RFC 2047 encoded words (B and Q) decoded; white space between two decoded words
// is dropped, words that cannot be decoded stay exactly as written. Adjacent words in one charset are
// joined as bytes first, so a character split across two words survives.
QString decodeWords(const QString &text);

// The text cut at every separator outside double quotes (a backslash inside quotes escapes the next
// character). Pieces keep their quotes and white space; empty pieces are kept.
QStringList splitOutsideQuotes(QStringView text, QChar separator);

// A structured value: the main value before the first unquoted ";" and its parameters, names in
// lower case, RFC 2231 continuations joined and extended values percent-decoded in their charset.
struct Parameters {
    QString value;
    QMap<QString, QString> parameters;
};
Parameters parameters(QStringView text);

// "%XX" escapes as bytes, every other character as its UTF-8 bytes, the whole read in the charset.
QString percentDecoded(QStringView text, const std::optional<QString> &charset);

} // namespace ostrel::MIMEHeaders
