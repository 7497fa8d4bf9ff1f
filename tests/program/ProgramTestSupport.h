#pragma once
// What the tests of the whole program share.

#include "app/DesktopStart.h"
#include "core/Keychain.h"
#include "core/MailLog.h"
#include "platform/Folders.h"
#include "platform/MemorySecretStore.h"
#include "program/Program.h"
#include "ui/main/MainWindow.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <functional>

namespace ostrel::programtest {

// Lets the program run (deferred deletions included) until the condition holds or the time is up;
// whether it came to hold.
inline bool eventually(const std::function<bool()> &condition, int milliseconds = 20000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

// Brings `window` to the front and waits until it is the active window. A window manager may pass over
// a request that comes while it is still taking in another window (one just shown, or one that just took
// the focus): the request is made again, as a user would click the window again.
inline bool activate(QWidget *window)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        window->raise();
        window->activateWindow();
        if (QTest::qWaitForWindowActive(window, 2500))
            return true;
    }
    return false;
}

// The main window opened last; null while none is open.
inline MainWindow *mainWindow(Program &program)
{
    const QList<QMainWindow *> open = program.mainWindows();
    return open.isEmpty() ? nullptr : qobject_cast<MainWindow *>(open.last());
}

// The window ids an X property lists, read with xprop (`where`: -root, or -id and a window), in order:
// the window manager's stacking (_NET_CLIENT_LIST_STACKING) has the bottom one first. None when xprop
// fails.
inline QList<qulonglong> propertyWindowIds(const QStringList &where, const QString &property)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), where + QStringList { property });
    if (!xprop.waitForFinished(10000) || xprop.exitStatus() != QProcess::NormalExit || xprop.exitCode() != 0)
        return {};
    QList<qulonglong> ids;
    static const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
    const QString line = QString::fromUtf8(xprop.readAllStandardOutput());
    for (auto match = hex.globalMatch(line.section(QLatin1Char('#'), 1)); match.hasNext();)
        ids << match.next().captured().toULongLong(nullptr, 16);
    return ids;
}

// The program's files in folders under `home`, its passwords in memory instead of the desktop's
// keyring.
inline void keepFilesIn(const QTemporaryDir &home)
{
    Folders::setTestRoot(home.path());
    MailLog::setDirectoryOverride(home.filePath(QStringLiteral("log")));
    Keychain::setStore(std::make_shared<MemorySecretStore>());
}

// Runs the test class `Test` in an application made as main() makes it: the web views' shared GL
// context asked for before the application object.
template <class Test> int runAsMain(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    Program::configureApplication();
    Test test;
    return QTest::qExec(&test, argc, argv);
}

// Runs the test class `Test` in the program started as main() starts it on a desktop, with the
// program's files in a folder of the test's own from the start.
template <class Test> int runOnDesktopAsMain(int argc, char **argv)
{
    QTemporaryDir home;
    Folders::setTestRoot(home.path());
    MailLog::setDirectoryOverride(home.filePath(QStringLiteral("log")));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    DesktopStart::beforeApplication();
    QApplication application(argc, argv);
    DesktopStart::afterApplication();
    Program::configureApplication();
    Test test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace ostrel::programtest
