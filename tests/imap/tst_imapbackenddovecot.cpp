// The IMAP back end against the loopback Dovecot: mailboxes with roles, delimiters "/" (dave) and "."
// (carol), a \Noselect container, counts and rights; create, rename and delete; query pages and the
// exact UID SEARCH on the wire; flags and colour keywords; moves with and without MOVE and UIDPLUS;
// deletion; parts and sources byte for byte; a link killed in the middle of an operation; sending
// through submission with a copy in Sent; the rules script over ManageSieve; the UIDVALIDITY told to
// the validity hook; a selected mailbox not selected again for the next command.

#include "DovecotAccount.h"
#include "RunTask.h"
#include "TestMain.h"
#include "core/FlagColor.h"
#include "core/MailLog.h"
#include "imap/IMAPBackend.h"

#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>
#include <QtTest/QtTest>
#include <unistd.h>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

AccountCredentials account(
    const QString &user, const QString &host = QStringLiteral("127.0.0.1"), quint16 port = testservers::imapPort)
{
    AccountCredentials account = testservers::dovecotAccount(user, testservers::DovecotRules::onServer);
    account.senderName = QStringLiteral("  Dave Tester\t");
    account.imapHost = host;
    account.imapPort = port;
    account.smtpHost = QStringLiteral("localhost"); // the name the test certificate carries
    return account;
}

QByteArray message(const QString &subject, const QByteArray &extraHeaders = {}, const QByteArray &body = "Hello.\r\n")
{
    return "From: Bob <bob@localhost>\r\nTo: dave@localhost\r\nSubject: " + subject.toUtf8()
        + "\r\nDate: Mon, 12 Jan 2026 10:00:00 +0000\r\nMessage-ID: <"
        + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "@localhost>\r\n" + extraHeaders + "\r\n" + body;
}

// A mailbox name no other run or test has used.
QString fresh(const QString &stem)
{
    return stem + QString::number(QRandomGenerator::global()->bounded(1000000));
}

// Two new mailboxes on the server of `b`, a move's source and its destination.
std::pair<QString, QString> createFromAndTo(IMAPBackend &b)
{
    const QString from = fresh(QStringLiteral("From"));
    const QString to = fresh(QStringLiteral("To"));
    testing::run(b.createMailbox(from, std::nullopt));
    testing::run(b.createMailbox(to, std::nullopt));
    return { from, to };
}

QStringList wireLines(const QString &needle)
{
    MailLog::shared().flush();
    QFile file(MailLog::directoryOverride().value_or(QString()) + QStringLiteral("/ostrel.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList found;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.contains("imap-wire") && line.contains(needle.toUtf8()))
            found << QString::fromUtf8(line);
    return found;
}

// The wire command after its tag, for every traced command that holds `needle`.
QStringList sent(const QString &needle)
{
    QStringList commands;
    for (const QString &line : wireLines(QStringLiteral("> m"))) {
        const QString command = line.mid(line.indexOf(QLatin1String("> m")) + 8); // past "> m0001 "
        if (command.contains(needle))
            commands << command;
    }
    return commands;
}

std::optional<Mailbox> find(const QList<Mailbox> &list, const QString &id)
{
    for (const Mailbox &m : list)
        if (m.id == id)
            return m;
    return std::nullopt;
}

QString sinkFolder()
{
    return qEnvironmentVariable("OSTREL_SMTP_SINK_DIR") + QStringLiteral("/mail");
}

std::optional<QJsonObject> envelopeOf(const QByteArray &marker)
{
    QDir folder(sinkFolder());
    for (const QString &name : folder.entryList({ QStringLiteral("*.eml") }, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly) || !file.readAll().contains(marker))
            continue;
        QFile envelope(folder.filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".json")));
        envelope.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(envelope.readAll()).object();
    }
    return std::nullopt;
}

// Ends every IMAP session of the user on the server, as an administrator would.
void kick(const QString &user)
{
    const QString conf = qEnvironmentVariable("OSTREL_DOVECOT_DIR") + QStringLiteral("/dovecot.conf");
    QStringList arguments { QStringLiteral("/usr/bin/doveadm"), QStringLiteral("-c"), conf, QStringLiteral("kick"),
        user };
    if (geteuid() == 0)
        arguments = QStringList { QStringLiteral("-u"), QStringLiteral("mailtest"), QStringLiteral("--") } + arguments;
    const QString program = geteuid() == 0 ? QStringLiteral("runuser") : arguments.takeFirst();
    QProcess process;
    process.start(program, arguments);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
}

// Background work of the account that records when it has ended.
QCoro::Task<> bodiesInBackground(IMAPBackend &b, QStringList ids, QList<Email> *fetched, bool *done)
{
    *fetched = co_await b.bodies(std::move(ids), 1 << 20);
    *done = true;
}

QCoro::Task<> pageInBackground(IMAPBackend &b, QString mailbox, MailBackend::QueryPage *page, bool *done)
{
    *page = co_await b.query(MailFilter::inMailbox(mailbox), 0, 50, false);
    *done = true;
}

// The validity hook of a test: records what it is told, and fails when asked to.
QCoro::Task<> hearValidity(QList<MailBackend::MailboxValidity> *told, MailBackend::MailboxValidity validity, bool fails)
{
    told->append(std::move(validity));
    if (fails)
        throw std::runtime_error("the cache could not be read");
    co_return;
}

} // namespace

class IMAPBackendDovecotTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_logs;

    // Appends the messages to the mailbox and returns their ids, oldest first.
    QStringList deliver(
        IMAPBackend &b, const QString &mailbox, const QList<QByteArray> &messages, const QStringList &flags = {})
    {
        for (const QByteArray &m : messages)
            run(b.session().append(m, mailbox, flags));
        QStringList ids = run(b.allIds(mailbox, 100000));
        std::reverse(ids.begin(), ids.end());
        return ids.mid(ids.size() - messages.size());
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(testservers::trustTestCA(), "the testca fixture did not run");
        qputenv("OSTREL_IMAP_TRACE", "1");
        MailLog::setDirectoryOverride(m_logs.path());
    }

    void mailboxesWithRolesCountsAndRights()
    {
        IMAPBackend b(account(QStringLiteral("dave")));
        const BackendIdentity identity = run(b.openSession());
        QCOMPARE(identity.accountId, QStringLiteral("127.0.0.1"));
        QVERIFY(identity.supportsPush);
        QVERIFY(identity.capabilities.contains(QStringLiteral("MOVE")));
        const QString work = fresh(QStringLiteral("Work"));
        const QString container = fresh(QStringLiteral("Container"));
        run(b.createMailbox(work, std::nullopt));
        run(b.createMailbox(QStringLiteral("Child"), container)); // the parent exists only as a name
        deliver(b, work, { message("one"), message("two"), message("three") });
        run(b.setKeywords(run(b.allIds(work, 1)), Patch { { "keywords/$seen", true } }));

        QList<Mailbox> list = run(b.listMailboxes());
        const auto inbox = find(list, "INBOX");
        QVERIFY(inbox);
        QCOMPARE(inbox->name, QStringLiteral("Inbox"));
        QCOMPARE(inbox->role, QStringLiteral("inbox"));
        QCOMPARE(inbox->myRights->mayDelete, false);
        for (const auto &[name, role] : { std::pair { "Drafts", "drafts" }, { "Sent", "sent" }, { "Trash", "trash" },
                 { "Junk", "junk" }, { "Archive", "archive" } }) {
            const auto found = find(list, name);
            QVERIFY2(found, name);
            QCOMPARE(found->role, QString::fromLatin1(role));
            QCOMPARE(b.mailboxesByRole().value(role), QString::fromLatin1(name));
        }
        const auto workBox = find(list, work);
        QVERIFY(workBox);
        QCOMPARE(workBox->totalEmails, 3);
        QCOMPARE(workBox->unreadEmails, 2);
        QCOMPARE(workBox->myRights->mayDelete, true);
        QVERIFY(!find(list, container)); // \Noselect
        const auto child = find(list, container + "/Child");
        QVERIFY(child);
        QCOMPARE(child->name, QStringLiteral("Child"));
        QCOMPARE(child->parentId, container);

        run(b.createMailbox(QStringLiteral("Reports"), work));
        QCOMPARE(sent("CREATE").last(), QStringLiteral("CREATE \"%1/Reports\"").arg(work));
        run(b.renameMailbox(work + "/Reports", QStringLiteral("Summaries")));
        list = run(b.listMailboxes());
        QVERIFY(!find(list, work + "/Reports"));
        QCOMPARE(find(list, work + "/Summaries")->parentId, work);
        run(b.deleteMailbox(work + "/Summaries", false));
        run(b.deleteMailbox(container + "/Child", true));
        list = run(b.listMailboxes());
        QVERIFY(!find(list, work + "/Summaries"));
        const auto error = errorOf<IMAPError>(b.deleteMailbox(work + "/Summaries", false));
        QVERIFY(error);
        QCOMPARE(error->errorCase(), IMAPError::Case::refused);
        run(b.close());
    }

    // Counts on a server without LIST-STATUS: the first listing leaves every mailbox's counts to
    // STATUS; a later one only those that may have changed (here a mailbox this link changed, and the
    // Inbox, which no IDLE watcher watches), taking the others' from the last STATUS. Where the server
    // offers LIST-STATUS, one LIST carries every count and no STATUS is sent.
    void countsOnlyForWhatMayHaveChanged()
    {
        IMAPBackend b(account(QStringLiteral("dave"), testservers::basicHost, testservers::imapBasicPort));
        run(b.openSession());
        const QString changed = fresh(QStringLiteral("Changed"));
        const QString still = fresh(QStringLiteral("Still"));
        run(b.createMailbox(changed, std::nullopt));
        run(b.createMailbox(still, std::nullopt));
        const QStringList ids = deliver(b, changed, { message("one"), message("two") });
        deliver(b, still, { message("three") });
        const auto sortedIds = [](QStringList ids) {
            ids.sort();
            return ids;
        };
        const auto statusCommands = [] {
            qsizetype count = 0;
            for (const QString &command : sent(QStringLiteral("STATUS")))
                count += command.startsWith(QLatin1String("STATUS "));
            return count;
        };

        const qsizetype statusesBefore = statusCommands();
        const MailBackend::MailboxListing first = run(b.listMailboxesFast());
        QCOMPARE(statusCommands(), statusesBefore);
        QVERIFY(first.countsToRead.contains(changed) && first.countsToRead.contains(still));
        QCOMPARE(first.countsToRead.size(), first.mailboxes.size());
        const QHash<QString, MailboxCounts> counts = run(b.mailboxCounts(first.countsToRead));
        QCOMPARE(counts.value(changed), (MailboxCounts { 2, 2 }));
        QCOMPARE(counts.value(still), (MailboxCounts { 1, 1 }));
        QCOMPARE(statusCommands(), statusesBefore + first.countsToRead.size());

        // Nothing changed: only the Inbox is left to STATUS; the others carry what was read.
        const MailBackend::MailboxListing quiet = run(b.listMailboxesFast());
        QCOMPARE(quiet.countsToRead, QStringList { QStringLiteral("INBOX") });
        QCOMPARE(find(quiet.mailboxes, still)->unreadEmails, 1);
        QCOMPARE(find(quiet.mailboxes, changed)->unreadEmails, 2);

        // This link marks a message read: that mailbox is read again, and shows the new count.
        run(b.setKeywords({ ids[0] }, Patch { { "keywords/$seen", true } }));
        const MailBackend::MailboxListing after = run(b.listMailboxesFast());
        QCOMPARE(sortedIds(after.countsToRead), sortedIds({ QStringLiteral("INBOX"), changed }));
        QCOMPARE(find(run(b.listMailboxes()), changed)->unreadEmails, 1);
        QCOMPARE(find(run(b.listMailboxes()), still)->unreadEmails, 1);

        // Another client adds mail to the mailbox this link has selected: the server tells of it when
        // asked, and that mailbox is read again; a mailbox not selected waits for its counts' lifetime.
        QCOMPARE(run(b.allIds(still, 10)).size(), 1);
        IMAPBackend other(account(QStringLiteral("dave")));
        run(other.openSession());
        run(other.session().append(message("four"), still, {}));
        run(other.session().append(message("five"), changed, {}));
        run(other.close());
        const MailBackend::MailboxListing news = run(b.listMailboxesFast());
        QCOMPARE(sortedIds(news.countsToRead), sortedIds({ QStringLiteral("INBOX"), still }));
        QCOMPARE(run(b.mailboxCounts({ still })).value(still), (MailboxCounts { 2, 2 }));
        QCOMPARE(run(b.listMailboxesFast()).countsToRead, QStringList { QStringLiteral("INBOX") });
        run(b.close());

        IMAPBackend listing(account(QStringLiteral("dave")));
        run(listing.openSession());
        const qsizetype statuses = statusCommands();
        const qsizetype lists = sent(QStringLiteral("RETURN (STATUS (MESSAGES UNSEEN))")).size();
        const MailBackend::MailboxListing counted = run(listing.listMailboxesFast());
        QVERIFY(counted.countsToRead.isEmpty());
        QCOMPARE(find(counted.mailboxes, changed)->unreadEmails, 2);
        QCOMPARE(find(counted.mailboxes, changed)->totalEmails, 3);
        QCOMPARE(sent(QStringLiteral("RETURN (STATUS (MESSAGES UNSEEN))")).size(), lists + 1);
        QCOMPARE(statusCommands(), statuses);
        run(listing.close());
    }

    void dotDelimiter()
    {
        IMAPBackend b(account(QStringLiteral("carol")));
        run(b.openSession());
        const QString work = fresh(QStringLiteral("Work"));
        run(b.createMailbox(work, std::nullopt));
        run(b.listMailboxes());
        QCOMPARE(b.session().separator(), QStringLiteral("."));
        run(b.createMailbox(QStringLiteral("Reports"), work));
        run(b.renameMailbox(work + ".Reports", QStringLiteral("Old")));
        const QList<Mailbox> list = run(b.listMailboxes());
        const auto old = find(list, work + ".Old");
        QVERIFY(old);
        QCOMPARE(old->name, QStringLiteral("Old"));
        QCOMPARE(old->parentId, work);
        QCOMPARE(find(list, "Sent")->role, QStringLiteral("sent"));
        run(b.close());
    }

    void queryPagesAndTheSearchOnTheWire()
    {
        IMAPBackend b(account(QStringLiteral("dave")));
        run(b.openSession());
        const QString box = fresh(QStringLiteral("Query"));
        run(b.createMailbox(box, std::nullopt));
        const QStringList ids
            = deliver(b, box, { message("m1"), message("m2"), message("m3"), message("m4"), message("m5") });
        run(b.setKeywords({ ids[0], ids[2], ids[3] }, Patch { { "keywords/$flagged", true } }));

        auto page = run(b.query(MailFilter::inMailbox(box), 1, 2, false));
        QCOMPARE(page.total, 5);
        QCOMPARE(page.emails.size(), 2);
        QCOMPARE(page.emails[0].subject, QStringLiteral("m4"));
        QCOMPARE(page.emails[1].subject, QStringLiteral("m3"));
        // Headers only: a listed message carries nothing of a body, which stays to be fetched.
        for (const Email &email : page.emails + run(b.envelopes(ids.mid(0, 2)))) {
            QVERIFY2(!email.bodyValues && !email.bodyStructure && !email.textBody && !email.htmlBody
                    && !email.attachments && !email.preview,
                qPrintable(email.subject.value_or(QString())));
            QCOMPARE(email.size, qint64(message("m0").size()));
        }

        const MailFilter filter = MailFilter::and_({ MailFilter::inMailbox(box), MailFilter::hasKeyword("$flagged"),
            MailFilter::notKeyword("$seen"), MailFilter::after(QDateTime(QDate(2024, 3, 1), QTime(12, 0))) });
        page = run(b.query(filter, 0, 2, false));
        QCOMPARE(page.total, 3);
        QCOMPARE(page.emails.size(), 2);
        QCOMPARE(page.emails[0].id, ids[3]);
        QCOMPARE(page.emails[1].id, ids[2]);
        QVERIFY(page.emails[0].keywords->value("$flagged"));
        // Dovecot sorts, so the criteria travel with the SORT command.
        QCOMPARE(sent("UID SORT").last(), QStringLiteral("UID SORT (ARRIVAL) UTF-8 FLAGGED UNSEEN SINCE 1-Mar-2024"));

        page = run(b.query(MailFilter::and_({ MailFilter::inMailbox(box), MailFilter::subject("m5") }), 0, 10, false));
        QCOMPARE(page.total, 1);
        page = run(b.query(MailFilter::and_({ MailFilter::inMailbox(box), MailFilter::body("Grüße") }), 0, 10, false));
        QCOMPARE(page.total, 0); // sent as a UTF-8 literal and accepted
        run(b.close());
    }

    // A message nested 300 levels deep (multiparts, and forwarded messages inside each other) lies
    // between ordinary ones: the page lists all of them, the deep ones with their envelope, size and
    // flags.
    void deeplyNestedMessagesLeaveThePageListed()
    {
        IMAPBackend b(account(QStringLiteral("dave")));
        run(b.openSession());
        const QString box = fresh(QStringLiteral("Deep"));
        run(b.createMailbox(box, std::nullopt));
        QByteArray parts;
        for (int i = 0; i < 300; ++i)
            parts += "--b" + QByteArray::number(i) + "\r\nContent-Type: multipart/mixed; boundary=\"b"
                + QByteArray::number(i + 1) + "\"\r\n\r\n";
        parts += "--b300\r\nContent-Type: text/plain\r\n\r\ndeep\r\n";
        for (int i = 300; i >= 0; --i)
            parts += "--b" + QByteArray::number(i) + "--\r\n";
        const QByteArray multipart
            = message("deep multipart", "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b0\"\r\n", parts);
        QByteArray forwarded = message("innermost");
        for (int i = 0; i < 300; ++i)
            forwarded = message("deep forward", "MIME-Version: 1.0\r\nContent-Type: message/rfc822\r\n", forwarded);
        deliver(b, box, { message("before"), multipart, forwarded, message("after") }, { QStringLiteral("\\Flagged") });

        const auto page = run(b.query(MailFilter::inMailbox(box), 0, 10, false));
        QCOMPARE(page.total, 4);
        QStringList subjects;
        for (const Email &email : page.emails) {
            subjects << email.subject.value_or(QString());
            QVERIFY(email.size.value_or(0) > 0);
            QVERIFY(email.isFlagged());
            QCOMPARE(email.from.value_or(QList<EmailAddress>()).size(), 1);
        }
        QCOMPARE(subjects, (QStringList { "after", "deep forward", "deep multipart", "before" }));
        run(b.close());
    }

    void flagsAndColours()
    {
        IMAPBackend b(account(QStringLiteral("dave")));
        run(b.openSession());
        const QString box = fresh(QStringLiteral("Flags"));
        run(b.createMailbox(box, std::nullopt));
        const QStringList ids = deliver(b, box, { message("a"), message("b") });
        run(b.setKeywords(ids, FlagColor(FlagColor::purple).keywordPatch())); // raw value 5: bits 0 and 2
        QList<Email> emails = run(b.envelopes(ids));
        QCOMPARE(emails.size(), 2);
        for (const Email &e : emails) {
            QVERIFY(e.isFlagged());
            QCOMPARE(e.flagColor(), FlagColor(FlagColor::purple));
        }
        run(b.setKeywords({ ids[0] }, FlagColor::clearPatch()));
        emails = run(b.envelopes({ ids[0] }));
        QCOMPARE(emails.size(), 1);
        QVERIFY(!emails[0].isFlagged());
        QVERIFY(!emails[0].flagColor());
        run(b.close());
    }

    void moveAndDestroy_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("command");
        QTest::newRow("MOVE") << "127.0.0.1" << int(testservers::imapPort) << "UID MOVE";
        QTest::newRow("neither MOVE nor UIDPLUS")
            << testservers::basicHost << int(testservers::imapBasicPort) << "UID COPY";
    }
    void moveAndDestroy()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, command);
        IMAPBackend b(account(QStringLiteral("dave"), host, quint16(port)));
        run(b.openSession());
        const auto [from, to] = createFromAndTo(b);
        const QStringList ids = deliver(b, from, { message("x"), message("y"), message("z") });
        const qsizetype before = sent(command).size();
        run(b.setKeywords({ ids[0], ids[1] }, Patch { { "keywords/$seen", true }, { "mailboxIds/" + to, true } }));
        QCOMPARE(sent(command).size(), before + 1);
        QCOMPARE(run(b.allIds(from, 10)), QStringList { ids[2] });
        const QList<Email> moved = run(b.envelopes(run(b.allIds(to, 10))));
        QCOMPARE(moved.size(), 2);
        for (const Email &e : moved)
            QVERIFY(!e.isUnread());

        run(b.destroy(run(b.allIds(to, 10))));
        QVERIFY(run(b.allIds(to, 10)).isEmpty());
        // Without UIDPLUS only a bare EXPUNGE can remove them.
        QCOMPARE(
            sent("EXPUNGE").last().startsWith(QLatin1String("UID EXPUNGE ")), command == QLatin1String("UID MOVE"));
        run(b.close());
    }

    // A move and a deletion of thousands of messages with UIDs far apart (here mostly gone ones, whose
    // set is as long): the sets go in pieces, each command line short enough for any server (Dovecot
    // refuses an argument of 64 KiB), and every message is moved, then deleted.
    void longSparseSetsGoInPieces_data() { moveAndDestroy_data(); }
    void longSparseSetsGoInPieces()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        IMAPBackend b(account(QStringLiteral("dave"), host, quint16(port)));
        run(b.openSession());
        const auto [from, to] = createFromAndTo(b);
        const QStringList real = deliver(b, from, { message("x"), message("y"), message("z") });
        const auto spread = [](const QString &mailbox, const QStringList &held) {
            QStringList ids = held;
            for (qint64 uid = 1001; uid < 1001 + 2 * 12000; uid += 2)
                ids << IMAPSession::identifier(mailbox, uid);
            return ids;
        };
        run(b.setKeywords(spread(from, real), Patch { { "keywords/$flagged", true }, { "mailboxIds/" + to, true } }));
        for (const QString &line : sent(QStringLiteral("UID ")))
            QVERIFY2(line.size() < 8192, qPrintable(line.left(80)));
        QVERIFY(run(b.allIds(from, 10)).isEmpty());
        const QStringList arrived = run(b.allIds(to, 10));
        QCOMPARE(arrived.size(), 3);
        for (const Email &e : run(b.envelopes(arrived)))
            QVERIFY(e.isFlagged());

        run(b.destroy(spread(to, arrived)));
        QVERIFY(run(b.allIds(to, 10)).isEmpty());
        run(b.close());
    }

    void partsAndSourceByteForByte()
    {
        IMAPBackend b(account(QStringLiteral("dave")));
        run(b.openSession());
        QByteArray binary;
        for (int i = 0; i < 4096; ++i)
            binary += char(QRandomGenerator::global()->bounded(256));
        const QByteArray latin1 = "Gr\xfc\xdf"
                                  "e aus K\xf6ln, \xe0 bient\xf4t.";
        const QByteArray raw = message("parts",
            "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n",
            "--b1\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + latin1
                + "\r\n--b1\r\nContent-Type: application/octet-stream; name=\"blob.bin\"\r\n"
                  "Content-Disposition: attachment; filename=\"blob.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                + binary.toBase64() + "\r\n--b1--\r\n");
        const QStringList ids = deliver(b, QStringLiteral("INBOX"), { raw });

        QCOMPARE(run(b.rawMessage(ids[0])), raw);
        const QList<Email> full = run(b.bodies(ids, 1));
        QCOMPARE(full.size(), 1);
        const Email &email = full[0];
        QCOMPARE(email.textBody->size(), 1);
        const EmailBodyPart text = email.textBody->first();
        QCOMPARE(email.bodyValues->value(*text.partId).value, QStringLiteral("Grüße aus Köln, à bientôt."));
        QCOMPARE(run(b.download(text)), latin1);
        QCOMPARE(email.attachments->size(), 1);
        QCOMPARE(run(b.download(email.attachments->first())), binary);

        EmailBodyPart missing = text;
        missing.blobId = ids[0] + QChar(0x0002) + QStringLiteral("1.7");
        QCOMPARE(errorOf<IMAPError>(b.download(missing))->message(),
            QStringLiteral("That part is no longer in the message."));
        run(b.close());
    }

    // A listing that may bring messages whole asks for each text with its header block in the same
    // command: a message whose text holds no more than the bytes allowed comes as bodies() gives it, a
    // larger one as an envelope, its attachment told by its structure.
    void smallMessagesListedWhole()
    {
        IMAPBackend b(account(QStringLiteral("dave")));
        run(b.openSession());
        const QString box = fresh(QStringLiteral("Listed"));
        run(b.createMailbox(box, std::nullopt));
        constexpr qint64 allowed = 400;
        const QByteArray attached = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n";
        const auto withFile = [](const QByteArray &text) {
            return "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + text
                + "\r\n--b1\r\nContent-Type: application/pdf; name=\"a.pdf\"\r\nContent-Disposition: attachment\r\n"
                  "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0=\r\n--b1--\r\n";
        };
        const QByteArray small = withFile("A short note with a file.");
        const QByteArray atLimit = QByteArray(allowed - 2, 'x') + "\r\n";
        const QStringList ids = deliver(b, box,
            { message("small", attached, small), message("at the limit", {}, atLimit),
                message("one byte more", {}, "y" + atLimit),
                message("large", attached, withFile(QByteArray(600, 'z'))) });

        QHash<QString, Email> handedOn;
        const QList<Email> listed = run(b.streamListing(ids, allowed, [&](const QList<Email> &batch) {
            for (const Email &email : batch)
                handedOn.insert(email.id, email);
        }));
        QCOMPARE(listed.size(), 4);
        QHash<QString, Email> byId;
        for (const Email &email : listed) {
            QCOMPARE(handedOn.value(email.id), email);
            byId.insert(email.id, email);
        }
        for (const Email &whole : run(b.bodies(ids.mid(0, 2), 0)))
            QCOMPARE(byId.value(whole.id), whole);
        for (const QString &id : ids.mid(2)) {
            const Email &envelope = byId[id];
            QVERIFY(!envelope.bodyStructure && !envelope.bodyValues);
            QVERIFY(envelope.size.value_or(0) > allowed);
        }
        QCOMPARE(byId[ids[0]].hasAttachment, std::optional<bool>(true));
        QCOMPARE(byId[ids[3]].hasAttachment, std::optional<bool>(true));
        QCOMPARE(byId[ids[3]].subject, std::optional<QString>(QStringLiteral("large")));
        QCOMPARE(wireLines(QStringLiteral("BODY.PEEK[TEXT]<0.401>")).size(), 1);
        run(b.close());
    }

    // The message the user opens goes ahead of the background work on the account's one link: asked
    // for, from another mailbox, while a fetch of many whole messages runs (as an offline download
    // makes) and a list page waits for its turn behind it, it is answered before either has ended.
    // The long fetch then goes on in its own mailbox.
    // The hook hears a mailbox's UIDVALIDITY once, again when another client has made the mailbox
    // anew, and again after it failed; what it hears names the mailbox's ids and no others.
    void validityToldOnceAndWhenMadeAnew()
    {
        IMAPBackend b(account(QStringLiteral("dave")));
        IMAPBackend other(account(QStringLiteral("dave")));
        run(b.openSession());
        run(other.openSession());
        const QString box = fresh(QStringLiteral("Anew"));
        run(other.createMailbox(box, std::nullopt));
        const QStringList ids = deliver(other, box, { message("old 1"), message("old 2") });
        QList<MailBackend::MailboxValidity> told, toldOfOthers;
        bool failing = true;
        b.setValidityHook([&](MailBackend::MailboxValidity validity) {
            if (validity.mailboxId != box)
                return hearValidity(&toldOfOthers, std::move(validity), false);
            return hearValidity(&told, std::move(validity), failing);
        });

        // A failed hook is told again at the next select; once it took the validity, never again.
        QCOMPARE(run(b.query(MailFilter::inMailbox(box), 0, 10, false)).emails.size(), 2);
        QVERIFY(!told.isEmpty());
        const QString first = told.first().value;
        QVERIFY(!first.isEmpty());
        failing = false;
        const qsizetype failed = told.size();
        run(b.query(MailFilter::inMailbox(box), 0, 10, false));
        QCOMPARE(told.size(), failed + 1);
        run(b.query(MailFilter::inMailbox(box), 0, 10, false));
        run(b.allIds(box, 100));
        run(b.bodies(ids, 1 << 20));
        QCOMPARE(told.size(), failed + 1);
        for (const MailBackend::MailboxValidity &each : std::as_const(told)) {
            QCOMPARE(each.mailboxId, box);
            QCOMPARE(each.value, first);
        }
        QVERIFY(told.last().names(ids.first()));
        QVERIFY(!told.last().names(IMAPSession::identifier(QStringLiteral("INBOX"), 1)));
        QVERIFY(!told.last().names(IMAPSession::identifier(box + QStringLiteral("/Child"), 1)));
        QVERIFY(!told.last().names(box));

        // Made anew with one other message: the first UID names it now, and the hook is told before
        // the message leaves the back end. The back end is in another mailbox meanwhile: the server can
        // fail the deletion of a mailbox that another session has open ("[SERVERBUG] Internal error").
        run(b.query(MailFilter::inMailbox(QStringLiteral("INBOX")), 0, 1, false));
        run(other.deleteMailbox(box, true));
        run(other.createMailbox(box, std::nullopt));
        QCOMPARE(deliver(other, box, { message("new 1") }).first(), ids.first());
        const QList<Email> fetched = run(b.bodies({ ids.first() }, 1 << 20));
        QCOMPARE(fetched.size(), 1);
        QCOMPARE(fetched.first().subject, QStringLiteral("new 1"));
        QCOMPARE(told.size(), failed + 2);
        QCOMPARE(told.last().mailboxId, box);
        QVERIFY(told.last().value != first);
        run(b.query(MailFilter::inMailbox(box), 0, 10, false));
        QCOMPARE(told.size(), failed + 2);

        run(other.deleteMailbox(box, true));
        run(other.close());
        run(b.close());
    }

    void openedMessageGoesAheadOfBackgroundWork()
    {
        IMAPBackend b(account(QStringLiteral("dave")));
        run(b.openSession());
        const QString bulk = fresh(QStringLiteral("Bulk"));
        const QString other = fresh(QStringLiteral("Reading"));
        run(b.createMailbox(bulk, std::nullopt));
        run(b.createMailbox(other, std::nullopt));
        QByteArray text;
        for (int line = 0; line < 200; ++line)
            text += "A line of the weekly report, long enough to give the server something to send.\r\n";
        QList<QByteArray> many;
        for (int at = 0; at < 100; ++at)
            many << message(QStringLiteral("bulk %1").arg(at), {}, text);
        const QStringList bulkIds = deliver(b, bulk, many);
        const QStringList opened = deliver(b, other, { message(QStringLiteral("the one opened")) });

        QList<Email> fetched;
        bool fetchedAll = false;
        QCoro::Task<> background = bodiesInBackground(b, bulkIds, &fetched, &fetchedAll);
        MailBackend::QueryPage page;
        bool listed = false;
        QCoro::Task<> waiting = pageInBackground(b, bulk, &page, &listed);
        const QList<Email> first = run(b.bodiesFirst(opened, 1 << 20));
        QCOMPARE(first.size(), 1);
        QCOMPARE(first.first().subject.value_or(QString()), QStringLiteral("the one opened"));
        QVERIFY2(!fetchedAll, "the long fetch ended first");
        QVERIFY2(!listed, "the list page went first");

        QTRY_VERIFY_WITH_TIMEOUT(fetchedAll && listed, 60000);
        QCOMPARE(fetched.size(), bulkIds.size());
        for (const Email &email : std::as_const(fetched))
            QVERIFY2(email.subject && email.subject->startsWith(QLatin1String("bulk ")), qPrintable(email.id));
        QCOMPARE(page.emails.size(), 50);
        Q_UNUSED(background);
        Q_UNUSED(waiting);
        run(b.deleteMailbox(bulk, true));
        run(b.deleteMailbox(other, true));
        run(b.close());
    }

    // A mailbox selected once serves the commands after it, background and urgent alike: none of
    // them selects it again (a round trip the opened message would wait for).
    void aSelectedMailboxIsNotSelectedAgain()
    {
        IMAPBackend b(account(QStringLiteral("dave")));
        run(b.openSession());
        const QString box = fresh(QStringLiteral("Selected"));
        run(b.createMailbox(box, std::nullopt));
        const QStringList ids = deliver(b, box, { message("s1"), message("s2"), message("s3") });
        const QString examine = QStringLiteral("EXAMINE \"") + box + QLatin1Char('"');
        QCOMPARE(run(b.bodies({ ids[0] }, 1 << 20)).size(), 1);
        const qsizetype selects = sent(examine).size();
        QVERIFY(selects > 0);
        QCOMPARE(run(b.bodiesFirst({ ids[1] }, 1 << 20)).first().subject, QStringLiteral("s2"));
        QCOMPARE(run(b.bodies({ ids[2] }, 1 << 20)).first().subject, QStringLiteral("s3"));
        QCOMPARE(run(b.envelopes(ids)).size(), 3);
        QCOMPARE(sent(examine).size(), selects);
        QVERIFY(b.session().currentSelection());
        QCOMPARE(b.session().currentSelection()->name, box);
        run(b.deleteMailbox(box, true));
        run(b.close());
    }

    void linkKilledMidOperation()
    {
        IMAPBackend b(account(QStringLiteral("dave")));
        run(b.openSession());
        const QString box = fresh(QStringLiteral("Kick"));
        run(b.createMailbox(box, std::nullopt));
        const QStringList ids = deliver(b, box, { message("k1"), message("k2"), message("k3") });
        const int opened = IMAPConnection::openedCount();
        // The fetch is under way (its first command is out) while the main thread blocks on the kick,
        // so the server's BYE arrives in the middle of it.
        auto bodies = b.bodies(ids, 0);
        kick(QStringLiteral("dave"));
        const QList<Email> emails = run(std::move(bodies));
        QCOMPARE(emails.size(), 3);
        QCOMPARE(IMAPConnection::openedCount(), opened + 1);
        QCOMPARE(b.consecutiveFailures(), 0);

        kick(QStringLiteral("dave")); // and once more while nothing runs
        QCOMPARE(run(b.allIds(box, 10)).size(), 3);
        QCOMPARE(IMAPConnection::openedCount(), opened + 2);
        run(b.close());
    }

    void sendKeepsACopyInSent()
    {
        QVERIFY2(QDir(sinkFolder()).exists(), "the smtpsink fixture did not run");
        IMAPBackend b(account(QStringLiteral("dave")));
        run(b.openSession());
        run(b.listMailboxes());
        const QByteArray marker = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        const QByteArray raw = message(QStringLiteral("sent ") + marker);
        run(b.send(OutgoingMessage(raw, QStringLiteral("dave@localhost"),
            { QStringLiteral("to@example.org"), QStringLiteral("cc@example.org"), QStringLiteral("bcc@example.org") },
            std::nullopt)));
        std::optional<QJsonObject> envelope;
        QTRY_VERIFY((envelope = envelopeOf(marker)).has_value());
        QCOMPARE(
            envelope->value("to").toArray(), (QJsonArray { "to@example.org", "cc@example.org", "bcc@example.org" }));
        const QList<Email> copies = run(
            b.query(MailFilter::and_({ MailFilter::inMailbox("Sent"), MailFilter::subject(marker) }), 0, 5, false))
                                        .emails;
        QCOMPARE(copies.size(), 1);
        QVERIFY(!copies[0].isUnread());
        QCOMPARE(run(b.rawMessage(copies[0].id)), raw);

        // A Sent mailbox that does not exist costs the copy, not the message.
        const QByteArray second = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        run(b.send(OutgoingMessage(message(QStringLiteral("lost copy ") + second), QStringLiteral("dave@localhost"),
            { QStringLiteral("to@example.org") }, QStringLiteral("No Such Mailbox"))));
        QTRY_VERIFY(envelopeOf(second).has_value());

        const QList<Identity> identities = run(b.identities());
        QCOMPARE(identities.size(), 1);
        QCOMPARE(identities[0].name, QStringLiteral("Dave Tester"));
        QCOMPARE(identities[0].email, QStringLiteral("dave"));
        run(b.close());
    }

    void rulesOverManageSieve()
    {
        IMAPBackend b(account(QStringLiteral("carol")));
        QVERIFY(run(b.supportsRules()));
        const std::optional<QString> before = run(b.rulesScript());
        const QString script
            = QStringLiteral("require [\"fileinto\"];\n# %1\nif header :contains \"subject\" \"[list]\" "
                             "{\n  fileinto \"Lists\";\n}\n")
                  .arg(QUuid::createUuid().toString());
        run(b.saveRulesScript(script));
        QCOMPARE(
            b.activeScriptName(), before ? b.activeScriptName() : std::optional<QString>(QStringLiteral("ostrel")));
        IMAPBackend other(account(QStringLiteral("carol")));
        QCOMPARE(run(other.rulesScript()), script);
        QCOMPARE(other.activeScriptName(), b.activeScriptName());

        AccountCredentials off = account(QStringLiteral("carol"));
        off.manageRulesOnServer = false;
        off.sieveHostOverride.clear();
        QVERIFY(!run(IMAPBackend(off).supportsRules()));
        AccountCredentials wrong = account(QStringLiteral("carol"));
        wrong.password = QStringLiteral("wrong");
        QVERIFY(!run(IMAPBackend(wrong).supportsRules()));
    }
};

OSTREL_TEST_GUILESS_MAIN(IMAPBackendDovecotTest)
#include "tst_imapbackenddovecot.moc"
