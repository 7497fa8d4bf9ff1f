#pragma once
// One complete server response: its lines joined (literal markers kept where the server wrote them)
// and the literal payloads as bytes, with readers for the tag, the status, the message and the common
// shapes (LIST, FETCH, SEARCH, numbered data). Readers never fail: an unrecognised shape gives none.
// The text's values are read once, when the response is made (as its bytes arrive, for a response the
// scanner cuts), and every reader works on them.

#include "imap/IMAPData.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>

namespace ostrel {

class IMAPResponse {
public:
    enum class Status { ok, no, bad, bye, preauth };
    // "OK", "NO", "BAD", "BYE", "PREAUTH".
    static QString rawValue(Status status);
    // Exact upper-case match.
    static std::optional<Status> statusFromRaw(QStringView raw);

    struct Fetched {
        qint64 sequence = 0;
        IMAPItems items; // looked up by name, ASCII letters in either case
    };
    struct ListedMailbox {
        QStringList attributes; // in the server's letter case
        QString separator;
        QString name; // decoded from modified UTF-7
        friend bool operator==(const ListedMailbox &, const ListedMailbox &) = default;
    };

    IMAPResponse() = default;
    IMAPResponse(QString text, QList<QByteArray> literals = {});

    // The lines without their CR LF and without separators; literal bytes are not in it.
    QString text;
    // The literal payloads, in the order of their markers in `text`.
    QList<QByteArray> literals;

    // None for untagged responses, continuation requests and a text without any word.
    std::optional<QString> tag() const;
    bool isUntagged() const { return text.startsWith(QLatin1String("* ")); }
    bool isContinuation() const { return text.startsWith(QLatin1Char('+')); }
    // The second word, upper-cased, as a status; none with fewer than two words or another word.
    std::optional<Status> status() const;
    // Everything after the second space, as written; none when the text has fewer than two spaces.
    // Where a sentence is built from it, none counts as the empty text.
    std::optional<QString> message() const;
    QList<IMAPValue> values() const;

    std::optional<ListedMailbox> listedMailbox() const;
    std::optional<Fetched> fetched() const;
    std::optional<QList<qint64>> searchResults() const;
    // "* SORT 5 3 4" (RFC 5256): the numbers in the server's order.
    std::optional<QList<qint64>> sortResults() const;
    // "* 17 EXISTS" gives 17 for "EXISTS"; "* OK [UIDNEXT 4392] ..." gives 4392 for "UIDNEXT".
    std::optional<qint64> number(const QString &keyword) const;

    friend bool operator==(const IMAPResponse &a, const IMAPResponse &b)
    {
        return a.text == b.text && a.literals == b.literals;
    }
    friend bool operator!=(const IMAPResponse &a, const IMAPResponse &b) { return !(a == b); }

private:
    // The numbers after a second word `kind` (either letter case).
    std::optional<QList<qint64>> numbers(QStringView kind) const;
    // The values of `text`; read afresh when `text` has been changed since the response was made.
    // Throws what reading the text threw.
    QExplicitlySharedDataPointer<const IMAPValueTree> valueTree() const;

    QExplicitlySharedDataPointer<const IMAPValueTree> m_values;
};

size_t qHash(const IMAPResponse &response, size_t seed = 0);

} // namespace ostrel

// Lists of responses grow by moving their bytes, not element by element.
Q_DECLARE_TYPEINFO(ostrel::IMAPResponse, Q_RELOCATABLE_TYPE);
