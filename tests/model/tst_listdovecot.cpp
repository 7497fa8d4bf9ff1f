// The message list of an IMAP account against the loopback Dovecot, in a mailbox whose UIDs run
// against the arrival of its mail (as after a migration, or a move back from an archive): the first
// page holds the newest mail by arrival, a sync drops nothing the server still holds and exactly what
// it no longer holds, the cache holds what was fetched, and With Attachments finds the messages that
// carry files.
#include "DovecotAccount.h"
#include "ModelTestSupport.h"
#include "TestMain.h"

#include "core/Uuid.h"
#include "imap/IMAPSession.h"

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

const QDateTime newest(QDate(2026, 1, 15), QTime(12, 0), QTimeZone::utc());
constexpr int count = 150;
const QList<int> withFiles { 3, 77, 120 };

// Message i arrived i minutes before `newest` for the first 100, and a year earlier for the rest,
// which are appended last: the highest UIDs hold the oldest mail.
QDateTime arrival(int i)
{
    return i < 100 ? newest.addSecs(-60 * i) : newest.addDays(-365).addSecs(-60 * i);
}

QString subject(int i)
{
    return QStringLiteral("Message %1").arg(i);
}

QByteArray message(int i)
{
    QByteArray head = "From: Ann <ann@localhost>\r\nTo: alice@localhost\r\nSubject: " + subject(i).toUtf8()
        + "\r\nDate: " + QLocale::c().toString(arrival(i), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toUtf8()
        + " +0000\r\nMessage-ID: <migrated" + QByteArray::number(i) + "@localhost>\r\nMIME-Version: 1.0\r\n";
    if (!withFiles.contains(i))
        return head + "Content-Type: text/plain\r\n\r\nHello.\r\n";
    return head
        + "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nSee the file.\r\n"
          "--b\r\nContent-Type: application/pdf; name=a.pdf\r\nContent-Disposition: attachment; filename=a.pdf\r\n"
          "Content-Transfer-Encoding: base64\r\n\r\n"
        + QByteArray("%PDF-1.4 test").toBase64() + "\r\n--b--\r\n";
}

template <typename Rows> QStringList subjects(const Rows &rows)
{
    QStringList list;
    for (const MessageItem &row : rows)
        list << row.email.subject.value_or(QString());
    return list;
}

QStringList firstSubjects(int n, const QSet<int> &without = {})
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        if (!without.contains(i))
            list << subject(i);
    return list;
}

} // namespace

class ListDovecotTest : public QObject {
    Q_OBJECT
    AccountCredentials m_alice = testservers::dovecotAccount(QStringLiteral("alice"));
    QString m_box = QStringLiteral("Migrated ") + QUuid::createUuid().toString(QUuid::Id128).left(8);

    void expunge(int i)
    {
        IMAPBackend other(m_alice);
        testing::run(other.openSession());
        testing::run(other.session().select(m_box, false));
        testing::run(other.session().store({ i + 1 }, { QStringLiteral("\\Deleted") }, {}));
        testing::run(other.session().expunge({ i + 1 }));
        testing::run(other.close());
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(testservers::trustTestCA(), "the test authority is missing");
        IMAPBackend filler(m_alice);
        run(filler.openSession());
        run(filler.createMailbox(m_box, std::nullopt));
        const QString command = QStringLiteral("APPEND ") + IMAPSession::quotedMailbox(m_box) + QStringLiteral(" \"");
        for (int i = 0; i < count; ++i) {
            const QString date = QLocale::c().toString(arrival(i), QStringLiteral("dd-MMM-yyyy hh:mm:ss"));
            run(filler.session().connection().sendWithLiteral(
                command + date + QStringLiteral(" +0000\" "), message(i), QString(), 60));
        }
        run(filler.close());
    }
    void cleanupTestCase()
    {
        IMAPBackend other(m_alice);
        run(other.openSession());
        run(other.deleteMailbox(m_box, true));
        run(other.close());
    }

    void listFollowsArrivalAndDropsOnlyWhatIsGone()
    {
        ModelFixture fixture;
        fixture.realBackends = true;
        fixture.preferences.setCheckInterval(MailCheckInterval::manually);
        fixture.saveAccounts({ m_alice });
        MailModel &model = fixture.make();
        run(model.start());
        const auto account = model.accounts().first();
        QVERIFY(ModelFixture::waitFor([&] { return account->isConnected(); }));
        QVERIFY(account->mailbox(m_box));
        const auto cachedCount = [&] { return run(model.store()->rows(uuidText(m_alice.id), m_box, 1000)).size(); };
        const auto dropped = [&] { return fixture.logLines().filter(QStringLiteral("gone from the server")).size(); };

        model.setSelection(SidebarSelection::mailbox(account->ref(m_box)));
        // The loads of the Inbox that the selection cancelled may end after the new one started.
        QVERIFY(ModelFixture::waitFor([&] { return model.totalInMailbox().has_value(); }));
        QVERIFY(settleList(model));
        QCOMPARE(subjects(model.messages()), firstSubjects(60));
        QCOMPARE(model.totalInMailbox(), std::optional<qint64>(count));
        QCOMPARE(model.messages().first().email.receivedAt, arrival(0));
        QCOMPARE(cachedCount(), 60);
        // The paperclip follows the message's structure, also for a row made from its headers.
        for (const MessageItem &row : model.messages())
            QCOMPARE(row.email.hasAttachment.value_or(false), row.email.subject == subject(3));

        // A sync with nothing changed on the server changes nothing.
        model.reloadList();
        QVERIFY(settleList(model));
        QCOMPARE(subjects(model.messages()), firstSubjects(60));
        QCOMPARE(cachedCount(), 60);
        QCOMPARE(dropped(), 0);

        // As scrolling does: the next page is asked for while the last row shows.
        QVERIFY(ModelFixture::waitFor([&] {
            if (model.messages().size() >= 120)
                return true;
            model.loadMoreIfNeeded(model.visibleMessages().last());
            return false;
        }));
        QVERIFY(settleList(model));
        QCOMPARE(subjects(model.messages()), firstSubjects(120));
        QCOMPARE(cachedCount(), 120);
        model.reloadList();
        QVERIFY(settleList(model));
        QCOMPARE(subjects(model.messages()), firstSubjects(120));
        QCOMPARE(dropped(), 0);

        // A message removed elsewhere goes at the next sync, and it alone, though it is on no page.
        expunge(110);
        model.reloadList();
        QVERIFY(ModelFixture::waitFor([&] {
            return fixture.logLines().contains(QStringLiteral("[sync] alice: 1 row(s) gone from the server, dropped"));
        }));
        QVERIFY(settleList(model));
        QCOMPARE(subjects(model.messages()), firstSubjects(120, { 110 }));
        QCOMPARE(cachedCount(), 119);

        // With Attachments asks the server, which cannot search for attachments: the structures tell.
        model.setFilters(MessageFilters::withAttachments);
        // The cached rows with the paperclip show first; the server's answer adds the one on no page.
        QVERIFY(ModelFixture::waitFor([&] { return model.totalInMailbox() == std::optional<qint64>(3); }));
        QVERIFY(settleList(model));
        QCOMPARE(subjects(model.visibleMessages()), (QStringList { subject(3), subject(77), subject(120) }));
        QCOMPARE(model.totalInMailbox(), std::optional<qint64>(3));
    }
};

OSTREL_TEST_GUILESS_MAIN(ListDovecotTest)
#include "tst_listdovecot.moc"
