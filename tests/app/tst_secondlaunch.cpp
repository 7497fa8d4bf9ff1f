// A second launch of the program with a mailto: link hands it to the running one and ends; the link
// becomes exactly one compose request there, in order with the links that came before the window.
#include "TestMain.h"
#include "app/AppDelegate.h"
#include "app/DesktopNotifications.h"
#include "app/SingleInstance.h"
#include "app/URLOpener.h"
#include "core/Clock.h"
#include "core/MailLog.h"

#include <QtCore/QProcess>
#include <QtNetwork/QLocalSocket>
#include <QtTest/QtTest>

using namespace ostrel;

class SecondLaunchTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_runtime;
    QTemporaryDir m_logFolder;

    // Runs the program with the arguments and waits, without blocking this event loop (the running
    // instance here must answer it), until it ends.
    int launch(const QStringList &arguments)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", m_runtime.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Should the hand-over fail, the program would become the instance: end it soon.
        env.insert("OSTREL_QUIT_AFTER_MS", "3000");
        process.setProcessEnvironment(env);
        QSignalSpy finished(&process, &QProcess::finished);
        process.start(qEnvironmentVariable("OSTREL_BINARY"), arguments);
        if (!process.waitForStarted())
            return -1;
        if (!finished.wait(30000))
            return -2;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -3;
    }

private slots:
    void initTestCase() { qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8()); }

    void linksReachTheRunningInstanceOnce()
    {
        MailLog log(m_logFolder.path(), Clock::system());
        DesktopNotifications notifications(log, QDBusConnection(QStringLiteral("no bus")));
        URLOpener opener;
        AppDelegate delegate(notifications, opener, log);
        SingleInstance instance;
        QVERIFY(instance.listen());
        connect(&instance, &SingleInstance::argumentsReceived, &delegate, &AppDelegate::open);

        // Before any window is ready: queued, a web link among them dropped.
        QCOMPARE(launch({ "mailto:a@example.org" }), 0);
        QCOMPARE(launch({ "https://example.org/", "mailto:b@example.org?subject=Hi" }), 0);
        QTRY_COMPARE(opener.waiting().size(), 2);

        QList<MailtoLink> composed;
        opener.claim([&](const MailtoLink &link) { composed.append(link); });
        QCOMPARE(composed.size(), 2);
        QCOMPARE(composed.at(0).to, QStringList { "a@example.org" });
        QCOMPARE(composed.at(1).to, QStringList { "b@example.org" });
        QCOMPARE(composed.at(1).subject, QStringLiteral("Hi"));

        // Once a window is ready: straight through, exactly once.
        QCOMPARE(launch({ "MAILTO:c@example.org,d@example.org" }), 0);
        QTRY_COMPARE(composed.size(), 3);
        QCOMPARE(composed.at(2).to, (QStringList { "c@example.org", "d@example.org" }));
        QCOMPARE(launch({}), 0);
        QCOMPARE(composed.size(), 3);
        QVERIFY(opener.waiting().isEmpty());

        log.flush();
        QFile file(m_logFolder.filePath("ostrel.log"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QCOMPARE(text.count("[mailto] opening 1 recipient(s)"), 2);
        QCOMPARE(text.count("[mailto] opening 2 recipient(s)"), 1);
    }

    void aPeerThatIsNotTheProgramIsRefused()
    {
        SingleInstance instance;
        QVERIFY(instance.listen());
        QSignalSpy received(&instance, &SingleInstance::argumentsReceived);
        QLocalSocket socket;
        socket.connectToServer(SingleInstance::socketPath());
        QVERIFY(socket.waitForConnected());
        // A length far past any command line.
        socket.write(QByteArray::fromHex("7fffffffffffffff") + "junk");
        QSignalSpy gone(&socket, &QLocalSocket::disconnected);
        QVERIFY(gone.wait());
        QCOMPARE(received.size(), 0);
        // The program itself is still heard.
        QCOMPARE(launch({ "mailto:e@example.org" }), 0);
        QCOMPARE(received.size(), 1);
    }
};

OSTREL_TEST_GUILESS_MAIN(SecondLaunchTest)
#include "tst_secondlaunch.moc"
