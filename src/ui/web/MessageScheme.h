#pragma once
// The URL scheme of message pages, and the one private web profile every message view shares. Each
// load of a view has an address of its own ("ostrel-message:page/<view>/<load>"): the page's text is
// given to the engine under that address, or, when it is too large to give directly, published here
// and served by the profile's scheme handler, which serves exactly the page a view loads now. A
// message page is never a file: page nor a data: page of no address. Main thread only.
//
// The scheme must be registered before the engine starts: the web module does it as it is loaded
// (WebComponents), test programs may do it before their application object.

#include "ui/message/MessageBodyView.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QUrl>

class QWebEngineProfile;

namespace ostrel {

class MessageScheme {
public:
    static constexpr const char *name = messageSchemeName;

    // Declares the scheme to the web engine. Idempotent; must run before the engine starts.
    static void registerScheme();
    static bool isRegistered();

    // The off-the-record profile of message views (no disk cache, no cookies kept, no DNS prefetch
    // from pages), with the scheme handler installed. Made on first use, lives as long as the application.
    static QWebEngineProfile *profile();

    // The address of a view's page for one load.
    static QUrl address(quint64 view, quint64 load);
    // The handler serves `html` at the address of the load until the view publishes its next page or
    // drops its pages.
    static void publish(quint64 view, quint64 load, const QByteArray &html);
    static void withdraw(quint64 view);
    // The HTML published at the address, or none.
    static const QByteArray *page(const QUrl &url);
    // A fresh number for a view.
    static quint64 nextView();
};

} // namespace ostrel
