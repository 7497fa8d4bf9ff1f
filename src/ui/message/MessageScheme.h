#pragma once
// The URL scheme message pages are served under, and the one private web profile every message view
// shares. Message HTML never travels as a data: URL or a file: page: each view puts its page here
// under an address of its own ("ostrel-message:page/<view>/<load>") and the profile's scheme handler
// serves exactly the page a view loads now. Main thread only.
//
// The scheme must be registered before the QApplication is created: call registerScheme() first
// thing in main() (and in test programs, before their application object).

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QUrl>

class QWebEngineProfile;

namespace ostrel {

class MessageScheme {
public:
    static constexpr const char *name = "ostrel-message";

    // Declares the scheme to the web engine. Idempotent; must run before the application object exists.
    static void registerScheme();
    static bool isRegistered();

    // The off-the-record profile of message views (no disk cache, no cookies kept, no DNS prefetch
    // from pages), with the scheme handler installed. Made on first use, lives as long as the application.
    static QWebEngineProfile *profile();

    // The address of a view's page for one load; the handler serves `html` there until the view
    // publishes its next page or drops its pages.
    static QUrl publish(quint64 view, quint64 load, const QString &html);
    static void withdraw(quint64 view);
    // The HTML published at the address, or none.
    static const QByteArray *page(const QUrl &url);
    // A fresh number for a view.
    static quint64 nextView();
};

} // namespace ostrel
