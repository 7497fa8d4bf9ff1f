#pragma once
// The patches of the message actions and what a patch does to the model's own copy of a message. A
// patch is the one form of every keyword and mailbox change for both protocols (see core/Patch.h);
// the JMAP back end sends it as each message's patch object, the IMAP back end turns it into flag
// changes and moves.

#include "core/Email.h"
#include "core/Patch.h"

#include <QtCore/QStringList>

namespace ostrel {

namespace MessagePatch {

// "keywords/$seen": true to mark read, null to mark unread.
Patch read(bool read);
// Completed: "$completed" and "$flagged" set; not completed: "$completed" cleared alone, so the flag
// and its colour stay.
Patch completed(bool completed);
// The junk keyword set and its opposite cleared, or the other way round.
Patch junk(bool junk);
// Into `destination`, out of every source that is not the destination.
Patch move(const QString &destination, const QStringList &sources);

// Changes one message as the server will: "keywords/K" and "mailboxIds/M" set (any value but null)
// or clear one entry, a whole "mailboxIds" object replaces the map with its boolean members, and any
// other key changes nothing. A message without the map it touches gets one, possibly empty.
void apply(Email &email, const Patch &patch);
// The same on the two maps a patch can change.
void apply(std::optional<JMAPSet> &keywords, std::optional<JMAPSet> &mailboxIds, const Patch &patch);

// The patch's keys in ascending order, joined by single spaces: how a log line names a patch.
QString keysText(const Patch &patch);

// Whether the patch changes which mailboxes hold a message.
bool movesMessages(const Patch &patch);

} // namespace MessagePatch

} // namespace ostrel
