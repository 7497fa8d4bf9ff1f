/*
 * Asks the desktop's file manager over the session bus to select a file, and opens the containing
 * folder when that call brings no normal reply.
 */
#include "app/FileManager.h"

#include "platform/DesktopLaunch.h"

#include <QtCore/QFileInfo>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

namespace ostrel {

bool FileManager::reveal(const QUrl &file)
{
    if (!file.isLocalFile())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    call << QStringList { file.toString(QUrl::FullyEncoded) } << QString();
    // Blocks the caller for up to 3000 ms; an error or a timeout falls through to the folder, so
    // /a/b.txt opens /a.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    return DesktopLaunch::open(QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath()));
}

} // namespace ostrel
