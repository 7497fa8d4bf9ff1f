// Message actions of the model against a real Dovecot on loopback (the "dovecot" fixture) through the
// IMAP back end, each result read back by a second IMAP connection of the same account.
#include "ActionsScenario.h"
#include "TestMain.h"

#include "DovecotAccount.h"
#include "imap/IMAPConnection.h"
#include "imap/IMAPSession.h"

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

// Runs the shared action scenario over separate sign-ins to one account: the model's own, the
// observer's, and a writer that appends new mail to the inbox. The observer's link carries state
// between commands: EXAMINE selects a mailbox, and the UID commands that follow act on whatever is
// selected. A lookup or an EXAMINE therefore has to come before each fetch or search. The reads
// leave flags as they are, because those flags are what the scenario checks.
const IMAPConnection::Configuration plain { QStringLiteral("127.0.0.1"), testservers::imapPort,
    TLSSecurity::plaintext };

std::shared_ptr<IMAPConnection> signedIn()
{
    auto connection = IMAPConnection::create(plain);
    run(connection->connect(30));
    run(connection->login(QStringLiteral("alice"), QStringLiteral("alicepw")));
    return connection;
}

// Builds an IMAP quoted string. Backslashes are doubled before quotes are escaped; in the reverse
// order the backslash added for a quote would itself be doubled and the string would end early.
// For example, a"b becomes "a\"b".
QString quoted(const QString &text)
{
    QString escaped = text;
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return u'"' + escaped + u'"';
}

class DovecotObserver final : public ServerObserver {
public:
    std::optional<QSet<QString>> keywords(const QString &subject, MailboxRole role) override
    {
        const std::optional<qint64> uid = find(subject, role);
        if (!uid)
            return std::nullopt;
        QSet<QString> set;
        // The UID is valid only in the mailbox that find() has just selected, so no other EXAMINE
        // may come between the two commands. Responses that are not a FETCH with FLAGS are passed
        // over.
        for (const IMAPResponse &response : run(m_link->send(QStringLiteral("UID FETCH %1 (FLAGS)").arg(*uid), 60)))
            if (const auto fetched = response.fetched())
                if (const auto flags = fetched->items.value(QStringLiteral("FLAGS")).items()) {
                    // The flags go through the IMAP back end's own mapping, so the set holds JMAP
                    // keyword names and not IMAP flag names.
                    const JMAPSet keywords = IMAPSession::keywords(*flags);
                    for (auto it = keywords.cbegin(); it != keywords.cend(); ++it)
                        set << it.key();
                }
        return set;
    }
    QByteArray raw(const QString &subject, MailboxRole role) override
    {
        const std::optional<qint64> uid = find(subject, role);
        if (!uid)
            return {};
        for (const IMAPResponse &response :
            run(m_link->send(QStringLiteral("UID FETCH %1 (BODY.PEEK[])").arg(*uid), 60)))
            if (!response.literals.isEmpty())
                return response.literals.first();
        return {};
    }
    qsizetype count(MailboxRole role) override
    {
        run(m_link->send(QStringLiteral("EXAMINE ") + quoted(name(role)), 60));
        qsizetype found = 0;
        // Adds up the UIDs of the search responses; any other response adds zero. A single
        // response listing three UIDs gives 3, and an empty mailbox gives 0.
        for (const IMAPResponse &response : run(m_link->send(QStringLiteral("UID SEARCH ALL"), 60)))
            found += response.searchResults().value_or(QList<qint64> {}).size();
        return found;
    }

private:
    static QString name(MailboxRole role)
    {
        switch (role) {
        case MailboxRole::inbox:
            return QStringLiteral("INBOX");
        case MailboxRole::archive:
            return QStringLiteral("Archive");
        case MailboxRole::junk:
            return QStringLiteral("Junk");
        // Every role without a case of its own reads Trash, so a scenario that checks another role
        // needs a case here first.
        default:
            return QStringLiteral("Trash");
        }
    }
    // EXAMINE each time, so the mailbox is read as it is now.
    std::optional<qint64> find(const QString &subject, MailboxRole role)
    {
        run(m_link->send(QStringLiteral("EXAMINE ") + quoted(name(role)), 60));
        for (const IMAPResponse &response :
            run(m_link->send(QStringLiteral("UID SEARCH HEADER SUBJECT ") + quoted(subject), 60)))
            if (const auto uids = response.searchResults(); uids && !uids->isEmpty())
                return uids->first();
        return std::nullopt;
    }

    // Each observer signs in for itself, so its selected mailbox is not shared with the model or
    // the writer.
    std::shared_ptr<IMAPConnection> m_link = signedIn();
};

} // namespace

class ActionsDovecotTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(testservers::trustTestCA(), "the testca fixture did not run"); }

    void everyActionIsSeenByASecondClient()
    {
        ModelFixture fixture;
        fixture.realBackends = true;
        fixture.saveAccounts({ testservers::dovecotAccount(QStringLiteral("alice")) });
        MailModel &model = fixture.make();
        run(model.start());
        DovecotObserver observer;
        const auto writer = signedIn();
        runActionsScenario(fixture, model, observer, [&](const QByteArray &message) {
            // The message travels as an IMAP literal, so its bytes, line breaks included, need no
            // quoting.
            run(writer->sendWithLiteral(QStringLiteral("APPEND \"INBOX\" "), message, QString(), 60));
            return true;
        });
    }
};

OSTREL_TEST_GUILESS_MAIN(ActionsDovecotTest)
#include "tst_actionsdovecot.moc"
