/*
 * Names, keys and hashes the parts of a message, and finds where HTML refers to one by content id.
 * The search works on string views and reports position and length, so a caller can test for a
 * reference or step through them by moving `from` past the last match.
 */
#include "core/EmailBodyPart.h"
#include "core/EmailBodyValue.h"
#include "core/ValueHash.h"

namespace ostrel {

size_t qHash(const EmailHeader &header, size_t seed)
{
    return hashFields(seed, header.name, header.value);
}

size_t qHash(const EmailBodyValue &value, size_t seed)
{
    return hashFields(seed, value.value, value.isEncodingProblem, value.isTruncated);
}

bool EmailBodyPart::isInline() const
{
    return disposition == QLatin1String("inline") || cid.has_value();
}

QString EmailBodyPart::filename() const
{
    // Only an absent name is replaced; an empty one is returned as it is.
    return name.value_or(QStringLiteral("Attachment"));
}

QString EmailBodyPart::partKey(const QString &emailId, const QString &partId)
{
    return emailId + QChar(0x0002) + partId;
}

EmailBodyPart EmailBodyPart::located(const QString &emailId) const
{
    EmailBodyPart part = *this;
    // An existing blob id is kept. Otherwise part "2" of message "M1" gets "M1", U+0002, "2".
    if (!blobId && partId && !emailId.isEmpty())
        part.blobId = partKey(emailId, *partId);
    return part;
}

namespace ContentIdReference {

namespace {

bool continuesId(QChar c)
{
    const char16_t u = c.unicode();
    // Characters outside ASCII end an id; this check also makes the narrowing to char below
    // lossless.
    if (u >= 0x80)
        return false;
    if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9'))
        return true;
    return QLatin1StringView("!$*+-./=@^_`{|}~").contains(QLatin1Char(char(u)));
}

} // namespace

Match find(QStringView html, QStringView cid, int form, qsizetype from, Qt::CaseSensitivity cs)
{
    static const QLatin1StringView openings[formCount]
        = { QLatin1StringView("cid:"), QLatin1StringView("cid:%3C"), QLatin1StringView("cid:<") };
    // Same index as openings. The bare form has no closing text, so its end needs the separate
    // check in the loop.
    static const QLatin1StringView closings[formCount]
        = { QLatin1StringView(), QLatin1StringView("%3E"), QLatin1StringView(">") };
    const QLatin1StringView opening = openings[form];
    const QLatin1StringView closing = closings[form];
    const qsizetype length = opening.size() + cid.size() + closing.size();
    // An empty id would otherwise match at a bare "cid:".
    if (cid.isEmpty())
        return {};
    for (qsizetype at = html.indexOf(opening, from, cs); at >= 0; at = html.indexOf(opening, at + 1, cs)) {
        const QStringView rest = html.sliced(at + opening.size());
        if (!rest.startsWith(cid, cs) || !rest.sliced(cid.size()).startsWith(closing, cs))
            continue;
        // For the id "image", length is 4 + 5 = 9; in "cid:image1" the character at offset 9 is
        // "1", so the search goes on.
        if (form == 0 && at + length < html.size() && continuesId(html[at + length]))
            continue;
        return { at, length };
    }
    return {};
}

} // namespace ContentIdReference

size_t qHash(const EmailBodyPart &p, size_t seed)
{
    // Hashing subParts comes back here for each child, so the whole subtree counts.
    return hashFields(seed, p.partId, p.blobId, p.size, p.headers, p.name, p.type, p.charset, p.disposition, p.cid,
        p.language, p.location, p.subParts);
}

} // namespace ostrel
