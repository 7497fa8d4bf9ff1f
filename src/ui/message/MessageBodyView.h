#pragma once
// The view that shows a received message's HTML body in the reading pane, a message window or an
// attachment preview. The web engine behind it lives in a module of its own, loaded after the first
// frame (WebComponents makes these views); the program sees only this.

#include <QtWidgets/QWidget>

namespace ostrel {

// The URL scheme of message pages (every page a message view loads has an address under it).
inline constexpr const char *messageSchemeName = "ostrel-message";

class MessageBodyView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Loads the display page for `html` unless the last load had the same HTML and permission.
    virtual void reload(const QString &html, bool allowsRemoteContent) = 0;
    // Gives a view that has shown nothing yet an empty page, so that the engine's page process runs
    // before the first message comes. Not counted as a load.
    virtual void prepare() = 0;
};

} // namespace ostrel
