#pragma once
// New-mail banners. The desktop side (freedesktop notifications over the session bus) lives with the
// application; the model hands it one banner per announced message.

#include "core/MessageRef.h"

#include <QtCore/QString>
#include <optional>

namespace ostrel {

class NotificationPresenter {
public:
    virtual ~NotificationPresenter() = default;
    // Posts one banner at once: sender as the title, subject as the subtitle, preview as the body; a
    // click on it reveals `ref` when given. Never fails for the caller.
    virtual void present(
        const QString &sender, const QString &subject, const QString &preview, const std::optional<MessageRef> &ref)
        = 0;
};

} // namespace ostrel
