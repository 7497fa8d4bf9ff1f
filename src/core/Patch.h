#pragma once
// The model's change object for messages, in JMAP patch form: keys "keywords/" + keyword or
// "mailboxIds/" + mailbox id, values JSON true (set) or null (clear). Moves travel as patches too.

#include "core/JSON.h"

namespace ostrel {

using Patch = JSONObject;

} // namespace ostrel
