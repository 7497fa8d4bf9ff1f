// The model against the loopback Dovecot: an IMAP account connects, its IDLE watcher reports a
// message that another connection appends, the catch-up fetches it and exactly that message is
// announced.
#include "DovecotAccount.h"
#include "ModelTestSupport.h"
#include "TestMain.h"

using namespace ostrel;
using namespace ostrel::modeltest;

class ModelDovecotTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(testservers::trustTestCA(), "the test authority is missing"); }

    void appendedMessageReachesIdleAndIsAnnounced()
    {
        ModelFixture fixture;
        fixture.realBackends = true;
        fixture.preferences.setCheckInterval(MailCheckInterval::manually);
        const AccountCredentials bob = testservers::dovecotAccount(QStringLiteral("bob"));
        fixture.saveAccounts({ bob });
        MailModel &model = fixture.make();
        run(model.start());
        const auto account = model.accounts().first();
        QCOMPARE(account->status().label(), QStringLiteral("Connected"));
        QVERIFY(ModelFixture::waitFor([&] { return account->pushStatus() == u"idling"; }));
        QVERIFY(account->pushConnected());
        // Mail already in the Inbox was new to the empty cache and announced at connection time.
        fixture.presenter.banners.clear();
        const qsizetype sounds = fixture.sounds.played.size();

        const QString subject = QStringLiteral("Pushed ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        testservers::appendToDovecot(bob, { testservers::dovecotMessage(QStringLiteral("bob"), subject) });

        QVERIFY(ModelFixture::waitFor([&] { return !fixture.presenter.banners.isEmpty(); }));
        QCOMPARE(fixture.presenter.banners.size(), 1);
        QCOMPARE(fixture.presenter.banners.first().title, QStringLiteral("Ann"));
        QCOMPARE(fixture.presenter.banners.first().subtitle, subject);
        QCOMPARE(fixture.sounds.played.size(), sounds + 1);
        QVERIFY(fixture.logLines().contains(QStringLiteral("[sync] bob: 1 new over IMAP")));
        QVERIFY(fixture.logLines().contains(QStringLiteral("[push] bob: watching INBOX over IMAP")));
    }
};

OSTREL_TEST_GUILESS_MAIN(ModelDovecotTest)
#include "tst_modeldovecot.moc"
