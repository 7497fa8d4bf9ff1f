#pragma once
// The application's life-cycle handling: set-up once launching has finished (banner permission, its
// refresh at every activation), staying alive when the last window closes, and opened links, of which
// it takes mailto: links into the link queue.

#include <QtCore/QObject>
#include <QtCore/QStringList>

namespace ostrel {

class DesktopNotifications;
class MailLog;
class URLOpener;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    AppDelegate(DesktopNotifications &notifications, URLOpener &opener, MailLog &log, QObject *parent = nullptr);

    void applicationDidFinishLaunching();
    // Always false: closing the last window leaves the program running with its model.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }
    // Each text, in order: a mailto: link goes to the link queue (logged by its number of To
    // addresses); anything else is dropped without a trace.
    void open(const QStringList &urls);

private:
    DesktopNotifications &m_notifications;
    URLOpener &m_opener;
    MailLog &m_log;
};

} // namespace ostrel
