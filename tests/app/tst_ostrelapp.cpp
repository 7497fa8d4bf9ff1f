// The application object in a home of its own: the start-up steps, the main window with its menu bar
// and minimum size, and the wiring each main window installs for links and banner clicks.
#include "RecordingSecretStore.h"
#include "RunTask.h"
#include "TestMain.h"
#include "app/AppDelegate.h"
#include "app/DesktopNotifications.h"
#include "app/Migration.h"
#include "app/OstrelApp.h"
#include "app/URLOpener.h"
#include "core/AccountList.h"
#include "core/Keychain.h"
#include "core/MailLog.h"
#include "model/MailAccount.h"
#include "model/MailModel.h"
#include "platform/Folders.h"
#include "platform/MemorySecretStore.h"
#include "platform/UserDefaults.h"

#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenuBar>

using namespace ostrel;

class OstrelAppTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;

private slots:
    void initTestCase()
    {
        // Everything the program touches lives in this home: folders, settings, keyring and log.
        Folders::setTestRoot(m_home.path());
        MailLog::setDirectoryOverride(m_home.filePath("log"));
        Keychain::setStore(std::make_shared<MemorySecretStore>());
        QDir().mkpath(Folders::applicationSupport() + "/Tamrisk");
        UserDefaults::standard().setInteger("NSInitialToolTipDelay", 1000);
    }

    void startsWiresAndOpensTheMainWindow()
    {
        OstrelApp app;
        AppDelegate *delegate = &app.delegate();
        QCOMPARE(UserDefaults::standard().value("NSInitialToolTipDelay"), UserDefaults::Value(qint64(250)));
        QVERIFY(QFileInfo::exists(Folders::applicationSupport() + "/Ostrel"));
        QVERIFY(!QFileInfo::exists(Folders::applicationSupport() + "/Tamrisk"));

        // Links that come before any window wait for it.
        QSignalSpy composed(&app, &OstrelApp::composeRequested);
        delegate->open({ "mailto:first@example.org", "https://example.org", "mailto:second@example.org" });
        QCOMPARE(URLOpener::shared().waiting().size(), 2);

        QMainWindow *window = app.openMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->size(), QSize(1180, 760));
        QCOMPARE(window->minimumSize(), QSize(900, 560));
        QStringList menus;
        for (QAction *action : window->menuBar()->actions())
            menus << action->text();
        QCOMPARE(menus, (QStringList { "Ostrel", "File", "View", "Message", "Mailbox", "Help" }));

        QTRY_COMPARE(composed.size(), 2);
        QCOMPARE(composed.at(0).at(0).value<MailtoLink>().to, QStringList { "first@example.org" });
        QCOMPARE(composed.at(1).at(0).value<MailtoLink>().to, QStringList { "second@example.org" });

        // A second main window takes the handlers over; a link is still composed exactly once.
        QMainWindow *second = app.openMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(second));
        delegate->open({ "mailto:third@example.org" });
        QTRY_COMPARE(composed.size(), 3);
        QCoreApplication::processEvents();
        QCOMPARE(composed.size(), 3);

        // A banner click reaches the reveal seam with its message.
        QSignalSpy revealed(&app, &OstrelApp::revealRequested);
        const MessageRef ref { QUuid::createUuid(), "M7" };
        DesktopNotifications::shared().onOpen(ref);
        QTRY_COMPARE(revealed.size(), 1);
        QCOMPARE(revealed.first().first().value<MessageRef>(), ref);

        // Closing every window leaves the program running.
        delegate->applicationDidFinishLaunching();
        QVERIFY(!QApplication::quitOnLastWindowClosed());

        if (const QString folder = qEnvironmentVariable("OSTREL_SCREENSHOTS"); !folder.isEmpty()) {
            QDir().mkpath(folder);
            window->grab().save(folder + "/app-shell-window.png");
        }
        second->close();
        window->close();
    }

    // The application's start reads no keyring item for the carry-over from the earlier product, also
    // when there is one to carry; the model, starting, finds each account's password, the earlier
    // product's where the account has none of its own, and the program's service keeps it from then on.
    void startReadsNoKeyringAndTheModelFindsCarriedPasswords()
    {
        auto secrets = std::make_shared<RecordingSecretStore>();
        Keychain::setStore(secrets);
        const auto restore = qScopeGuard([] { Keychain::setStore(std::make_shared<MemorySecretStore>()); });
        AccountCredentials carol(QUuid::createUuid(), {}, "carol", {}, "Carol", "carol");
        AccountCredentials dave(QUuid::createUuid(), {}, "dave", "own-dave", "Dave", "dave");
        for (AccountCredentials *account : { &carol, &dave }) {
            account->mailProtocol = MailProtocol::imap;
            account->imapHost = "127.0.0.1";
            account->imapPort = 1; // refused at once
            account->imapSecurity = TLSSecurity::plaintext;
        }
        AccountList::save({ carol, dave }, UserDefaults::standard());
        secrets->write({ Migration::earlierService, carol.keychainAccount(), {} }, "old-carol");
        secrets->write({ Migration::earlierService, dave.keychainAccount(), {} }, "old-dave");
        secrets->calls.clear();

        OstrelApp app;
        QCOMPARE(secrets->calls, QStringList());
        MailModel &model = app.model();
        testing::run(model.start());
        QCOMPARE(model.accounts().size(), 2);
        QCOMPARE(model.accounts().at(0)->credentials().password, QStringLiteral("old-carol"));
        QCOMPARE(model.accounts().at(1)->credentials().password, QStringLiteral("own-dave"));
        QCOMPARE(secrets->read({ Keychain::service, carol.keychainAccount(), {} }), QByteArray("old-carol"));
        QCOMPARE(secrets->read({ Keychain::service, dave.keychainAccount(), {} }), QByteArray("own-dave"));
    }
};

OSTREL_TEST_MAIN(OstrelAppTest)
#include "tst_ostrelapp.moc"
