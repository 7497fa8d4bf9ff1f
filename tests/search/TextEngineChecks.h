#pragma once
// What must hold for the text engines on any input: shared by the fuzz target and the test that replays
// its findings. A broken rule aborts with the rule's name.

#include "core/Email.h"
#include "core/Graphemes.h"
#include "core/PreviewText.h"
#include "search/MailClassifier.h"
#include "search/MessageHTML.h"
#include "search/SearchQuery.h"

#include <QtCore/QByteArrayView>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <limits>

namespace ostrel::checks {

inline void require(bool holds, const char *rule)
{
    if (!holds)
        qFatal("broken: %s", rule);
}

inline QString withoutHighlights(QString html)
{
    html.remove(MessageHTML::highlightOpening);
    html.remove(MessageHTML::highlightClosing);
    return html;
}

inline void checkText(const QString &text)
{
    // Previews: within the limit, and the single-pass steps read the text as the stepwise ones do.
    for (const int limit : { 0, 12, PreviewText::defaultLimit, std::numeric_limits<int>::max() }) {
        const QString html = PreviewText::fromHTML(text, limit);
        require(Graphemes::count(html) <= qsizetype(limit) + 1, "an HTML preview stays within its limit");
        require(html == PreviewText::stepwise::fromHTML(text, limit), "an HTML preview reads as the stepwise one");
        const QString plain = PreviewText::fromPlainText(text, limit);
        require(Graphemes::count(plain) <= qsizetype(limit) + 1, "a plain preview stays within its limit");
        require(PreviewText::finish(text, limit) == PreviewText::stepwise::finish(text, limit),
            "finishing stops reading only where the rest cannot matter");
    }
    require(PreviewText::decodeEntities(text) == PreviewText::stepwise::decodeEntities(text),
        "entities read in one pass as row by row");

    // Highlighting only ever adds whole highlight elements, whatever the terms (taken from the text
    // itself, and the words of the highlight element).
    QStringList terms = text.split(u' ', Qt::SkipEmptyParts).mid(0, 4);
    terms << QStringLiteral("mark") << QStringLiteral("style") << QStringLiteral("--") << QStringLiteral("=\"");
    const QString marked = MessageHTML::highlighting(text, terms);
    require(withoutHighlights(marked) == withoutHighlights(text), "highlighting adds only highlight elements");

    // The search language never fails and keeps its promises.
    const SearchQuery query = SearchQuery::parse(text, QTimeZone::utc());
    for (const QString &term : query.highlightTerms())
        require(Graphemes::count(term) > 1, "highlight terms are longer than one character");
    query.jmapFilter(QStringLiteral("inbox"));
    require(SearchQuery::parse(text, QTimeZone::utc()) == query, "parsing is a function of the text");
    SearchQuery::suggestions(text, { EmailAddress { text, QStringLiteral("a@b.example") } });

    EmailBodyPart part;
    part.cid = text.left(16);
    part.blobId = QStringLiteral("b");
    part.type = text.mid(16, 16);
    const MessageHTML::ImageData data { { QStringLiteral("b"), QByteArray("bytes") } };
    MessageHTML::inlining(text, { part }, data);
    MessageHTML::appending(text, { part }, data);
    MessageHTML::referencesRemoteContent(text);

    // The classifier on any envelope; an override for the sender is found whatever its case. The key
    // is lower-cased from a named string, as the preferences do: Qt lower-cases a lone surrogate after
    // a character that grows (U+0130) differently in a temporary.
    Email email(QStringLiteral("M1"));
    email.subject = text.left(64);
    email.preview = text;
    const QString sender = text.mid(8, 40);
    email.from = QList<EmailAddress> { EmailAddress { std::nullopt, sender } };
    const MailClassifier::Overrides overrides { { sender.toLower(), MailCategory::updates } };
    require(MailClassifier::category(email, overrides) == MailCategory::updates, "an override wins");
    MailClassifier::classify(email);
}

// The bytes as UTF-8 (invalid sequences become replacement characters) and, to reach lone surrogates
// and NUL, as raw UTF-16 code units.
inline void checkInput(QByteArrayView bytes)
{
    checkText(QString::fromUtf8(bytes));
    checkText(QString(reinterpret_cast<const QChar *>(bytes.data()), bytes.size() / 2));
}

} // namespace ostrel::checks
