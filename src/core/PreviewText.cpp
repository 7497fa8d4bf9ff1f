#include "core/PreviewText.h"
#include "core/Graphemes.h"

#include <array>

namespace ostrel::PreviewText {

namespace {

constexpr char16_t asciiLower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// Whether `text` holds `lower` (lower-case ASCII) at `at`, ignoring ASCII letter case.
bool holdsAt(QStringView text, qsizetype at, QLatin1StringView lower)
{
    if (at < 0 || at + lower.size() > text.size())
        return false;
    for (qsizetype i = 0; i < lower.size(); ++i) {
        if (asciiLower(text[at + i].unicode()) != char16_t(lower[i].unicode()))
            return false;
    }
    return true;
}

// --- Entities ---------------------------------------------------------------------------------------

struct EntityRow {
    QLatin1StringView name; // between "&" and ";", lower case
    char16_t replacement; // 0: the entity is removed
};

// In the order they are applied; the row of "&amp;" is the one whose output can start another entity.
constexpr std::array<EntityRow, 25> entityRows { {
    { QLatin1StringView("nbsp"), u' ' },
    { QLatin1StringView("amp"), u'&' },
    { QLatin1StringView("lt"), u'<' },
    { QLatin1StringView("gt"), u'>' },
    { QLatin1StringView("quot"), u'"' },
    { QLatin1StringView("#39"), u'\'' },
    { QLatin1StringView("apos"), u'\'' },
    { QLatin1StringView("mdash"), u'\u2014' },
    { QLatin1StringView("ndash"), u'\u2013' },
    { QLatin1StringView("hellip"), u'\u2026' },
    { QLatin1StringView("rsquo"), u'\u2019' },
    { QLatin1StringView("lsquo"), u'\u2018' },
    { QLatin1StringView("ldquo"), u'\u201c' },
    { QLatin1StringView("rdquo"), u'\u201d' },
    { QLatin1StringView("trade"), u'\u2122' },
    { QLatin1StringView("reg"), u'\u00ae' },
    { QLatin1StringView("copy"), u'\u00a9' },
    { QLatin1StringView("shy"), 0 },
    { QLatin1StringView("zwnj"), 0 },
    { QLatin1StringView("zwj"), 0 },
    { QLatin1StringView("#173"), 0 },
    { QLatin1StringView("ensp"), u' ' },
    { QLatin1StringView("emsp"), u' ' },
    { QLatin1StringView("thinsp"), u' ' },
    { QLatin1StringView("#8203"), 0 },
} };
constexpr int ampersandRow = 1;
constexpr qsizetype longestName = 6;

// The row whose entity stands at `nameStart` (just after an "&"), among the rows from `firstRow` on;
// -1 when none. `end` is set past the ";".
int entityRowAt(QStringView text, qsizetype nameStart, int firstRow, qsizetype &end)
{
    const qsizetype limit = std::min(text.size(), nameStart + longestName + 1);
    qsizetype semicolon = -1;
    for (qsizetype i = nameStart; i < limit; ++i) {
        if (text[i] == u';') {
            semicolon = i;
            break;
        }
    }
    if (semicolon <= nameStart)
        return -1;
    const qsizetype length = semicolon - nameStart;
    for (int row = firstRow; row < int(entityRows.size()); ++row) {
        const QLatin1StringView name = entityRows[size_t(row)].name;
        if (name.size() == length && holdsAt(text, nameStart, name)) {
            end = semicolon + 1;
            return row;
        }
    }
    return -1;
}

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// A numeric reference "#" [x] hex-digits ";" at `nameStart`. Sets `code` to the scalar it names, or
// to a space when it names none (a decimal holding a letter, too large, a surrogate, or U+0000).
bool numericAt(QStringView text, qsizetype nameStart, qsizetype &end, char32_t &code)
{
    qsizetype i = nameStart;
    if (i >= text.size() || text[i] != u'#')
        return false;
    ++i;
    const bool hex = i < text.size() && text[i] == u'x';
    if (hex)
        ++i;
    const qsizetype digits = i;
    while (i < text.size() && isHexDigit(text[i]))
        ++i;
    if (i == digits || i >= text.size() || text[i] != u';')
        return false;
    end = i + 1;
    quint64 value = 0;
    bool ok = true;
    for (qsizetype d = digits; d < i && ok; ++d) {
        const char16_t u = text[d].unicode();
        int digit;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (hex)
            digit = (u | 0x20) - u'a' + 10;
        else
            ok = false; // a hexadecimal letter without the x
        if (ok) {
            value = value * (hex ? 16 : 10) + quint64(digit);
            ok = value <= 0xffffffffULL;
        }
    }
    ok = ok && value != 0 && value < 0x110000 && !(value >= 0xd800 && value <= 0xdfff);
    code = ok ? char32_t(value) : U' ';
    return true;
}

void appendScalar(QString &out, char32_t code)
{
    if (QChar::requiresSurrogates(code)) {
        out += QChar(QChar::highSurrogate(code));
        out += QChar(QChar::lowSurrogate(code));
    } else {
        out += QChar(char16_t(code));
    }
}

// One left-to-right pass. The rows apply one after another over the whole text, so an "&" that the
// ampersand row gives meets the rows after it, which this pass follows. It returns false where a
// removed entity would join an earlier, still unread "&" to the text after it (only the row-by-row
// passes read such a text right).
bool decodeInOnePass(QStringView text, QString &out)
{
    qsizetype from = 0;
    qsizetype ampersand = -1; // an "&" written as it stands, and
    qsizetype closed = -1; // where a ";" or a read entity last ended its chance to become one
    for (qsizetype i = text.indexOf(u'&'); i >= 0; i = text.indexOf(u'&', from)) {
        out += text.sliced(from, i - from);
        if (ampersand > closed && text.sliced(from, i - from).contains(u';'))
            closed = out.size();
        qsizetype nameStart = i + 1;
        int firstRow = 0;
        for (;;) {
            qsizetype end = 0;
            char32_t code = 0;
            const int row = entityRowAt(text, nameStart, firstRow, end);
            if (row == ampersandRow) {
                firstRow = ampersandRow + 1;
                nameStart = end;
                continue;
            }
            if (row >= 0 && entityRows[size_t(row)].replacement == 0) {
                if (ampersand > closed)
                    return false;
                from = end;
                break;
            }
            if (row >= 0 || numericAt(text, nameStart, end, code)) {
                appendScalar(out, row >= 0 ? char32_t(entityRows[size_t(row)].replacement) : code);
                closed = out.size();
                from = end;
                break;
            }
            out += u'&';
            ampersand = out.size();
            from = nameStart;
            break;
        }
    }
    out += text.sliced(from);
    return true;
}

// --- Tags -------------------------------------------------------------------------------------------

// The first "<" followed by `name` (any letter case) at or after `from`.
qsizetype findOpening(QStringView text, QLatin1StringView name, qsizetype from)
{
    for (qsizetype i = text.indexOf(u'<', from); i >= 0; i = text.indexOf(u'<', i + 1)) {
        if (holdsAt(text, i + 1, name))
            return i;
    }
    return -1;
}

// The first "</" name ">" (any letter case) at or after `from`.
qsizetype findClosing(QStringView text, QLatin1StringView name, qsizetype from)
{
    for (qsizetype i = text.indexOf(u'<', from); i >= 0; i = text.indexOf(u'<', i + 1)) {
        if (i + 1 < text.size() && text[i + 1] == u'/' && holdsAt(text, i + 2, name)
            && i + 2 + name.size() < text.size() && text[i + 2 + name.size()] == u'>')
            return i;
    }
    return -1;
}

// The first "-->" at or after `from`, found from its ">".
qsizetype findCommentEnd(QStringView text, qsizetype from)
{
    for (qsizetype i = text.indexOf(u'>', from + 2); i >= 0; i = text.indexOf(u'>', i + 1)) {
        if (text[i - 1] == u'-' && text[i - 2] == u'-')
            return i - 2;
    }
    return -1;
}

// Removes, one after the other over the whole text, every span from an opening through the end of its
// closing; an opening never closed takes the rest of the text. The text is read again after each
// removal, so where the removal joins the kept text and the rest into a new opening, that opening
// counts. One pass: the kept text is copied forward in place, so a text full of such spans costs no more
// than one copy of it.
template <typename FindOpening, typename FindClosing>
void removeSpans(QString &text, qsizetype openingLength, FindOpening findOpening, FindClosing findClosing)
{
    const qsizetype n = text.size();
    QChar *data = text.data();
    const QStringView all(data, n);
    qsizetype kept = 0; // text[0, kept) is the text so far
    qsizetype read = 0; // text[read, n) is still the original
    for (;;) {
        qsizetype keptOpening = -1; // an opening that starts in the kept text and runs into the rest
        qsizetype openingEnd = 0;
        if (read > kept && kept > 0) {
            const qsizetype tail = std::min(kept, openingLength - 1);
            QString joint = all.sliced(kept - tail, tail).toString();
            joint += all.sliced(read, std::min(openingLength, n - read));
            const qsizetype at = findOpening(QStringView(joint), 0);
            if (at >= 0 && at < tail) {
                keptOpening = kept - tail + at;
                openingEnd = read + (at + openingLength - tail);
            }
        }
        if (keptOpening < 0) {
            const qsizetype open = findOpening(all, read);
            const qsizetype end = open < 0 ? n : open;
            if (kept != read)
                std::copy(data + read, data + end, data + kept);
            kept += end - read;
            if (open < 0)
                break;
            keptOpening = kept;
            openingEnd = open + openingLength;
        }
        kept = keptOpening;
        const qsizetype closingEnd = findClosing(all, openingEnd);
        if (closingEnd < 0)
            break;
        read = closingEnd;
    }
    text.truncate(kept);
}

// Each element goes with its content, one name after the other.
void removeElements(QString &html)
{
    for (const char *element : { "head", "style", "script", "title", "noscript" }) {
        const QLatin1StringView name(element);
        removeSpans(
            html, 1 + name.size(), [name](QStringView text, qsizetype from) { return findOpening(text, name, from); },
            [name](QStringView text, qsizetype from) {
                const qsizetype close = findClosing(text, name, from);
                return close < 0 ? close : close + name.size() + 3;
            });
    }
}

void removeComments(QString &html)
{
    removeSpans(
        html, 4, [](QStringView text, qsizetype from) { return text.indexOf(u"<!--", from); },
        [](QStringView text, qsizetype from) {
            const qsizetype close = findCommentEnd(text, from);
            return close < 0 ? close : close + 3;
        });
}

bool isImageTag(QStringView text, qsizetype at)
{
    return holdsAt(text, at + 1, QLatin1StringView("img"));
}

bool isBreakTag(QStringView text, qsizetype at)
{
    const qsizetype n = at + 1;
    if (holdsAt(text, n, QLatin1StringView("br")))
        return true;
    if (n >= text.size() || text[n] != u'/')
        return false;
    for (const char *name : { "p", "div", "tr", "td", "th", "li", "blockquote" }) {
        if (holdsAt(text, n + 1, QLatin1StringView(name)))
            return true;
    }
    return holdsAt(text, n + 1, QLatin1StringView("h")) && n + 2 < text.size() && text[n + 2] >= u'1'
        && text[n + 2] <= u'6';
}

bool isAnyTag(QStringView, qsizetype)
{
    return true;
}

// The opening or closing tag of an element that a browser lays out in the line of its text (a link,
// a span, bold type): the text on either side of it joins as it shows, "GreenGrocer</a>." reading
// "GreenGrocer." and not "GreenGrocer .". An image stays a gap.
bool isInlineTag(QStringView text, qsizetype at)
{
    static constexpr std::array<QLatin1StringView, 34> names { { QLatin1StringView("a"), QLatin1StringView("abbr"),
        QLatin1StringView("acronym"), QLatin1StringView("b"), QLatin1StringView("bdi"), QLatin1StringView("bdo"),
        QLatin1StringView("big"), QLatin1StringView("cite"), QLatin1StringView("code"), QLatin1StringView("data"),
        QLatin1StringView("del"), QLatin1StringView("dfn"), QLatin1StringView("em"), QLatin1StringView("font"),
        QLatin1StringView("i"), QLatin1StringView("ins"), QLatin1StringView("kbd"), QLatin1StringView("label"),
        QLatin1StringView("mark"), QLatin1StringView("nobr"), QLatin1StringView("q"), QLatin1StringView("s"),
        QLatin1StringView("samp"), QLatin1StringView("small"), QLatin1StringView("span"), QLatin1StringView("strike"),
        QLatin1StringView("strong"), QLatin1StringView("sub"), QLatin1StringView("sup"), QLatin1StringView("time"),
        QLatin1StringView("tt"), QLatin1StringView("u"), QLatin1StringView("var"), QLatin1StringView("wbr") } };
    qsizetype start = at + 1;
    if (start < text.size() && text[start] == u'/')
        ++start;
    qsizetype end = start;
    while (end < text.size() && end - start <= 7) {
        const char16_t c = asciiLower(text[end].unicode());
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')))
            break;
        ++end;
    }
    // The name ends where the tag does or its attributes begin.
    if (end == start || end >= text.size() || !(text[end] == u'>' || text[end] == u'/' || text[end].isSpace()))
        return false;
    for (const QLatin1StringView name : names)
        if (name.size() == end - start && holdsAt(text, start, name))
            return true;
    return false;
}

// Every "<" accepted by `accepts`, through the first ">" after it, becomes one space, or nothing
// where `joins` says so. With no ">" after a "<" no later "<" can close either.
QString replaceTagsWhere(
    QStringView text, bool (*accepts)(QStringView, qsizetype), bool (*joins)(QStringView, qsizetype) = nullptr)
{
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    for (qsizetype i = text.indexOf(u'<'); i >= 0; i = text.indexOf(u'<', i + 1)) {
        if (!accepts(text, i))
            continue;
        const qsizetype close = text.indexOf(u'>', i + 1);
        if (close < 0)
            break;
        out += text.sliced(from, i - from);
        if (!joins || !joins(text, i))
            out += u' ';
        from = close + 1;
        i = close;
    }
    out += text.sliced(from);
    return out;
}

// When every "<" is closed by a ">" before the next "<", the image, break and other tag passes all
// replace the same spans, so one pass does. Otherwise false, and the three passes run.
bool replaceTagsInOnePass(QStringView text, QString &out)
{
    out.reserve(text.size());
    qsizetype from = 0;
    qsizetype open = text.indexOf(u'<');
    while (open >= 0) {
        const qsizetype next = text.indexOf(u'<', open + 1);
        const qsizetype close = text.indexOf(u'>', open + 1);
        if (close < 0 || (next >= 0 && next < close))
            return false;
        out += text.sliced(from, open - from);
        if (!isInlineTag(text, open))
            out += u' ';
        from = close + 1;
        open = next;
    }
    out += text.sliced(from);
    return true;
}

// The elements removed with their content, in the order they are taken out.
constexpr std::array<QLatin1StringView, 5> hiddenElements { { QLatin1StringView("head"), QLatin1StringView("style"),
    QLatin1StringView("script"), QLatin1StringView("title"), QLatin1StringView("noscript") } };
constexpr qsizetype longestElement = 8;

// Which hidden element opens at the "<" at `at`, among the first `count`; -1 when none.
int hiddenElementAt(QStringView text, qsizetype at, int count = int(hiddenElements.size()))
{
    for (int element = 0; element < count; ++element)
        if (holdsAt(text, at + 1, hiddenElements[size_t(element)]))
            return element;
    return -1;
}

// Whether an element taken out before the `count`th opens within text[from, to).
bool opensEarlierElement(QStringView text, qsizetype from, qsizetype to, int count)
{
    if (count == 0)
        return false;
    for (qsizetype i = text.indexOf(u'<', from); i >= 0 && i < to; i = text.indexOf(u'<', i + 1))
        if (hiddenElementAt(text, i, count) >= 0)
            return true;
    return false;
}

// Whether the comment whose inside is text[from, to) reads the same with the elements opened inside it
// taken out first, as the element steps do before the comment step: each of them closes inside the
// comment and holds no opening of one taken out before it, and none can join what is left around it
// into another opening or into the end of the comment ("-" before it, or a "<" and the start of an
// element name). Conditional comments with styles for one mail program are common.
bool commentReadsAlone(QStringView text, qsizetype from, qsizetype to)
{
    qsizetype keptFrom = from; // the comment's own text since the last element inside it
    for (qsizetype i = text.indexOf(u'<', from); i >= 0 && i < to; i = text.indexOf(u'<', i + 1)) {
        const int element = hiddenElementAt(text, i);
        if (element < 0)
            continue;
        const QLatin1StringView name = hiddenElements[size_t(element)];
        const qsizetype close = findClosing(text, name, i + 1 + name.size());
        const qsizetype end = close < 0 ? -1 : close + name.size() + 3;
        if (close < 0 || end > to || i - keptFrom < longestElement || text[i - 1] == u'-'
            || opensEarlierElement(text, i + 1, end, element))
            return false;
        for (qsizetype j = i - longestElement; j < i; ++j) {
            if (text[j] != u'<')
                continue;
            for (const QLatin1StringView candidate : hiddenElements)
                if (holdsAt(text, j + 1, QLatin1StringView(candidate.data(), std::min(candidate.size(), i - j - 1))))
                    return false;
        }
        keptFrom = end;
        i = end - 1;
    }
    return true;
}

// The element, comment and tag steps in one pass, each "<" met in the order of the text. That reads
// the text as the steps one after the other do when no element taken out holds the opening of one
// taken out before it (the earlier step would have started there), a comment holds only elements that
// read alike whether taken out first or with it, and every other "<" is closed by a ">" before the next
// "<" (so no removal can join what is left into a new opening, and the three tag patterns replace the
// same spans). Otherwise false.
bool stripMarkupInOnePass(QStringView html, QString &out)
{
    const qsizetype n = html.size();
    out.reserve(n);
    qsizetype from = 0;
    qsizetype open = html.indexOf(u'<');
    while (open >= 0) {
        out += html.sliced(from, open - from);
        qsizetype end;
        int element = hiddenElementAt(html, open);
        if (element >= 0 || holdsAt(html, open + 1, QLatin1StringView("!--"))) {
            qsizetype close;
            if (element >= 0) {
                const QLatin1StringView name = hiddenElements[size_t(element)];
                close = findClosing(html, name, open + 1 + name.size());
                end = close < 0 ? n : close + name.size() + 3;
                if (opensEarlierElement(html, open + 1, end, element))
                    return false;
            } else {
                close = findCommentEnd(html, open + 4);
                end = close < 0 ? n : close + 3;
                if (!commentReadsAlone(html, open + 4, close < 0 ? n : close))
                    return false;
            }
        } else {
            const qsizetype close = html.indexOf(u'>', open + 1);
            if (close < 0)
                return false;
            end = close + 1;
            const qsizetype next = html.indexOf(u'<', open + 1);
            if (next >= 0 && next < close)
                return false;
            if (!isInlineTag(html, open))
                out += u' ';
        }
        from = end;
        open = end < n ? html.indexOf(u'<', end) : -1;
    }
    out += html.sliced(std::min(from, n));
    return true;
}

// --- Finishing --------------------------------------------------------------------------------------

bool isSpace(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u == u' ' || (u >= u'\t' && u <= u'\r');
    return c.isSpace();
}

// "http" or "https" followed by "://" at `at`, any letter case; the length up to the end of "://".
qsizetype linkSchemeAt(QStringView text, qsizetype at)
{
    if (!holdsAt(text, at, QLatin1StringView("http")))
        return 0;
    qsizetype n = at + 4;
    if (n < text.size() && (text[n] == u's' || text[n] == u'S') && text.sliced(n + 1).startsWith(u"://"))
        return 8;
    return text.sliced(n).startsWith(u"://") ? 7 : 0;
}

// A link between `open` and `close`: the opening character (after a parenthesis, white space and an
// optional "<"), a link, anything but the closing character, and the closing one.
QString removeEnclosedLinks(QStringView text, QChar open, QChar close)
{
    QString out;
    qsizetype from = 0;
    for (qsizetype i = text.indexOf(open); i >= 0; i = text.indexOf(open, i + 1)) {
        qsizetype at = i + 1;
        if (open == u'(') {
            while (at < text.size() && isSpace(text[at]))
                ++at;
            if (at < text.size() && text[at] == u'<')
                ++at;
        }
        const qsizetype scheme = linkSchemeAt(text, at);
        if (!scheme)
            continue;
        const qsizetype end = text.indexOf(close, at + scheme);
        if (end < 0)
            break;
        out += text.sliced(from, i - from);
        out += u' ';
        from = end + 1;
        i = end;
    }
    out += text.sliced(from);
    return out;
}

// A bare link: the scheme and a run of characters that are not white space. Each match is found
// from its "://", which is rarer than any letter of the scheme.
QString removeBareLinks(QStringView text)
{
    QString out;
    qsizetype from = 0;
    for (qsizetype colon = text.indexOf(u"://"); colon >= 0; colon = text.indexOf(u"://", colon + 1)) {
        qsizetype start = -1;
        if (colon - 5 >= from && linkSchemeAt(text, colon - 5) == 8)
            start = colon - 5;
        else if (colon - 4 >= from && linkSchemeAt(text, colon - 4) == 7)
            start = colon - 4;
        qsizetype end = colon + 3;
        if (start < 0 || end >= text.size() || isSpace(text[end]))
            continue;
        while (end < text.size() && !isSpace(text[end]))
            ++end;
        out += text.sliced(from, start - from);
        out += u' ';
        from = end;
        colon = end - 1;
    }
    out += text.sliced(from);
    return out;
}

// Where a character turns into a space (1) or is dropped (2) before white space is folded.
int invisibleKind(char16_t u)
{
    switch (u) {
    case 0x00a0:
    case 0x200b:
    case 0x200c:
    case 0x200d:
    case 0xfeff:
    case 0x2028:
    case 0x2029:
    case 0x00ad:
        return 1;
    case 0x034f:
    case 0x200e:
    case 0x200f:
        return 2;
    default:
        return 0;
    }
}

std::optional<QString> firstBodyValue(const Email &email, const std::optional<QList<EmailBodyPart>> &parts)
{
    if (!parts || parts->isEmpty() || !parts->first().partId || !email.bodyValues)
        return std::nullopt;
    const auto it = email.bodyValues->constFind(*parts->first().partId);
    if (it == email.bodyValues->cend() || it->value.isEmpty())
        return std::nullopt;
    return it->value;
}

} // namespace

namespace stepwise {

QString decodeEntities(QStringView text)
{
    QString current = text.toString();
    for (int row = 0; row < int(entityRows.size()); ++row) {
        QString out;
        qsizetype from = 0;
        for (qsizetype i = current.indexOf(u'&'); i >= 0; i = current.indexOf(u'&', from)) {
            qsizetype end = 0;
            if (entityRowAt(current, i + 1, row, end) != row) {
                out += QStringView(current).sliced(from, i + 1 - from);
                from = i + 1;
                continue;
            }
            out += QStringView(current).sliced(from, i - from);
            if (const char16_t replacement = entityRows[size_t(row)].replacement)
                out += QChar(replacement);
            from = end;
        }
        out += QStringView(current).sliced(from);
        current = std::move(out);
    }
    QString out;
    qsizetype from = 0;
    for (qsizetype i = current.indexOf(u'&'); i >= 0; i = current.indexOf(u'&', from)) {
        qsizetype end = 0;
        char32_t code = 0;
        if (!numericAt(current, i + 1, end, code)) {
            out += QStringView(current).sliced(from, i + 1 - from);
            from = i + 1;
            continue;
        }
        out += QStringView(current).sliced(from, i - from);
        appendScalar(out, code);
        from = end;
    }
    out += QStringView(current).sliced(from);
    return out;
}

QString replaceTags(QStringView text)
{
    const QString images = replaceTagsWhere(text, isImageTag);
    const QString breaks = replaceTagsWhere(images, isBreakTag);
    return replaceTagsWhere(breaks, isAnyTag, isInlineTag);
}

} // namespace stepwise

QString decodeEntities(QStringView text)
{
    if (!text.contains(u'&'))
        return text.toString();
    QString out;
    out.reserve(text.size());
    if (decodeInOnePass(text, out))
        return out;
    return stepwise::decodeEntities(text);
}

namespace {

// Whether the text holds "://", found from its ":" (indexOf of a longer string costs more).
bool holdsSchemeSeparator(QStringView text)
{
    for (qsizetype i = text.indexOf(u':'); i >= 0; i = text.indexOf(u':', i + 1))
        if (i + 2 < text.size() && text[i + 1] == u'/' && text[i + 2] == u'/')
            return true;
    return false;
}

// The finishing steps; `early` stops reading once the cut is sure.
QString finishText(QStringView text, int limit, bool early)
{
    const qsizetype max = std::max(limit, 0);
    QString unlinked;
    if (holdsSchemeSeparator(text)) {
        unlinked = removeBareLinks(removeEnclosedLinks(removeEnclosedLinks(text, u'(', u')'), u'<', u'>'));
        text = unlinked;
    }

    // White space folded and trimmed, reading only as far as the cut needs: once the text holds more
    // than `max` user-perceived characters the rest cannot change the result. Folding never lengthens
    // the text, so the output is written in place and grown only while a cut may still come.
    QString out;
    qsizetype capacity = early ? std::min<qsizetype>(text.size(), max + 16) : text.size();
    out.resize(capacity);
    QChar *data = out.data();
    qsizetype size = 0;
    bool space = false;
    bool simple = true; // every code unit so far is a character of its own
    qsizetype nextCheck = early ? max + 1 : text.size() + 1;
    bool cut = false;
    const QChar *in = text.data();
    for (qsizetype i = 0, n = text.size(); i < n; ++i) {
        QChar c = in[i];
        const char16_t u = c.unicode();
        if (u >= 0x80) {
            switch (invisibleKind(u)) {
            case 1:
                c = u' ';
                break;
            case 2:
                continue;
            }
        }
        if (isSpace(c)) {
            space = size > 0;
            continue;
        }
        if (size + 2 > capacity) { // never past the text's own length: each code unit written stands for one read
            capacity = std::min(text.size(), std::max(capacity * 2, size + 2));
            out.resize(capacity);
            data = out.data();
        }
        if (space) {
            data[size++] = u' ';
            space = false;
        }
        data[size++] = c;
        simple = simple && Graphemes::standsAlone(c.unicode());
        if (size >= nextCheck) {
            const QStringView kept(data, size);
            const qsizetype characters = simple ? size : Graphemes::count(kept);
            if (characters > max) {
                cut = true;
                break;
            }
            // Never fewer new code units than the text holds, so a run of marks on one character
            // costs a linear number of counts in all.
            nextCheck = size + std::max(max + 1 - characters, size);
        }
    }
    out.truncate(size);
    // No more characters than code units: a text within the limit in code units needs no count.
    if (!cut && (size <= max || (!simple && Graphemes::count(out) <= max)))
        return out;

    const qsizetype length = Graphemes::prefixLength(out, max);
    const qsizetype lastSpace = Graphemes::lastIndexOf(QStringView(out).first(length), u' ');
    out.truncate(lastSpace >= 0 ? lastSpace : length);
    out += QChar(0x2026);
    return out;
}

} // namespace

QString finish(QStringView text, int limit)
{
    return finishText(text, limit, true);
}

QString stepwise::finish(QStringView text, int limit)
{
    return finishText(text, limit, false);
}

QString fromPlainText(QStringView text, int limit)
{
    return finish(decodeEntities(text), limit);
}

namespace {

// The part of the text before an opened tag left at the end.
QStringView withoutOpenedTagAtEnd(QStringView html)
{
    const qsizetype lastOpen = html.lastIndexOf(u'<');
    if (lastOpen >= 0 && html.indexOf(u'>', lastOpen) < 0)
        html.truncate(lastOpen);
    return html;
}

// The element, comment and tag steps one after the other.
QString stripMarkupStepwise(QStringView source)
{
    QString html = source.toString();
    removeElements(html);
    removeComments(html);
    QString text;
    if (!replaceTagsInOnePass(html, text))
        text = stepwise::replaceTags(html);
    return text;
}

} // namespace

QString stepwise::fromHTML(QStringView html, int limit)
{
    return stepwise::finish(stepwise::decodeEntities(stripMarkupStepwise(withoutOpenedTagAtEnd(html))), limit);
}

namespace {

// Working text reused by the calls on one thread: previews are made for many messages in a row, and a
// fresh buffer the size of each body costs more in the allocator and in first touches of its memory
// than reading the body does. An unusually large one is let go after use.
QString &scratch(int which)
{
    thread_local std::array<QString, 2> buffers;
    QString &buffer = buffers[size_t(which)];
    buffer.resize(0);
    return buffer;
}

void release(QString &buffer)
{
    if (buffer.capacity() > (qsizetype(1) << 20))
        buffer = QString();
}

} // namespace

QString fromHTML(QStringView source, int limit)
{
    const QStringView html = withoutOpenedTagAtEnd(source);
    QString &text = scratch(0);
    if (!stripMarkupInOnePass(html, text))
        text = stripMarkupStepwise(html);
    QStringView decoded = text;
    QString &entities = scratch(1);
    if (text.contains(u'&')) {
        entities.reserve(text.size());
        if (!decodeInOnePass(text, entities))
            entities = stepwise::decodeEntities(text);
        decoded = entities;
    }
    QString preview = finish(decoded, limit);
    release(text);
    release(entities);
    return preview;
}

std::optional<QString> make(const Email &from, int limit)
{
    if (const std::optional<QString> html = from.htmlBodyValue()) {
        QString preview = fromHTML(*html, limit);
        if (Graphemes::count(preview) >= minimumLength)
            return preview;
    }
    if (const std::optional<QString> plain = firstBodyValue(from, from.textBody)) {
        QString preview = fromPlainText(*plain, limit);
        if (Graphemes::count(preview) >= minimumLength)
            return preview;
    }
    return std::nullopt;
}

} // namespace ostrel::PreviewText
