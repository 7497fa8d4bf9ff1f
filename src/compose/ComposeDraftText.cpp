// The text tools of drafts: address fields, subject prefixes, HTML escaping, quoting and plain text.
// They read text from other people's messages, so every scan here is linear in its input: a crafted
// message must not make answering it slow.

#include "compose/ComposeDraft.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

namespace ostrel {

namespace {

bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

bool isBlank(QChar c)
{
    return isSpaceOrTab(c) || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

template <typename Predicate> QString trimmedBy(const QString &text, Predicate trimmed)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && trimmed(text[start]))
        ++start;
    while (end > start && trimmed(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// A display name written as a quoted string: the quotes go and each quoted pair ("\x") stands for
// its second character, so what the header form escaped comes back as it was.
QString unquotedName(const QString &name)
{
    QString plain;
    plain.reserve(name.size());
    const qsizetype end = name.size() - 1;
    for (qsizetype i = 1; i < end; ++i) {
        if (name[i] == QLatin1Char('\\') && i + 1 < end)
            ++i;
        plain += name[i];
    }
    return plain;
}

std::optional<EmailAddress> addressOfToken(const QString &raw)
{
    const QString token = trimmedBy(raw, isBlank);
    if (token.isEmpty())
        return std::nullopt;
    const qsizetype open = token.lastIndexOf(QLatin1Char('<'));
    const qsizetype close = token.lastIndexOf(QLatin1Char('>'));
    EmailAddress address;
    if (open >= 0 && close >= 0 && open < close) {
        address.email = trimmedBy(token.mid(open + 1, close - open - 1), isSpaceOrTab);
        QString name = trimmedBy(token.left(open), isSpaceOrTab);
        if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
            name = unquotedName(name);
        if (!name.isEmpty())
            address.name = name;
    } else {
        address.email = token;
    }
    if (!address.email.contains(QLatin1Char('@')))
        return std::nullopt;
    return address;
}

bool isNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('-');
}

// Whether an element's name ends at `index`: a longer tag name (header for head, basefont for base)
// is another element.
bool nameEndsAt(QStringView text, qsizetype index)
{
    return index >= text.size() || !isNameCharacter(text[index]);
}

// The first "<name" (any case, whole name) at or after `from`, or -1.
qsizetype findOpening(QStringView text, QStringView opening, qsizetype from)
{
    while ((from = text.indexOf(opening, from, Qt::CaseInsensitive)) >= 0) {
        if (nameEndsAt(text, from + opening.size()))
            return from;
        ++from;
    }
    return -1;
}

bool isVoidElement(QLatin1StringView name)
{
    return name == QLatin1String("meta") || name == QLatin1String("link") || name == QLatin1String("base");
}

// One element name removed everywhere. After each removal the search goes on where the text was
// joined, a few characters back, so an opening that the removal itself put together ("<scr" and
// "ipt>" around a removed element) is found too; the text is never searched again from its start.
QString removeElement(const QString &html, QLatin1StringView name)
{
    const QString opening = QLatin1Char('<') + name;
    const QString closing = QLatin1String("</") + name + QLatin1Char('>');
    const bool isVoid = isVoidElement(name);
    const qsizetype reach = opening.size() - 1; // how far back a joined opening can begin

    QString out;
    qsizetype pos = 0; // the text still to read begins here; `out` holds what has been kept
    while (true) {
        // An opening that begins in the kept text's last characters and runs on into the rest.
        const qsizetype tailStart = std::max<qsizetype>(0, out.size() - reach);
        const QString joint = out.mid(tailStart) + html.mid(pos, opening.size() + 1);
        const qsizetype jointHit = findOpening(joint, opening, 0);
        qsizetype nameEnd; // in `html`, just after the opening's name
        if (jointHit >= 0 && tailStart + jointHit < out.size()) {
            const qsizetype inOut = tailStart + jointHit;
            nameEnd = pos + (opening.size() - (out.size() - inOut));
            out.truncate(inOut);
        } else {
            const qsizetype hit = findOpening(html, opening, pos);
            if (hit < 0) {
                out += QStringView(html).mid(pos);
                return out;
            }
            out += QStringView(html).mid(pos, hit - pos);
            nameEnd = hit + opening.size();
        }
        if (isVoid) {
            const qsizetype end = html.indexOf(QLatin1Char('>'), nameEnd);
            if (end < 0)
                return out;
            pos = end + 1;
        } else {
            const qsizetype end = html.indexOf(closing, nameEnd, Qt::CaseInsensitive);
            if (end < 0)
                return out;
            pos = end + closing.size();
        }
    }
}

// Every tag ("<", at least one character, ">") removed. Once no ">" follows, nothing more can match.
QString removeTags(const QString &text)
{
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('<'), pos);
        if (open < 0)
            break;
        if (open + 1 < text.size() && text[open + 1] == QLatin1Char('>')) {
            out += QStringView(text).mid(pos, open + 2 - pos);
            pos = open + 2;
            continue;
        }
        const qsizetype close = text.indexOf(QLatin1Char('>'), open + 1);
        if (close < 0)
            break;
        out += QStringView(text).mid(pos, open - pos);
        pos = close + 1;
    }
    out += QStringView(text).mid(pos);
    return out;
}

// Whether `text` has "src", optional white space, "=", optional white space, an optional quote and
// "http://" or "https://" (any case) somewhere in [from, to).
bool hasRemoteSource(QStringView text, qsizetype from, qsizetype to)
{
    const QStringView tag = text.mid(from, to - from);
    qsizetype at = 0;
    while ((at = tag.indexOf(QLatin1String("src"), at, Qt::CaseInsensitive)) >= 0) {
        qsizetype i = at + 3;
        auto skipSpace = [&] {
            while (i < tag.size() && tag[i].isSpace())
                ++i;
        };
        ++at;
        skipSpace();
        if (i >= tag.size() || tag[i] != QLatin1Char('='))
            continue;
        ++i;
        skipSpace();
        if (i < tag.size() && (tag[i] == QLatin1Char('"') || tag[i] == QLatin1Char('\'')))
            ++i;
        const QStringView rest = tag.mid(i);
        if (rest.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
            || rest.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Each whole img tag whose src is an http or https address removed. Every "<img" before the same
// ">" ends in that tag, and a later one sees less of it than the first: when the first has no remote
// source, none of them has.
QString removeRemoteImages(const QString &html)
{
    QString out;
    qsizetype pos = 0;
    qsizetype from = 0;
    while (true) {
        const qsizetype img = html.indexOf(QLatin1String("<img"), from, Qt::CaseInsensitive);
        if (img < 0)
            break;
        const qsizetype close = html.indexOf(QLatin1Char('>'), img + 4);
        if (close < 0)
            break;
        if (hasRemoteSource(html, img + 4, close)) {
            out += QStringView(html).mid(pos, img - pos);
            pos = close + 1;
        }
        from = close + 1;
    }
    out += QStringView(html).mid(pos);
    return out;
}

// Browsers start an attribute after white space, but also right after a "/" or a closing quote
// ("<img/onerror=...>", "<img src="x"onerror=...>"), and an empty value still makes one. White space
// before the attribute goes with it; a slash or quote stays.
const QRegularExpression &srcsetPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"((?:\s|(?<=[/"']))srcset\s*=\s*("[^"]*"|'[^']*'|[^\s>]*))"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &eventHandlerPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"((?:\s|(?<=[/"']))on[a-z]+\s*=\s*("[^"]*"|'[^']*'|[^\s>]*))"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// One pass of the quoting rules.
QString sanitizedOnce(const QString &html, bool stripRemoteImages)
{
    static const QList<QLatin1StringView> elements { QLatin1String("script"), QLatin1String("head"),
        QLatin1String("title"), QLatin1String("meta"), QLatin1String("link"), QLatin1String("base"),
        QLatin1String("iframe"), QLatin1String("object") };
    QString text = ComposeDraft::removeComments(ComposeDraft::removeElements(html, elements));
    if (srcsetPattern().isValid())
        text.remove(srcsetPattern());
    text.remove(eventHandlerPattern());
    if (stripRemoteImages)
        text = removeRemoteImages(text);
    return text;
}

struct Entity {
    QLatin1StringView name;
    QChar replacement;
};

// The entities the plain text decodes; each "&" is read once, so "&amp;lt;" stays "&lt;".
const Entity entities[] = {
    { QLatin1String("&nbsp;"), QLatin1Char(' ') },
    { QLatin1String("&amp;"), QLatin1Char('&') },
    { QLatin1String("&lt;"), QLatin1Char('<') },
    { QLatin1String("&gt;"), QLatin1Char('>') },
    { QLatin1String("&quot;"), QLatin1Char('"') },
    { QLatin1String("&#39;"), QLatin1Char('\'') },
    { QLatin1String("&apos;"), QLatin1Char('\'') },
    { QLatin1String("&mdash;"), QChar(0x2014) },
    { QLatin1String("&ndash;"), QChar(0x2013) },
    { QLatin1String("&hellip;"), QChar(0x2026) },
};

// The known entities decoded and every other decimal entity dropped, in one pass.
QString decodedEntities(const QString &text)
{
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype amp = text.indexOf(QLatin1Char('&'), pos);
        if (amp < 0)
            break;
        out += QStringView(text).mid(pos, amp - pos);
        const QStringView rest = QStringView(text).mid(amp);
        pos = amp + 1;
        bool known = false;
        for (const Entity &entity : entities) {
            if (rest.startsWith(entity.name, Qt::CaseInsensitive)) {
                out += entity.replacement;
                pos = amp + entity.name.size();
                known = true;
                break;
            }
        }
        if (known)
            continue;
        if (rest.startsWith(QLatin1String("&#"))) {
            qsizetype i = 2;
            while (i < rest.size() && rest[i] >= QLatin1Char('0') && rest[i] <= QLatin1Char('9'))
                ++i;
            if (i > 2 && i < rest.size() && rest[i] == QLatin1Char(';')) {
                pos = amp + i + 1;
                continue;
            }
        }
        out += QLatin1Char('&');
    }
    out += QStringView(text).mid(pos);
    return out;
}

} // namespace

QList<EmailAddress> ComposeDraft::parseAddresses(const QString &field)
{
    QList<EmailAddress> addresses;
    QString token;
    bool inQuotes = false;
    bool inAngle = false;
    auto endToken = [&] {
        if (std::optional<EmailAddress> address = addressOfToken(token))
            addresses.append(std::move(*address));
        token.clear();
    };
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field[i];
        if (inQuotes && c == QLatin1Char('\\') && i + 1 < field.size()) {
            // A quoted pair: the next character is taken as it is, a quote or a separator included.
            token += c;
            token += field[++i];
            continue;
        }
        if (c == QLatin1Char('"'))
            inQuotes = !inQuotes;
        else if (c == QLatin1Char('<'))
            inAngle = true;
        else if (c == QLatin1Char('>'))
            inAngle = false;
        else if ((c == QLatin1Char(',') || c == QLatin1Char(';')) && !inQuotes && !inAngle) {
            endToken();
            continue;
        }
        token += c;
    }
    endToken();
    return addresses;
}

QString ComposeDraft::writtenAddress(const EmailAddress &address)
{
    if (!address.name || address.name->isEmpty())
        return address.email;
    QString name = *address.name;
    // Backslashes first, so the ones that escape the quotes stay single.
    name.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    name.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + name + QLatin1String("\" <") + address.email + QLatin1Char('>');
}

QString ComposeDraft::prefixed(const QString &subject, const QString &with)
{
    const QString trimmed = trimmedBy(subject, isSpaceOrTab);
    if (trimmed.toLower().startsWith(with.toLower()))
        return trimmed;
    return with + QLatin1Char(' ') + trimmed;
}

QString ComposeDraft::trimmedSpacesAndTabs(const QString &text)
{
    return trimmedBy(text, isSpaceOrTab);
}

QString ComposeDraft::escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

QString ComposeDraft::htmlParagraphs(const QString &text)
{
    QString normalised = text;
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QString html;
    for (const QString &line : normalised.split(QLatin1Char('\n'))) {
        html += QLatin1String("<div>");
        html += line.isEmpty() ? QStringLiteral("<br>") : escaped(line);
        html += QLatin1String("</div>");
    }
    return html;
}

QString ComposeDraft::removeComments(const QString &from)
{
    QString out;
    qsizetype pos = 0;
    while (true) {
        const qsizetype open = from.indexOf(QLatin1String("<!--"), pos);
        if (open < 0)
            break;
        out += QStringView(from).mid(pos, open - pos);
        const qsizetype close = from.indexOf(QLatin1String("-->"), open + 4);
        if (close < 0)
            return out;
        pos = close + 3;
    }
    out += QStringView(from).mid(pos);
    return out;
}

QString ComposeDraft::removeElements(const QString &html, const QList<QLatin1StringView> &names)
{
    QString text = html;
    for (const QLatin1StringView name : names)
        text = removeElement(text, name);
    return text;
}

QString ComposeDraft::sanitizedForQuoting(const QString &html, bool stripRemoteImages)
{
    // A removal can join the text around it into new markup ("o" + a removed attribute + "nclick"),
    // so the rules run again until the text holds still. Markup that keeps changing after a few
    // rounds is made that way on purpose; it is quoted as plain text instead.
    constexpr int rounds = 8;
    QString text = html;
    for (int round = 0; round < rounds; ++round) {
        QString next = sanitizedOnce(text, stripRemoteImages);
        if (next == text)
            return text;
        text = std::move(next);
    }
    return htmlParagraphs(plainText(html));
}

QString ComposeDraft::plainText(const QString &fromHTML)
{
    if (fromHTML.isEmpty())
        return {};
    static const QList<QLatin1StringView> dropped { QLatin1String("script"), QLatin1String("style"),
        QLatin1String("head") };
    static const QRegularExpression lineBreak(
        QStringLiteral(R"(<br\s*/?>)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression blockEnd(
        QStringLiteral(R"(</(p|div|tr|li|h[1-6]|blockquote)\s*>)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression cellEnd(
        QStringLiteral(R"(</t[dh]\s*>)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression blankRun(QStringLiteral("\n{3,}"));

    QString text = removeComments(removeElements(fromHTML, dropped));
    text.replace(lineBreak, QStringLiteral("\n"));
    text.replace(blockEnd, QStringLiteral("\n"));
    text.replace(cellEnd, QStringLiteral("\t"));
    text = decodedEntities(removeTags(text));
    text.replace(blankRun, QStringLiteral("\n\n"));
    return trimmedBy(text, isBlank);
}

} // namespace ostrel
