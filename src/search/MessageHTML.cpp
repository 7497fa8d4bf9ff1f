#include "search/MessageHTML.h"
#include "core/Graphemes.h"
#include "search/ContentRuleList.h"

#include <QtCore/QMutex>
#include <optional>
#include <vector>

namespace ostrel::MessageHTML {

namespace {

// A media type as it may stand inside a URI in an attribute: letters, digits and the few marks a type
// name uses. Anything else (quotes, spaces, angle brackets from a hostile header) gives the fallback.
QString safeType(const std::optional<QString> &type, QLatin1StringView fallback)
{
    if (!type || type->isEmpty())
        return fallback;
    for (const QChar c : *type) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
            || (u < 0x80 && QLatin1StringView("!#$&^_.+-/").contains(QLatin1Char(char(u))));
        if (!ok)
            return fallback;
    }
    return *type;
}

QString dataURI(const QString &type, const QByteArray &bytes)
{
    return QLatin1StringView("data:") + type + QLatin1StringView(";base64,") + QString::fromLatin1(bytes.toBase64());
}

const QByteArray *bytesFor(const EmailBodyPart &part, const ImageData &data)
{
    if (!part.blobId || data.isEmpty())
        return nullptr;
    const auto it = data.constFind(*part.blobId);
    return it == data.cend() ? nullptr : &*it;
}

// A later term must not match inside the tags an earlier one wrote, so the marked text is kept as
// pieces: slices of the source text, and the written tags apart from them.
struct Piece {
    enum Kind { text, opening, closing } kind;
    qsizetype start = 0;
    qsizetype length = 0;
};

// The end of the tag whose "<" is at `open` (the index of its ">", or the text's size when it never
// ends). A ">" inside a quoted attribute value does not end it.
qsizetype tagEnd(QStringView html, qsizetype open)
{
    const qsizetype n = html.size();
    for (qsizetype i = open + 1; i < n; ++i) {
        const QChar c = html[i];
        if (c == u'>')
            return i;
        if (c != u'=')
            continue;
        qsizetype v = i + 1;
        while (
            v < n && (html[v] == u' ' || html[v] == u'\t' || html[v] == u'\n' || html[v] == u'\r' || html[v] == u'\f'))
            ++v;
        if (v < n && (html[v] == u'"' || html[v] == u'\'')) {
            const qsizetype quote = html.indexOf(html[v], v + 1);
            if (quote < 0)
                return n;
            i = quote;
        } else {
            i = v - 1;
        }
    }
    return n;
}

bool opensElement(QStringView html, qsizetype open, QLatin1StringView name)
{
    return html.sliced(open + 1).startsWith(name, Qt::CaseInsensitive);
}

// Where text stops being markable from the "<" at `open` on: past the end of a style or script element
// or a comment (the whole rest when it is never closed), or past the tag.
qsizetype skipMarkup(QStringView html, qsizetype open)
{
    for (const char *element : { "style", "script" }) {
        const QLatin1StringView name(element);
        if (!opensElement(html, open, name))
            continue;
        const QString closing = QLatin1StringView("</") + name + u'>';
        const qsizetype close = html.indexOf(closing, open, Qt::CaseInsensitive);
        return close < 0 ? html.size() : close + closing.size();
    }
    if (html.sliced(open).startsWith(u"<!--")) {
        // "<!-->" and "<!--->" already close, as browsers read them.
        const qsizetype close = html.indexOf(u"-->", open + 2);
        return close < 0 ? html.size() : close + 3;
    }
    const qsizetype end = tagEnd(html, open);
    return end < html.size() ? end + 1 : end;
}

} // namespace

QString inlining(const QString &html, const QList<EmailBodyPart> &parts, const ImageData &data)
{
    QString result = html;
    for (const EmailBodyPart &part : parts) {
        if (!part.cid)
            continue;
        const QByteArray *bytes = bytesFor(part, data);
        if (!bytes)
            continue;
        const QString uri = dataURI(safeType(part.type, QLatin1StringView("application/octet-stream")), *bytes);
        for (int form = 0; form < ContentIdReference::formCount; ++form) {
            QString out;
            qsizetype from = 0;
            for (;;) {
                const ContentIdReference::Match match
                    = ContentIdReference::find(result, *part.cid, form, from, Qt::CaseInsensitive);
                if (match.position < 0)
                    break;
                out += QStringView(result).sliced(from, match.position - from);
                out += uri;
                from = match.position + match.length;
            }
            if (from == 0)
                continue;
            out += QStringView(result).sliced(from);
            result = std::move(out);
        }
    }
    return result;
}

QString appending(const QString &html, const QList<EmailBodyPart> &images, const ImageData &data)
{
    QString elements;
    for (const EmailBodyPart &image : images) {
        const QByteArray *bytes = bytesFor(image, data);
        if (!bytes)
            continue;
        elements += QLatin1StringView("<img src=\"")
            + dataURI(safeType(image.type, QLatin1StringView("image/png")), *bytes) + QLatin1StringView("\" alt=\"")
            + image.filename().toHtmlEscaped() + QLatin1StringView("\">");
    }
    if (elements.isEmpty())
        return html;
    return html + embeddedOpening + elements + QLatin1StringView("</div>");
}

QString mark(QStringView text, const QStringList &terms)
{
    std::vector<Piece> pieces { { Piece::text, 0, text.size() } };
    for (const QString &term : terms) {
        if (term.isEmpty())
            continue;
        std::vector<Piece> next;
        next.reserve(pieces.size());
        for (const Piece &piece : pieces) {
            if (piece.kind != Piece::text) {
                next.push_back(piece);
                continue;
            }
            const QStringView slice = text.sliced(piece.start, piece.length);
            qsizetype from = 0;
            for (qsizetype at; (at = slice.indexOf(term, from, Qt::CaseInsensitive)) >= 0;) {
                if (at > from)
                    next.push_back({ Piece::text, piece.start + from, at - from });
                next.push_back({ Piece::opening });
                next.push_back({ Piece::text, piece.start + at, term.size() });
                next.push_back({ Piece::closing });
                from = at + term.size();
            }
            if (from < slice.size())
                next.push_back({ Piece::text, piece.start + from, slice.size() - from });
        }
        pieces = std::move(next);
    }
    QString out;
    out.reserve(text.size() + 64);
    for (const Piece &piece : pieces) {
        switch (piece.kind) {
        case Piece::text:
            out += text.sliced(piece.start, piece.length);
            break;
        case Piece::opening:
            out += highlightOpening;
            break;
        case Piece::closing:
            out += highlightClosing;
            break;
        }
    }
    return out;
}

QString highlighting(const QString &html, const QStringList &terms)
{
    QStringList kept;
    for (const QString &term : terms) {
        if (Graphemes::count(term) > 1)
            kept.append(term);
    }
    if (kept.isEmpty())
        return html;

    QString out;
    out.reserve(html.size() + 64);
    const QStringView source(html);
    qsizetype text = 0; // where the text not yet marked begins
    for (qsizetype open = source.indexOf(u'<'); open >= 0; open = source.indexOf(u'<', text)) {
        if (open > text)
            out += mark(source.sliced(text, open - text), kept);
        text = skipMarkup(source, open);
        out += source.sliced(open, text - open);
    }
    if (text < source.size())
        out += mark(source.sliced(text), kept);
    return out;
}

namespace {

// Whether `text` holds `word` (lower-case ASCII) at `at`, each character compared in lower case.
bool lowerMatchAt(QStringView text, qsizetype at, QLatin1StringView word)
{
    if (at < 0 || at + word.size() > text.size())
        return false;
    for (qsizetype i = 0; i < word.size(); ++i)
        if (text[at + i].toLower() != QLatin1Char(word[i]))
            return false;
    return true;
}

} // namespace

bool referencesRemoteContent(const QString &html)
{
    // Read around each "=" and "(" rather than through a lower-case copy of the whole page: the
    // addresses looked for are `src="http`, `src='http`, `src=http`, `background="http` and `url(http`.
    const QStringView text(html);
    const auto http = [&](qsizetype at) { return lowerMatchAt(text, at, QLatin1StringView("http")); };
    for (qsizetype at = text.indexOf(u'='); at >= 0; at = text.indexOf(u'=', at + 1)) {
        const bool src = lowerMatchAt(text, at - 3, QLatin1StringView("src"));
        if (!src && !lowerMatchAt(text, at - 10, QLatin1StringView("background")))
            continue;
        // A source may be quoted either way or not at all; a background only in double quotes.
        const QChar quote = at + 1 < text.size() ? text[at + 1] : QChar();
        const bool quoted = quote == u'"' || (src && quote == u'\'');
        if ((quoted || src) && http(at + 1 + (quoted ? 1 : 0)))
            return true;
    }
    for (qsizetype at = text.indexOf(u'('); at >= 0; at = text.indexOf(u'(', at + 1))
        if (http(at + 1) && lowerMatchAt(text, at - 3, QLatin1StringView("url")))
            return true;
    return false;
}

QString blockingRuleSource()
{
    return QStringLiteral("[{\"trigger\": {\"url-filter\": \".*\"}, \"action\": {\"type\": \"block\"}},\n"
                          " {\"trigger\": {\"url-filter\": \"^data:\"}, \"action\": {\"type\": "
                          "\"ignore-previous-rules\"}}]");
}

void blockingRules(const std::function<void(const ContentRuleList *)> &completion)
{
    static QMutex mutex;
    static std::optional<ContentRuleList> cachedRuleList;
    const ContentRuleList *list = nullptr;
    {
        QMutexLocker lock(&mutex);
        if (!cachedRuleList)
            cachedRuleList = ContentRuleList::compile(ruleListIdentifier, blockingRuleSource());
        if (cachedRuleList)
            list = &*cachedRuleList;
    }
    completion(list);
}

} // namespace ostrel::MessageHTML
