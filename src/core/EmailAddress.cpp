#include "core/EmailAddress.h"
#include "core/ValueHash.h"

#include <QtCore/QStringList>
#include <QtCore/QTextBoundaryFinder>

namespace ostrel {

QString EmailAddress::shortName() const
{
    if (name && !name->isEmpty())
        return *name;
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    return at < 0 ? email : email.left(at);
}

namespace {

// The first grapheme cluster of a non-empty text, so accents and emoji stay whole.
QString firstCharacter(const QString &word)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    const qsizetype end = finder.toNextBoundary();
    return word.left(end > 0 ? end : 1);
}

} // namespace

QString EmailAddress::initials() const
{
    const QString source = shortName();
    QStringList words;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= source.size() && words.size() < 2; ++i) {
        const bool separator = i == source.size() || source[i] == QLatin1Char(' ') || source[i] == QLatin1Char('.')
            || source[i] == QLatin1Char('_');
        if (!separator)
            continue;
        if (i > start)
            words.append(source.mid(start, i - start));
        start = i + 1;
    }
    if (words.isEmpty())
        return QStringLiteral("?");
    QString result;
    for (const QString &word : words)
        result += firstCharacter(word);
    return result.toUpper();
}

QString EmailAddress::displayName() const
{
    if (name && !name->trimmed().isEmpty())
        return *name;
    return email;
}

QString EmailAddress::headerForm() const
{
    if (!name || name->isEmpty())
        return email;
    // A backslash is escaped too: left bare, one at the end of the name would escape the closing
    // quote and swallow the address into the name (RFC 5322 section 3.2.4, quoted-pair).
    QString quoted;
    quoted.reserve(name->size() + 2);
    for (const QChar c : *name) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1String("\" <") + email + QLatin1Char('>');
}

size_t qHash(const EmailAddress &address, size_t seed)
{
    return hashFields(seed, address.name, address.email);
}

} // namespace ostrel
