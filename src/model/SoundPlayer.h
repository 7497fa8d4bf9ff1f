#pragma once
// The arrival sounds. The player (Qt Multimedia) lives with the application; the model asks it for the
// sound of one mailbox.

#include "core/MailboxRef.h"

#include <optional>

namespace ostrel {

class Preferences;

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Plays the preferences' sound for the mailbox (its own, else the general one); the sound "none"
    // plays nothing. Never fails for the caller.
    virtual void play(const Preferences &preferences, const std::optional<MailboxRef> &mailbox) = 0;
};

} // namespace ostrel
