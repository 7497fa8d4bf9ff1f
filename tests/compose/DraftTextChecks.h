#pragma once
// What the draft text tools promise whatever their input, as the unit tests and the fuzz target both
// check it: a display name in header form reads back as that one address, and quoted HTML keeps no
// element or event handler that quoting removes. Each returns false when the promise is broken.

#include "compose/ComposeDraft.h"

#include <QtCore/QRegularExpression>

namespace checks {

inline bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// An address the header form carries unchanged: "@", and nothing that quotes, brackets, separates
// or is white space.
inline bool isPlainAddress(const QString &email)
{
    if (!email.contains(QLatin1Char('@')))
        return false;
    for (const QChar c : email) {
        if (c.isSpace() || QStringView(u",;\"<>\\").contains(c) || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

// Names with white space at either end are trimmed by the parser, so only other names are checked.
inline bool addressReadsBack(const QString &name, const QString &email)
{
    if (name.isEmpty() || isSpaceOrTab(name.front()) || isSpaceOrTab(name.back()) || !isPlainAddress(email))
        return true;
    const ostrel::EmailAddress address { name, email };
    const QList<ostrel::EmailAddress> read
        = ostrel::ComposeDraft::parseAddresses(address.headerForm() + QStringLiteral(", b@x.org"));
    return read.size() == 2 && read.first() == address;
}

inline bool opensElement(const QString &html, QLatin1StringView name)
{
    const QString opening = QLatin1Char('<') + name;
    qsizetype at = 0;
    while ((at = html.indexOf(opening, at, Qt::CaseInsensitive)) >= 0) {
        const qsizetype end = at + opening.size();
        if (end >= html.size() || !(html[end].isLetterOrNumber() || html[end] == QLatin1Char('-')))
            return true;
        ++at;
    }
    return false;
}

inline bool isSafeQuote(const QString &quoted)
{
    for (const char *name : { "script", "head", "title", "meta", "link", "base", "iframe", "object" }) {
        if (opensElement(quoted, QLatin1String(name)))
            return false;
    }
    static const QRegularExpression handler(
        QStringLiteral("[\\s/\"']on[a-z]+\\s*="), QRegularExpression::CaseInsensitiveOption);
    qsizetype at = 0;
    while ((at = quoted.indexOf(QLatin1Char('<'), at)) >= 0) {
        qsizetype end = quoted.indexOf(QLatin1Char('>'), at);
        if (end < 0)
            end = quoted.size();
        if (handler.match(QStringView(quoted).mid(at, end - at)).hasMatch())
            return false;
        at = end;
    }
    return true;
}

// Every check on one input, as the fuzz target runs them.
inline bool holdsFor(const QString &text)
{
    using ostrel::ComposeDraft;
    for (const ostrel::EmailAddress &address : ComposeDraft::parseAddresses(text)) {
        if (!addressReadsBack(address.name.value_or(QString()), address.email))
            return false;
    }
    // The input as a display name of its own, cut where its last tab marks the address.
    const qsizetype tab = text.lastIndexOf(QLatin1Char('\t'));
    if (tab > 0 && !addressReadsBack(text.left(tab), text.mid(tab + 1)))
        return false;
    ComposeDraft::prefixed(text, QStringLiteral("Re:"));
    if (!isSafeQuote(ComposeDraft::sanitizedForQuoting(text, true))
        || !isSafeQuote(ComposeDraft::sanitizedForQuoting(text, false)))
        return false;
    ComposeDraft::plainText(text);
    ComposeDraft::htmlParagraphs(text);
    return true;
}

} // namespace checks
