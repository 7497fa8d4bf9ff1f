// The junk lists end to end on the loopback Dovecot: the model writes the lists over ManageSieve, a
// message is delivered over LMTP through the server's Sieve, and the test looks where it was filed.
#include "DovecotAccount.h"
#include "ModelTestSupport.h"
#include "TestMain.h"

#include "core/Keyword.h"
#include "core/MailError.h"

#include <QtCore/QRandomGenerator>

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

QString fresh(const QString &stem)
{
    return stem + QString::number(QRandomGenerator::global()->bounded(1000000));
}

} // namespace

class ModelRulesDovecotTest : public QObject {
    Q_OBJECT

    // The mailbox that holds the message of that subject, and whether it is read; none when no
    // mailbox of the account holds it.
    std::optional<std::pair<QString, bool>> whereIs(MailBackend &backend, const QString &subject)
    {
        const auto found = testservers::findDelivered(backend, subject);
        if (!found)
            return std::nullopt;
        return std::pair(found->mailboxId, found->email.keywords && found->email.keywords->value(Keyword::seen));
    }

    // An account in the model whose junk-role mailbox is `junk` (created under `parent`).
    std::shared_ptr<MailAccount> prepare(MailModel &model, const QString &user, const QString &junk,
        const std::optional<QString> &parent, QString &junkId)
    {
        const auto account
            = std::make_shared<MailAccount>(testservers::dovecotAccount(user, testservers::DovecotRules::onServer));
        MailBackend &backend = *account->backend();
        run(backend.openSession());
        run(backend.listMailboxes()); // learns the server's separator
        try {
            run(backend.createMailbox(junk, parent));
        } catch (const std::exception &error) {
            qWarning() << "create failed:" << error.what() << ostrel::errorMessage(std::current_exception());
            throw;
        }
        QList<Mailbox> boxes = run(backend.listMailboxes());
        for (Mailbox &box : boxes) {
            if (box.name == junk) {
                box.role = QStringLiteral("junk");
                junkId = box.id;
            } else if (box.role == QStringLiteral("junk")) {
                box.role.reset(); // the server's own Junk is not the one under test
            }
        }
        account->setMailboxes(boxes);
        model.setAccounts({ account });
        model.setRulesAccount(account->id());
        run(model.loadRules());
        // Other tests of this server leave scripts of their own on these users: take them over, as a
        // user would, so the junk lists can be written.
        if (model.rulesAreForeign() && !run(model.adoptForeignRules()))
            qWarning() << "could not adopt the script left on" << user;
        return account;
    }

private slots:
    void initTestCase() { QVERIFY2(testservers::trustTestCA(), "the testca fixture did not run"); }

    // Blocking files the sender's mail into Junk, read when asked; allowing keeps it in the Inbox.
    void blockAndAllowOverLMTP()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        QString junkId;
        const auto account
            = prepare(model, QStringLiteral("dave"), fresh(QStringLiteral("Junk")), std::nullopt, junkId);
        QVERIFY(model.supportsRules() && model.ruleDocument());
        QCOMPARE(model.junkMailboxName(), junkId);
        MailBackend &backend = *account->backend();

        const QString spammer = fresh(QStringLiteral("spam")) + QStringLiteral("@example.org");
        QVERIFY(run(model.saveJunkLists({ spammer.toUpper() }, {}, true)));
        const QString first = fresh(QStringLiteral("blocked "));
        QVERIFY(testservers::deliverToDovecot(QStringLiteral("dave"), spammer, first));
        QCOMPARE(whereIs(backend, first), std::optional(std::pair(junkId, true)));

        QVERIFY(run(model.setJunkMembership(spammer, JunkRuleRole::allowed, true)));
        const QString second = fresh(QStringLiteral("allowed "));
        QVERIFY(testservers::deliverToDovecot(QStringLiteral("dave"), spammer, second));
        QCOMPARE(whereIs(backend, second), std::optional(std::pair(QStringLiteral("INBOX"), false)));
    }

    // A junk mailbox below the Inbox on a server whose separator is ".": the script files into the
    // full name.
    void nestedJunkMailbox()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        QString junkId;
        const auto account
            = prepare(model, QStringLiteral("carol"), fresh(QStringLiteral("Junk")), QStringLiteral("INBOX"), junkId);
        QVERIFY(junkId.startsWith(QStringLiteral("INBOX.")));
        MailBackend &backend = *account->backend();

        const QString spammer = fresh(QStringLiteral("bulk")) + QStringLiteral("@example.net");
        QVERIFY(run(model.setJunkMembership(
            QStringLiteral("  ") + spammer + QStringLiteral(" "), JunkRuleRole::blocked, true)));
        const QString subject = fresh(QStringLiteral("nested "));
        QVERIFY(testservers::deliverToDovecot(QStringLiteral("carol"), spammer, subject));
        QCOMPARE(whereIs(backend, subject), std::optional(std::pair(junkId, false)));

        QVERIFY(run(model.setJunkMembership(spammer, JunkRuleRole::blocked, false)));
        const QString after = fresh(QStringLiteral("unblocked "));
        QVERIFY(testservers::deliverToDovecot(QStringLiteral("carol"), spammer, after));
        QCOMPARE(whereIs(backend, after), std::optional(std::pair(QStringLiteral("INBOX"), false)));
    }
};

OSTREL_TEST_GUILESS_MAIN(ModelRulesDovecotTest)
#include "tst_modelrulesdovecot.moc"
