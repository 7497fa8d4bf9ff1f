#pragma once
// A small reader of Sieve words and strings, advancing over one text; each read gives a value or nothing.

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>

namespace ostrel {

struct SieveScanner {
    QString characters;
    qsizetype position = 0;
    // Whether the script requires "encoded-character": string() then decodes ${hex:...} and
    // ${unicode:...} as the server does.
    bool encodedCharacters = false;

    explicit SieveScanner(QString text, qsizetype position = 0)
        : characters(std::move(text))
        , position(position)
    {
    }

    bool atEnd() const { return position >= characters.size(); }
    QChar peek() const { return atEnd() ? QChar() : characters.at(position); }
    // Skips white space and line ends.
    void skipWhitespace();

    // An optional ":" followed by letters, digits and "_"; nothing when that is empty or just ":"
    // (a lone ":" is still consumed). Skips nothing first.
    std::optional<QString> word();
    // A double-quoted string with its backslash escapes undone (and its encoded characters decoded
    // when they are in force; an encoded character the server would refuse gives nothing).
    std::optional<QString> string();
    // After white space: one string as a one-element list, or "[" strings "]".
    std::optional<QStringList> stringList();

    // The script's leading require command: where it starts and ends (after its ";") and the names it
    // lists. Comments before it are skipped; none when the first command is something else, or when the
    // word "require" appears only inside a comment or a string.
    struct Command {
        qsizetype start = 0;
        qsizetype end = 0;
        QStringList names;
    };
    static std::optional<Command> requireCommand(const QString &text);
    // Every extension the script's require commands name (they all stand at its start).
    static QStringList requiredExtensions(const QString &text);
    // The value of a string with its encoded characters decoded (RFC 5228 section 2.4.2.4); a sequence
    // that is not well formed stays as written. None when a sequence names a value outside Unicode or
    // its octets are not UTF-8, which the server refuses.
    static std::optional<QString> decodingEncodedCharacters(const QString &value);
};

} // namespace ostrel
