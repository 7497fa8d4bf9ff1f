#pragma once
// What the tests of the whole program share.

#include "app/DesktopStart.h"
#include "core/MailLog.h"
#include "platform/Folders.h"
#include "program/Program.h"

#include <QtCore/QDeadlineTimer>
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
