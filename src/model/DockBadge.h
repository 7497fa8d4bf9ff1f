#pragma once
// The application's badge: the unread count beside the program's launcher icon. The desktop side (the
// launcher-entry signal on the session bus) lives with the application; the model only sets the label.

#include <QtCore/QString>
#include <optional>

namespace ostrel {

class DockBadge {
public:
    virtual ~DockBadge() = default;
    // Shows the text, or no badge at all for none.
    virtual void setLabel(const std::optional<QString> &label) = 0;
};

} // namespace ostrel
