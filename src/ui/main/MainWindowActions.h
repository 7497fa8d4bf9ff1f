#pragma once
// What the main window asks of the program around it: opening the other windows and the compose
// surfaces. The executable fills these in; an empty member does nothing (a compose request then stays
// with the window's own pane).

#include "compose/ComposeDraft.h"
#include "core/MessageRef.h"

#include <QtCore/QString>
#include <functional>
#include <optional>

namespace ostrel {

struct MainWindowActions {
    // A window by identifier ("ostrel-message" with a message, "ostrel-contacts", "ostrel-calendar",
    // "ostrel-settings"); an open single window is brought forward.
    std::function<void(const QString &identifier, const std::optional<MessageRef> &value)> openWindow;
    // Shows the draft in the pre-built hidden compose window; false when none is ready.
    std::function<bool(const ComposeDraft &draft)> presentPooledCompose;
    // Opens a new "compose" window with the draft.
    std::function<void(const ComposeDraft &draft)> openComposeWindow;
};

} // namespace ostrel
