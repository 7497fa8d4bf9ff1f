// New-mail banners through a real notification server on a private session bus (python3-dbusmock):
// one banner per message, a click that opens that message, and the log lines when banners cannot be
// shown.
#include "NotificationMock.h"
#include "TestMain.h"
#include "app/DesktopNotifications.h"
#include "app/LauncherBadge.h"
#include "core/Clock.h"
#include "core/MailLog.h"

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusInterface>
#include <QtDBus/QDBusReply>
#include <QtTest/QtTest>

using namespace ostrel;

namespace {

// Sends banners and badge updates over the session bus and checks what arrives there, what comes
// back and what is logged. A banner goes from present to the server's Notify, the server's id
// returns through bannerAnswered, and a click on that id leads to onOpen and onActivate. The
// answers come later than the calls, so a spy is set up before each request and waited on.
// Recorded calls and the log folder are cleared before each test, which lets the tests compare
// exact counts and lines.
const QString service = DesktopNotifications::service;
const QString path = DesktopNotifications::path;

using test::clickBanner;
using test::notificationMock;
using test::notifyCalls;

// Hears the launcher-entry signal the badge sends.
class LauncherListener : public QObject {
    Q_OBJECT
public:
    QList<std::pair<QString, QVariantMap>> updates;
public slots:
    void update(const QString &entry, const QVariantMap &properties) { updates.append({ entry, properties }); }
};

} // namespace

class NotificationsTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_logFolder;
    std::unique_ptr<MailLog> m_log;

    // Returns the text after the [notify] mark of each log line. The log is flushed first so that
    // the file holds everything written so far.
    QStringList logLines()
    {
        m_log->flush();
        QFile file(m_logFolder.filePath(QStringLiteral("ostrel.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        // The mark and its space are nine characters: if it starts at position 20, the text kept
        // starts at 29. Splitting the raw bytes at line feeds can't cut a UTF-8 character in two.
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.isEmpty())
                lines.append(QString::fromUtf8(line.mid(line.indexOf("[notify] ") + 9)));
        return lines;
    }

    // A presenter that has not been given permission suppresses its banners, so tests that expect
    // one call this first. The spy exists before the request, so the answer can't be missed.
    void allow(DesktopNotifications &presenter)
    {
        QSignalSpy answered(&presenter, &DesktopNotifications::permissionAnswered);
        presenter.requestAuthorizationIfNeeded();
        QVERIFY(answered.wait());
        QCOMPARE(presenter.permission(), DesktopNotifications::Permission::allowed);
    }

private slots:
    void init()
    {
        // The folder is remade before the log is opened in it; cleanup has already closed the log
        // of the test before.
        QDir(m_logFolder.path()).removeRecursively();
        QDir().mkpath(m_logFolder.path());
        m_log = std::make_unique<MailLog>(m_logFolder.path(), Clock::system());
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        // The mock lives on between tests and would otherwise still report the calls of earlier
        // ones.
        notificationMock().call(QStringLiteral("ClearCalls"));
    }

    void cleanup() { m_log.reset(); }

    void oneBannerPerMessageAndAClickOpensIt()
    {
        DesktopNotifications presenter(*m_log);
        allow(presenter);
        QList<MessageRef> opened;
        int activations = 0;
        presenter.onOpen = [&](const MessageRef &ref) { opened.append(ref); };
        presenter.onActivate = [&] { ++activations; };

        const MessageRef first { QUuid::createUuid(), QStringLiteral("M1") };
        const MessageRef second { QUuid::createUuid(), QStringLiteral("M2") };
        QSignalSpy answered(&presenter, &DesktopNotifications::bannerAnswered);
        // One after the other, so that the answers' order is the banners' own.
        presenter.present("Alice <a@x.org>", "Lunch & more", "<b>Friday</b>?", first);
        QTRY_COMPARE(answered.size(), 1);
        presenter.present("Bob", "Lunch & more", "Same subject", second);
        QTRY_COMPARE(answered.size(), 2);
        // The first argument of the signal is the id the server gave the banner, and later clicks
        // refer to it.
        const uint firstId = answered.at(0).at(0).toUInt();
        const uint secondId = answered.at(1).at(0).toUInt();
        QVERIFY(firstId > 0 && secondId > 0 && firstId != secondId);

        const QList<QVariantList> calls = notifyCalls();
        QCOMPARE(calls.size(), 2);
        // The positions are those of Notify's arguments: 1 is the banner to replace, 3 the title,
        // 4 the body, 5 the actions and 6 the hints.
        const QVariantList &call = calls.first();
        QCOMPARE(call.at(1).toUInt(), 0u); // replaces no other banner
        QCOMPARE(call.at(3).toString(), QStringLiteral("Alice <a@x.org>"));
        // The server reads markup in the body: the message's text stays text.
        QCOMPARE(call.at(4).toString(), QStringLiteral("Lunch &amp; more\n&lt;b&gt;Friday&lt;/b&gt;?"));
        // Actions come in pairs of key and label, so this is one action with the key default,
        // shown as Open.
        QCOMPARE(call.at(5).toStringList(), (QStringList { "default", "Open" }));
        // A nested map arrives still packed as a D-Bus argument and has to be unpacked before its
        // values can be read.
        const QVariantMap hints = qdbus_cast<QVariantMap>(call.at(6));
        QCOMPARE(hints.value("suppress-sound").toBool(), true);

        clickBanner(secondId);
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(opened.first(), second);
        QCOMPARE(activations, 1);
        // Another program's banner, and another action, open nothing.
        clickBanner(firstId + secondId + 100);
        clickBanner(firstId, QStringLiteral("dismiss"));
        QCoreApplication::processEvents();
        // There is no signal to wait for when nothing should happen, so the test gives a wrong
        // click 50 ms to show itself.
        QTest::qWait(50);
        QCOMPARE(opened.size(), 1);

        QCOMPARE(logLines(),
            (QStringList {
                "banner handed to the system for “Lunch & more”", "banner handed to the system for “Lunch & more”" }));
    }

    void aBannerWithoutAMessageOnlyBringsTheProgramForward()
    {
        DesktopNotifications presenter(*m_log);
        allow(presenter);
        int opened = 0;
        int activations = 0;
        presenter.onOpen = [&](const MessageRef &) { ++opened; };
        presenter.onActivate = [&] { ++activations; };
        QSignalSpy answered(&presenter, &DesktopNotifications::bannerAnswered);
        // The test banner carries no message reference, so a click on it has nothing to open and
        // calls only onActivate.
        presenter.sendTest();
        QTRY_COMPARE(answered.size(), 1);
        const QVariantList call = notifyCalls().first();
        QCOMPARE(call.at(3).toString(), QStringLiteral("Ostrel"));
        QCOMPARE(call.at(4).toString(), QStringLiteral("Test notification\nIf you can see this, banners are working."));
        clickBanner(answered.first().first().toUInt());
        QTRY_COMPARE(activations, 1);
        QCOMPARE(opened, 0);
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), 2);
        // The two literals join into one string, and the runs of spaces are part of the line being
        // compared.
        QCOMPARE(lines.at(0),
            QStringLiteral("authorization 2,                 alert style 1,                 alerts 2,"
                           "                 sound 0,                 badge 2,                 notification centre 2"));
    }

    void withoutPermissionOrServerNothingIsShown()
    {
        {
            // This presenter never asked for permission, so its state is still unknown when the
            // banner is presented.
            DesktopNotifications presenter(*m_log);
            presenter.present("Alice", "Secret subject", "Secret preview", std::nullopt);
        }
        {
            // No server owns this name on the bus, so the check answers denied.
            DesktopNotifications presenter(
                *m_log, QDBusConnection::sessionBus(), QStringLiteral("org.ostrel.NoServer"));
            QSignalSpy answered(&presenter, &DesktopNotifications::permissionAnswered);
            presenter.refreshPermission();
            QVERIFY(answered.wait());
            QCOMPARE(presenter.permission(), DesktopNotifications::Permission::denied);
            presenter.present("Alice", "Secret subject", "Secret preview", std::nullopt);
        }
        {
            // No connection with this name was opened, so it is not connected and the permission
            // never leaves unknown.
            DesktopNotifications presenter(*m_log, QDBusConnection(QStringLiteral("no bus")));
            presenter.requestAuthorizationIfNeeded();
            presenter.present("Alice", "Secret subject", "Secret preview", std::nullopt);
            QCOMPARE(presenter.permission(), DesktopNotifications::Permission::unknown);
        }
        // One line for each of the three presenters, in order. The third makes two calls but logs
        // once, and the exact match also shows that neither subject nor preview reaches the log.
        QCOMPARE(logLines(),
            (QStringList { "suppressed: permission is unknown", "suppressed: permission is denied",
                "no notification centre — not a real bundle" }));
        QVERIFY(notifyCalls().isEmpty());
    }

    void theBadgeIsTheLauncherEntrySignal()
    {
        LauncherListener listener;
        // The empty service and path accept the signal from any sender and any object; only the
        // interface and the signal name are matched.
        QVERIFY(QDBusConnection::sessionBus().connect(QString(), QString(),
            QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"), &listener,
            SLOT(update(QString, QVariantMap))));
        LauncherBadge badge;
        // The label is text, but it must arrive as the number 12. The empty label after it hides
        // the count and does not send a zero to show.
        badge.setLabel(QStringLiteral("12"));
        badge.setLabel(std::nullopt);
        QTRY_COMPARE(listener.updates.size(), 2);
        QCOMPARE(listener.updates.at(0).first, QStringLiteral("application://com.ostrel.client.desktop"));
        QCOMPARE(listener.updates.at(0).second.value("count").toLongLong(), 12);
        QCOMPARE(listener.updates.at(0).second.value("count-visible").toBool(), true);
        QCOMPARE(listener.updates.at(1).second.value("count-visible").toBool(), false);
    }

    void aRefusedBannerIsLogged()
    {
        DesktopNotifications presenter(*m_log);
        allow(presenter);
        // Replaces the mock's Notify with one that raises an error, under the same argument
        // signature. Clearing the calls in init does not bring the working method back, so tests
        // that need it have to run before this one.
        notificationMock().call(QStringLiteral("AddMethod"), service, QStringLiteral("Notify"),
            QStringLiteral("susssasa{sv}i"), QStringLiteral("u"),
            QStringLiteral(
                "raise dbus.exceptions.DBusException('no display', name='org.freedesktop.DBus.Error.Failed')"));
        QSignalSpy answered(&presenter, &DesktopNotifications::bannerAnswered);
        presenter.present("Alice", "Hello", "", MessageRef { QUuid::createUuid(), "M" });
        QTRY_COMPARE(answered.size(), 1);
        // A refusal is also announced through bannerAnswered, with 0 in place of an id, so a
        // waiting caller is not left hanging.
        QCOMPARE(answered.first().first().toUInt(), 0u);
        QCOMPARE(logLines(), QStringList { "the system refused the banner: no display" });
    }
};

OSTREL_TEST_GUILESS_MAIN(NotificationsTest)
#include "tst_notifications.moc"
