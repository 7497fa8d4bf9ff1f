/*
 * Builds the name text of a message row, picks the address its picture belongs to and finds the
 * stretches that search terms mark. senderText() puts names through display(), and
 * pictureAddress() takes the same first recipient or primary sender, so name and picture agree.
 * Nothing here keeps state: results depend on the arguments alone.
 */
#include "ui/main/MessageRowFormat.h"

#include <algorithm>

namespace ostrel {

namespace MessageRowFormat {

QString display(const EmailAddress &address, bool smartAddresses)
{
    const QString name = address.name.value_or(QString());
    if (smartAddresses) {
        // Only spaces and tabs count as empty here; the name itself is shown as stored.
        bool blank = true;
        for (const QChar c : name)
            if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
                blank = false;
        return blank ? address.email : name;
    }
    if (name.isEmpty())
        return address.email;
    // With smart addresses off, the name is quoted and its own quotes are escaped: Ann "Al" Lee
    // becomes "Ann \"Al\" Lee", followed by the address in angle brackets.
    QString escaped = name;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QStringLiteral("\" <") + address.email + QLatin1Char('>');
}

QString senderText(const Email &email, const MessageRowStyle &style)
{
    if (style.showsRecipients) {
        const QList<EmailAddress> to = email.to.value_or(QList<EmailAddress>());
        if (to.isEmpty())
            return QStringLiteral("(No Recipient)");
        QStringList names;
        for (qsizetype i = 0; i < std::min<qsizetype>(2, to.size()); ++i)
            names << display(to.at(i), style.smartAddresses);
        QString text = names.join(QStringLiteral(", "));
        // Five recipients give two names and " +3"; exactly two give no suffix.
        if (to.size() >= 3)
            text += QStringLiteral(" +") + QString::number(to.size() - 2);
        return text;
    }
    if (const std::optional<EmailAddress> from = email.primaryFrom())
        return display(*from, style.smartAddresses);
    return QStringLiteral("(Unknown Sender)");
}

std::optional<EmailAddress> pictureAddress(const Email &email, const MessageRowStyle &style)
{
    if (!style.showsRecipients)
        return email.primaryFrom();
    if (!email.to || email.to->isEmpty())
        return std::nullopt;
    return email.to->first();
}

} // namespace MessageRowFormat

namespace SearchHighlight {

QList<TextRange> ranges(const QString &text, const QStringList &terms)
{
    QList<TextRange> found;
    for (const QString &term : terms) {
        // indexOf() would find an empty term at once with length 0, so `from` would never advance
        // and the loop below would not end.
        if (term.isEmpty())
            continue;
        qsizetype from = 0;
        while (from < text.size()) {
            const qsizetype at = text.indexOf(term, from, Qt::CaseInsensitive);
            if (at < 0)
                break;
            found.append({ at, term.size() });
            from = at + term.size();
        }
    }
    std::sort(found.begin(), found.end(), [](const TextRange &a, const TextRange &b) { return a.start < b.start; });
    QList<TextRange> merged;
    for (const TextRange &range : std::as_const(found)) {
        // Sorted by start, a range need only be compared with the last merged one. Touching ranges
        // join too: {0, 3} and {3, 2} become {0, 5}. The max keeps a longer range whole: {2, 2}
        // inside {0, 6} leaves length 6.
        if (!merged.isEmpty() && range.start <= merged.last().start + merged.last().length) {
            TextRange &last = merged.last();
            last.length = std::max(last.start + last.length, range.start + range.length) - last.start;
        } else {
            merged.append(range);
        }
    }
    return merged;
}

} // namespace SearchHighlight
} // namespace ostrel
