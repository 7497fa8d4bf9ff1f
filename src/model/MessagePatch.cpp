/*
 * Builds the patches for marking, completing, junking and moving messages, and replays patches on
 * local keyword and mailbox maps. A patch maps a path to a value, where null stands for removal.
 * Builders and replay share the two path prefixes, so a change to a prefix affects both sides.
 */
#include "model/MessagePatch.h"

#include "core/Keyword.h"

namespace ostrel::MessagePatch {

namespace {

const QString keywordsPrefix = QStringLiteral("keywords/");
const QString mailboxesPrefix = QStringLiteral("mailboxIds/");

// The value is tested for null and nothing else, so false also inserts the key as true.
void change(std::optional<JMAPSet> &set, const QString &key, const JSON &value)
{
    if (!set)
        set.emplace();
    if (value.isNull())
        set->remove(key);
    else
        set->insert(key, true);
}

} // namespace

Patch read(bool read)
{
    return Patch { { keywordsPrefix + Keyword::seen, read ? JSON(true) : JSON() } };
}

Patch completed(bool completed)
{
    if (!completed)
        return Patch { { keywordsPrefix + Keyword::completed, JSON() } };
    return Patch { { keywordsPrefix + Keyword::completed, JSON(true) },
        { keywordsPrefix + Keyword::flagged, JSON(true) } };
}

// Both keywords are written in one patch, so applying it cannot leave the two set together.
Patch junk(bool junk)
{
    return Patch { { keywordsPrefix + Keyword::junk, junk ? JSON(true) : JSON() },
        { keywordsPrefix + Keyword::notJunk, junk ? JSON() : JSON(true) } };
}

Patch move(const QString &destination, const QStringList &sources)
{
    QList<JSONObject::Member> members { { mailboxesPrefix + destination, JSON(true) } };
    // A source equal to the destination would add a null for the key just set to true. Moving to A
    // from A and B gives A true and B null.
    for (const QString &source : sources)
        if (source != destination)
            members.append({ mailboxesPrefix + source, JSON() });
    return JSONObject::fromMembers(std::move(members));
}

void apply(Email &email, const Patch &patch)
{
    apply(email.keywords, email.mailboxIds, patch);
}

void apply(std::optional<JMAPSet> &keywords, std::optional<JMAPSet> &mailboxIds, const Patch &patch)
{
    // Entries take effect in the patch's own order, so a later one works on the result of those
    // before it.
    for (const auto &[key, value] : patch) {
        if (key.startsWith(keywordsPrefix)) {
            change(keywords, key.mid(keywordsPrefix.size()), value);
        } else if (key.startsWith(mailboxesPrefix)) {
            change(mailboxIds, key.mid(mailboxesPrefix.size()), value);
        } else if (key == u"mailboxIds" && value.type() == JSON::Type::Object) {
            // Built aside, so former memberships disappear. Unlike single entries, a false member
            // is stored as false.
            JMAPSet replaced;
            for (const auto &[mailbox, member] : value.toObject())
                if (member.type() == JSON::Type::Bool)
                    replaced.insert(mailbox, member.toBool());
            mailboxIds = std::move(replaced);
        }
    }
}

QString keysText(const Patch &patch)
{
    QStringList keys = patch.keys();
    // Sorting gives patches with the same keys the same text, whatever order they were built in.
    keys.sort();
    return keys.join(QLatin1Char(' '));
}

bool movesMessages(const Patch &patch)
{
    for (const auto &member : patch)
        if (member.first.startsWith(mailboxesPrefix))
            return true;
    return false;
}

} // namespace ostrel::MessagePatch
