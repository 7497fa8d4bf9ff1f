#include "core/PreviewText.h"

namespace ostrel::PreviewText {

namespace {

constexpr qsizetype minimumLength = 12;

std::optional<QString> bodyValue(const Email &email, const std::optional<QList<EmailBodyPart>> &parts)
{
    if (!parts || parts->isEmpty() || !email.bodyValues || !parts->first().partId)
        return std::nullopt;
    const auto it = email.bodyValues->constFind(*parts->first().partId);
    if (it == email.bodyValues->cend())
        return std::nullopt;
    return it->value;
}

// Collects text with white space runs folded to one space, and stops wanting more once it holds
// enough for any cut (so a long body is never read to its end).
class Collector {
public:
    explicit Collector(qsizetype enough)
        : m_enough(enough)
    {
        m_text.reserve(std::min<qsizetype>(enough, 4096));
    }

    bool full() const { return m_text.size() >= m_enough; }
    void add(QChar c)
    {
        if (c.isSpace() || c == QChar(0x00a0)) {
            m_space = true;
            return;
        }
        if (m_space && !m_text.isEmpty())
            m_text += u' ';
        m_space = false;
        m_text += c;
    }
    void addSpace() { m_space = true; }
    QString take() { return std::move(m_text); }

private:
    QString m_text;
    qsizetype m_enough;
    bool m_space = false;
};

QChar entity(QStringView name)
{
    if (name.startsWith(u'#')) {
        bool ok = false;
        const uint code = name.startsWith(u"#x", Qt::CaseInsensitive) ? name.sliced(2).toUInt(&ok, 16)
                                                                      : name.sliced(1).toUInt(&ok, 10);
        if (ok && code > 0 && code < 0x10000 && !QChar::isSurrogate(code))
            return QChar(char16_t(code));
        return QChar(0xfffd);
    }
    static const struct {
        const char16_t *name;
        char16_t value;
    } named[] = { { u"nbsp", u' ' }, { u"amp", u'&' }, { u"lt", u'<' }, { u"gt", u'>' }, { u"quot", u'"' },
        { u"apos", u'\'' }, { u"mdash", u'\u2014' }, { u"ndash", u'\u2013' }, { u"hellip", u'\u2026' },
        { u"rsquo", u'\u2019' }, { u"lsquo", u'\u2018' }, { u"rdquo", u'\u201d' }, { u"ldquo", u'\u201c' },
        { u"copy", u'\u00a9' }, { u"zwnj", u'\u200c' } };
    for (const auto &entry : named) {
        if (name == QStringView(entry.name))
            return QChar(entry.value);
    }
    return QChar();
}

QString textOfHtml(QStringView html, qsizetype enough)
{
    Collector out(enough);
    qsizetype i = 0;
    const qsizetype n = html.size();
    while (i < n && !out.full()) {
        const QChar c = html[i];
        if (c == u'<') {
            if (html.sliced(i).startsWith(u"<!--")) {
                const qsizetype end = html.indexOf(u"-->", i + 4);
                i = end < 0 ? n : end + 3;
                continue;
            }
            qsizetype nameEnd = i + 1;
            while (nameEnd < n && html[nameEnd].isLetterOrNumber())
                ++nameEnd;
            const QStringView tag = html.sliced(i + 1, nameEnd - i - 1);
            const qsizetype close = html.indexOf(u'>', i + 1);
            if (close < 0)
                break;
            i = close + 1;
            // Nothing inside these is text a reader sees.
            for (const char16_t *hidden : { u"style", u"script", u"head", u"title" }) {
                if (tag.compare(QStringView(hidden), Qt::CaseInsensitive) == 0) {
                    const QString endTag = QStringLiteral("</") + QString::fromUtf16(hidden);
                    // Unclosed, it hides the rest, as in a browser.
                    const qsizetype end = html.indexOf(endTag, i, Qt::CaseInsensitive);
                    const qsizetype after = end < 0 ? -1 : html.indexOf(u'>', end);
                    i = after < 0 ? n : after + 1;
                    break;
                }
            }
            out.addSpace();
            continue;
        }
        if (c == u'&') {
            const qsizetype semicolon = html.indexOf(u';', i + 1);
            if (semicolon > i + 1 && semicolon - i <= 10) {
                const QChar value = entity(html.sliced(i + 1, semicolon - i - 1));
                if (!value.isNull()) {
                    out.add(value);
                    i = semicolon + 1;
                    continue;
                }
            }
        }
        out.add(c);
        ++i;
    }
    return out.take();
}

QString plainText(QStringView text, qsizetype enough)
{
    Collector out(enough);
    for (qsizetype i = 0; i < text.size() && !out.full(); ++i)
        out.add(text[i]);
    return out.take();
}

} // namespace

std::optional<QString> make(const Email &from, int limit)
{
    const qsizetype enough = qsizetype(std::max(limit, 0)) + 2;
    QString text;
    if (auto html = bodyValue(from, from.htmlBody))
        text = textOfHtml(*html, enough);
    if (text.size() < minimumLength) {
        if (auto plain = bodyValue(from, from.textBody))
            text = plainText(*plain, enough);
    }
    if (text.size() < minimumLength)
        return std::nullopt;
    if (text.size() <= limit)
        return text;
    QString cut = text.first(limit);
    const qsizetype space = cut.lastIndexOf(u' ');
    if (space > 0)
        cut.truncate(space);
    while (!cut.isEmpty() && cut.back().isSpace())
        cut.chop(1);
    return cut + QChar(0x2026);
}

} // namespace ostrel::PreviewText
