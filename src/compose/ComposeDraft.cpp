/*
 * Gives a draft its fresh id, merged recipient list, readiness check and hash, and converts its
 * kind to and from text. Both conversions read one table, so they cannot disagree. The readiness
 * check builds on the recipient list, which is parsed from the typed fields at each call, so an
 * edit never leaves it stale.
 */
#include "compose/ComposeDraft.h"

#include "core/ValueHash.h"

#include <QtCore/QSet>

namespace ostrel {

namespace {

struct KindName {
    ComposeDraft::Kind kind;
    QLatin1StringView raw;
};

const KindName kindNames[] = {
    { ComposeDraft::Kind::newMessage, QLatin1String("new") },
    { ComposeDraft::Kind::reply, QLatin1String("reply") },
    { ComposeDraft::Kind::replyAll, QLatin1String("replyAll") },
    { ComposeDraft::Kind::forward, QLatin1String("forward") },
    { ComposeDraft::Kind::editDraft, QLatin1String("editDraft") },
};

} // namespace

QString rawValue(ComposeDraft::Kind kind)
{
    for (const KindName &name : kindNames) {
        if (name.kind == kind)
            return name.raw;
    }
    return QString();
}

std::optional<ComposeDraft::Kind> fromRawValue(std::type_identity<ComposeDraft::Kind>, const QString &raw)
{
    for (const KindName &name : kindNames) {
        if (name.raw == raw)
            return name.kind;
    }
    // Matching is exact, so "Reply" yields no kind and the caller must handle that.
    return std::nullopt;
}

ComposeDraft::ComposeDraft()
    : id(QUuid::createUuid())
{
}

QList<EmailAddress> ComposeDraft::allRecipients() const
{
    QList<EmailAddress> recipients;
    QSet<QString> seen;
    for (const QString *field : { &to, &cc, &bcc }) {
        for (EmailAddress &address : parseAddresses(*field)) {
            // The lower-cased key serves comparison only: "A@x" in To and "a@X" in Cc leave just
            // the To entry.
            const QString key = address.email.toLower();
            if (seen.contains(key))
                continue;
            seen.insert(key);
            recipients.append(std::move(address));
        }
    }
    return recipients;
}

bool ComposeDraft::canSend() const
{
    if (allRecipients().isEmpty())
        return false;
    for (const ComposeAttachment &attachment : attachments) {
        if (!attachment.blobId && !attachment.localURL)
            return false;
    }
    return true;
}

size_t qHash(const ComposeDraft &d, size_t seed)
{
    const size_t head = hashFields(seed, d.id, int(d.kind), d.accountKey, d.identityId, d.to, d.cc, d.bcc, d.subject);
    // The first hash seeds the second, so the result covers all sixteen fields that equality
    // compares.
    return hashFields(head, d.bodyHTML, d.quoteMarker, d.sendAt, d.attachments, d.inReplyTo, d.originalDraft, d.showsCc,
        d.preferencesApplied);
}

} // namespace ostrel
