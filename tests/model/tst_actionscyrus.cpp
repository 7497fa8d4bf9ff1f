// Message actions of the model against a real Cyrus on loopback (the "cyrus" fixture), each result
// read back through a second JMAP client of the same account.
#include "ActionsScenario.h"
#include "TestMain.h"

#include "fixtures/CyrusDelivery.h"
#include "jmap/JMAPBackend.h"

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

// Runs the shared action scenario with the model signed in as one user and a separate JMAP client
// signed in as the same user. The scenario reaches the server in three ways: actions go through
// the model, new mail through the delivery callback, and checks through the observer. Each check
// looks up the mailbox by its role and asks the server again, so nothing the model holds in memory
// can satisfy it.
const QString server = QStringLiteral("http://127.0.0.1:18080");

class CyrusObserver final : public ServerObserver {
public:
    CyrusObserver()
        : m_client(JMAPConfiguration { server, QStringLiteral("alice"), QStringLiteral("alicepw") })
    {
        run(m_client.openSession());
    }

    // No value means the mailbox has no such message; an empty set means the message is there
    // without keywords. The two must stay distinct, or a message that moved away would look like
    // one whose flags were cleared.
    std::optional<QSet<QString>> keywords(const QString &subject, MailboxRole role) override
    {
        const std::optional<Email> email = find(subject, role);
        if (!email)
            return std::nullopt;
        QSet<QString> set;
        // An entry counts only when its value is true, so a keyword mapped to false is left out of
        // the set.
        if (email->keywords)
            for (auto it = email->keywords->cbegin(); it != email->keywords->cend(); ++it)
                if (it.value())
                    set << it.key();
        return set;
    }
    QByteArray raw(const QString &subject, MailboxRole role) override
    {
        const std::optional<Email> email = find(subject, role);
        return email ? run(m_client.rawMessage(email->id)) : QByteArray();
    }
    qsizetype count(MailboxRole role) override { return run(m_client.allIds(mailboxId(role), 10000)).size(); }

private:
    QString mailboxId(MailboxRole role)
    {
        for (const Mailbox &mailbox : run(m_client.listMailboxes()))
            if (mailbox.role == role.rawValue())
                return mailbox.id;
        return {};
    }
    // Email/get of the mailbox's messages: what the server holds now, not an index that may lag.
    std::optional<Email> find(const QString &subject, MailboxRole role)
    {
        const QString mailbox = mailboxId(role);
        const QStringList ids = run(m_client.allIds(mailbox, 10000));
        // The id list may still name a message that has just left the mailbox, so membership is
        // checked again on the fetched message itself.
        for (const Email &email : run(m_client.envelopes(ids)))
            if (email.subject == subject && holds(email.mailboxIds, mailbox))
                return email;
        return std::nullopt;
    }

    JMAPBackend m_client;
};

} // namespace

class ActionsCyrusTest : public QObject {
    Q_OBJECT
private slots:
    // When this check fails, Qt Test skips the remaining slots, so the scenario does not run
    // without its server.
    void initTestCase() { QVERIFY2(!qEnvironmentVariableIsEmpty("OSTREL_CYRUS_DIR"), "the cyrus fixture did not run"); }

    void everyActionIsSeenByASecondClient()
    {
        ModelFixture fixture;
        fixture.realBackends = true;
        fixture.saveAccounts({ jmapCredentials(QStringLiteral("alice"), QStringLiteral("alicepw"), server) });
        MailModel &model = fixture.make();
        run(model.start());
        CyrusObserver observer;
        runActionsScenario(
            fixture, model, observer, [](const QByteArray &message) { return testservers::deliverToCyrus(message); });
    }
};

OSTREL_TEST_GUILESS_MAIN(ActionsCyrusTest)
#include "tst_actionscyrus.moc"
