// Settings › Junk Mail in the program as main() assembles it, offscreen, against the loopback Dovecot
// (frank keeps his rules on its ManageSieve). The contacts come from this computer, and the user has
// never been asked whether the program may read them: "Trust Everyone in Contacts" asks right where it
// is pressed (nothing else opened the question before), and the contacts' addresses become allowed
// senders on the server. Nothing here opens Settings › Contacts & Calendar.
#include "DovecotAccount.h"
#include "ProgramTestSupport.h"
#include "TestMain.h"

#include "core/AccountList.h"
#include "core/Keychain.h"
#include "core/MailLog.h"
#include "model/MailModel.h"
#include "pim/LocalDirectory.h"
#include "platform/Folders.h"
#include "platform/MemorySecretStore.h"
#include "platform/UserDefaults.h"
#include "preferences/Preferences.h"
#include "program/Program.h"
#include "ui/rules/JunkSettings.h"
#include "ui/rules/JunkSettingsPresenter.h"
#include "ui/settings/SettingsView.h"

#include <QtCore/QTimer>
#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

using namespace ostrel;
using programtest::eventually;

class ProgramJunkTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    std::unique_ptr<Program> m_program;

    MailModel &model() { return m_program->model(); }

private slots:
    void initTestCase()
    {
        QVERIFY2(testservers::trustTestCA(), "the test authority is missing");
        programtest::keepFilesIn(m_home);
        AccountList::save({ testservers::dovecotAccount(QStringLiteral("frank"), testservers::DovecotRules::onServer) },
            UserDefaults::standard());
        Preferences::shared().setCheckInterval(MailCheckInterval::manually);
        // The contacts of this computer, chosen as the source in an earlier run; access never asked.
        UserDefaults::standard().setString(LocalDirectory::contactsFolderKey,
            qEnvironmentVariable("OSTREL_TEST_SOURCE_DIR") + QStringLiteral("/tests/pim/data/vdir/contacts"));
        Preferences::shared().setContactsSource(PersonalDataSource::mac);

        m_program = std::make_unique<Program>();
        QMainWindow *window = m_program->launch({});
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(eventually(
            [&] { return !model().accounts().isEmpty() && model().accounts().first()->isConnected(); }, 30000));
    }

    void trustingContactsAsksForAccessWherePressed()
    {
        QCOMPARE(model().localDirectory().contactsAccess(), LocalDirectory::Access::notDetermined);
        auto *settings = qobject_cast<SettingsWindow *>(m_program->openWindow(SettingsWindow::identifier));
        QVERIFY(settings);
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        SettingsTabBar *tabs = settings->view()->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->buttonRect(SettingsTab::junk).center());
        auto *junk = qobject_cast<JunkSettings *>(settings->view()->currentTab());
        QVERIFY(junk);
        QPushButton *trust = junk->trustButton();
        // Frank's lists, read from the server.
        QVERIFY(eventually([&] {
            return junk->presenter().isLoaded() && model().ruleDocument() && trust->isVisible() && trust->isEnabled();
        }));

        // The question, answered as a user answers it; it may come up inside the click.
        QStringList asked;
        QTimer answer;
        answer.setInterval(20);
        connect(&answer, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            asked << box->text();
            // Allowed when asked; any other box (an error) is closed.
            if (QAbstractButton *yes = box->button(QMessageBox::Yes))
                yes->click();
            else
                box->accept();
        });
        answer.start();
        QTest::mouseClick(trust, Qt::LeftButton);
        QVERIFY2(eventually([&] { return junk->note()->isVisible(); }),
            qPrintable(asked.join(u'|') + u'|' + model().errorMessage().value_or(QString())));
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked.first().startsWith(QStringLiteral("Ostrel would like to read the contacts in “")
                     + model().localDirectory().contactsFolder()),
            qPrintable(asked.first()));
        QCOMPARE(model().localDirectory().contactsAccess(), LocalDirectory::Access::granted);
        QVERIFY2(junk->note()->text().startsWith(QStringLiteral("Added ")), qPrintable(junk->note()->text()));
        QVERIFY(model().allowedSenders().contains(QStringLiteral("anna.lee@example.com")));
        QVERIFY(!model().errorMessage());

        // Asked once: the next run reads the contacts straight away and finds them all allowed.
        QVERIFY(eventually([&] { return trust->isEnabled(); }));
        QTest::mouseClick(trust, Qt::LeftButton);
        QVERIFY(eventually(
            [&] { return junk->note()->text() == JunkSettingsPresenter::trustNote(0) && trust->isEnabled(); }));
        QCOMPARE(asked.size(), 1);
        answer.stop();
        settings->close();
    }
};

OSTREL_TEST_ENTRY(ProgramJunkTest, programtest::runAsMain<ProgramJunkTest>)

#include "tst_programjunk.moc"
