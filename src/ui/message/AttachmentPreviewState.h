#pragma once
// The attachment shown in a reading pane's preview panel: its name, the local copy once it is there,
// whether it is still being fetched, and the part.

#include "core/EmailBodyPart.h"

#include <QtCore/QString>
#include <optional>

namespace ostrel {

struct AttachmentPreviewState {
    QString name;
    std::optional<QString> path;
    bool isLoading = false;
    EmailBodyPart part;

    // Whether the state shows this very attachment: the same blob id; a part without one matches only itself.
    bool shows(const EmailBodyPart &other) const { return part.blobId ? part.blobId == other.blobId : part == other; }
    friend bool operator==(const AttachmentPreviewState &, const AttachmentPreviewState &) = default;
};

} // namespace ostrel
