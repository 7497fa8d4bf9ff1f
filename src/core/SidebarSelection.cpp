/*
 * Hashes a sidebar selection and turns it into JSON and back. Encoding and decoding both take the
 * case key from caseName(), so the two directions cannot drift apart in spelling. Decoding settles
 * the case first and reads the reference only when that case carries one, and an error found
 * deeper down is passed on with the keys that lead to it.
 */
#include "core/SidebarSelection.h"

namespace ostrel {

std::optional<MailboxRef> SidebarSelection::mailboxRef() const
{
    if (m_kind == Kind::allMailboxes)
        return std::nullopt;
    return m_ref;
}

// The kind is hashed with the reference, so a favourite and the tree row of one mailbox feed
// different input; all inboxes stand in with a default-made reference.
size_t qHash(const SidebarSelection &selection, size_t seed)
{
    return qHashMulti(seed, int(selection.kind()), selection.mailboxRef().value_or(MailboxRef()));
}

namespace {

const QString payloadKey = QStringLiteral("_0");

const char *caseName(SidebarSelection::Kind kind)
{
    switch (kind) {
    case SidebarSelection::Kind::allMailboxes:
        return "allMailboxes";
    case SidebarSelection::Kind::mailbox:
        return "mailbox";
    case SidebarSelection::Kind::favorite:
        return "favorite";
    }
    return "";
}

} // namespace

JSON JSONCoder<SidebarSelection>::encode(const SidebarSelection &selection)
{
    JSONObject inner;
    if (const std::optional<MailboxRef> ref = selection.mailboxRef())
        inner.insert(payloadKey, toJSON(*ref));
    return JSONObject { { QLatin1String(caseName(selection.kind())), JSON(std::move(inner)) } };
}

SidebarSelection JSONCoder<SidebarSelection>::decode(const JSON &json)
{
    using Kind = SidebarSelection::Kind;
    if (json.type() != JSON::Type::Object)
        throw DecodingError::typeMismatch(QStringLiteral("an object"), json);
    const JSONObject &object = json.toObject();
    std::optional<Kind> found;
    const JSON *inner = nullptr;
    for (Kind kind : { Kind::allMailboxes, Kind::mailbox, Kind::favorite }) {
        if (const JSON *value = object.find(QLatin1String(caseName(kind)))) {
            // A second known key empties the result and ends the search, so an object with both
            // "mailbox" and "favorite" fails just as an empty one does.
            if (found) {
                found.reset();
                break;
            }
            found = kind;
            inner = value;
        }
    }
    if (!found)
        throw DecodingError(
            DecodingError::Kind::DataCorrupted, QStringLiteral("Invalid number of keys found, expected one."));
    const QString key = QLatin1String(caseName(*found));
    if (inner->type() != JSON::Type::Object)
        throw DecodingError::typeMismatch(QStringLiteral("an object"), *inner).prefixed(key);
    if (*found == Kind::allMailboxes)
        return SidebarSelection::allMailboxes();
    const JSON *payload = inner->toObject().find(payloadKey);
    if (!payload)
        throw DecodingError::keyNotFound(payloadKey).prefixed(key);
    MailboxRef ref;
    try {
        ref = fromJSON<MailboxRef>(*payload);
    } catch (const DecodingError &e) {
        // The inner key goes on first and the case key in front of it, so the path reads from the
        // outside in.
        throw e.prefixed(payloadKey).prefixed(key);
    }
    return *found == Kind::mailbox ? SidebarSelection::mailbox(std::move(ref))
                                   : SidebarSelection::favorite(std::move(ref));
}

} // namespace ostrel
