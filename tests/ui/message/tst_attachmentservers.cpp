// Attachments of real multipart messages on the loopback Dovecot (IMAP) and Cyrus (JMAP): each opens
// from the private cache after one fetch, saves byte for byte, a hostile file name stays inside the
// folder, and two accounts whose servers use the same blob id get files of their own.
#include "../../fixtures/CyrusDelivery.h"
#include "DovecotAccount.h"
#include "MessageViewFixture.h"
#include "TestMain.h"

#include "ui/message/AttachmentActions.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>

using namespace ostrel;
using namespace ostrel::test;
using modeltest::ModelFixture;

namespace {

// Three steps up and then a folder path. The last component, evil.desktop, is all that may be left
// of it in the cache or the downloads folder.
const QString hostileName = QStringLiteral("../../../.config/autostart/evil.desktop");

// The generator starts from the same seed at each call, so a size gives the same bytes in each
// run. The 3000 hostile bytes are therefore the first 3000 of the 150000 report bytes; the two
// files still differ in length.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(20260314);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// A multipart/mixed message with a text body, a binary report and a file of a hostile name.
QByteArray multipart(const QString &subject, const QByteArray &report, const QByteArray &hostile)
{
    // Base64 text has no "-" and has "=" only at its very end, so no encoded line can be mistaken
    // for a delimiter made from this.
    const QByteArray boundary = "=_ostrel_boundary_42";
    // The Message-ID is new at each call, so two calls with the same arguments still give two
    // different messages. The empty line at the end closes the headers.
    QByteArray message = "From: Ann <ann@localhost>\r\nTo: alice@localhost\r\nSubject: " + subject.toUtf8()
        + "\r\nDate: " + QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toLatin1() + "\r\nMessage-ID: <"
        + QUuid::createUuid().toByteArray(QUuid::WithoutBraces)
        + "@localhost>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    message += "--" + boundary + "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThe report is attached.\r\n";
    // Appends one base64 part to the message. The name goes between quotes as it is, so it must
    // hold no quote and no line break.
    const auto part = [&](const QByteArray &type, const QByteArray &name, const QByteArray &bytes) {
        QByteArray encoded = bytes.toBase64();
        QByteArray lines;
        // MIME allows at most 76 characters in an encoded line. The report's 150000 bytes become
        // 200000 characters: 2631 full lines and a last one of 44.
        for (qsizetype i = 0; i < encoded.size(); i += 76)
            lines += encoded.mid(i, 76) + "\r\n";
        message += "--" + boundary + "\r\nContent-Type: " + type + "; name=\"" + name
            + "\"\r\nContent-Disposition: attachment; filename=\"" + name
            + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + lines;
    };
    part("application/pdf", "report.pdf", report);
    part("application/octet-stream", hostileName.toUtf8(), hostile);
    // The two dashes after the boundary end the multipart; without them a parser would go on
    // looking for another part.
    message += "--" + boundary + "--\r\n";
    return message;
}

// The password is derived from the user name, so the test server's users have to be set up by the
// same rule.
AccountCredentials cyrusAccount(const QString &user)
{
    return modeltest::jmapCredentials(user, user + QStringLiteral("pw"), QStringLiteral("http://127.0.0.1:18080"));
}

// A file that cannot be opened reads as empty, which then fails the comparison with the expected
// bytes, as none of those are empty.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Searches just the list the model holds now and returns a copy of the first match. The account is
// compared too, because the Cyrus test delivers one subject to two users.
std::optional<MessageItem> listed(MailModel &model, const QUuid &account, const QString &subject)
{
    for (const MessageItem &item : model.messages())
        if (item.accountId == account && item.email.subject == subject)
            return item;
    return std::nullopt;
}

// The checks both servers share, on a message the model has loaded with its body.
void checkAttachments(MailModel &model, const MessageItem &item, const QByteArray &report, const QByteArray &hostile,
    const QString &downloads, QTemporaryDir &cacheBase)
{
    // The text body refers to neither part, so both count as files, in the order in which
    // multipart() wrote them.
    const QList<EmailBodyPart> files = item.email.fileAttachments(item.email.renderableHTML());
    // This has to hold before at(0) and at(1) are used. A failed check returns from this helper
    // alone; the calling test carries on with its own next line.
    QCOMPARE(files.size(), 2);
    const EmailBodyPart reportPart = files.at(0);
    const EmailBodyPart hostilePart = files.at(1);
    QCOMPARE(reportPart.name, std::optional<QString>(QStringLiteral("report.pdf")));

    // The tmp folder does not exist yet, so the opener has to make it before it can store a file.
    AttachmentOpener opener([&] { return cacheBase.filePath(QStringLiteral("tmp")); });
    const QString first = testing::run(opener.localFile(reportPart, item.accountId, item.email.id, model));
    // Asking again must give the same path with no second fetch, which the counter below shows.
    const QString again = testing::run(opener.localFile(reportPart, item.accountId, item.email.id, model));
    QCOMPARE(again, first);
    QCOMPARE(opener.fetches(), 1);
    QCOMPARE(contents(first), report);

    // The hostile name lands as a plain, non-executable file inside the private folder.
    const QString cached = testing::run(opener.localFile(hostilePart, item.accountId, item.email.id, model));
    QCOMPARE(QFileInfo(cached).absolutePath(), opener.directory());
    // The private name is a prefix, a dash and the last component of the sent name.
    QVERIFY(QFileInfo(cached).fileName().endsWith(QStringLiteral("-evil.desktop")));
    QVERIFY(!QFileInfo(cached).isExecutable());
    QCOMPARE(contents(cached), hostile);

    // Saving copies byte for byte into the downloads folder, never outside it.
    DesktopRecord desktop;
    // Installed before the actions run, so that the folders they reveal are recorded in this
    // object.
    desktop.install();
    AttachmentActions actions(model, item.accountId, item.email.id, {});
    // The actions share the opener that already holds both files, so saving has nothing left to
    // fetch.
    actions.setOpener(opener);
    actions.saveToDownloads(reportPart);
    actions.saveToDownloads(hostilePart);
    // The saves are started and not waited on; two recorded reveals mean that both have ended. The
    // checks below expect them in the order of the calls.
    QVERIFY(ModelFixture::waitFor([&] { return desktop.revealed.size() == 2; }));
    QCOMPARE(desktop.revealed.at(0).first(), QDir(downloads).filePath(QStringLiteral("report.pdf")));
    QCOMPARE(desktop.revealed.at(1).first(), QDir(downloads).filePath(QStringLiteral("evil.desktop")));
    QCOMPARE(contents(desktop.revealed.at(0).first()), report);
    QCOMPARE(contents(desktop.revealed.at(1).first()), hostile);
    // One fetch for each file over the whole function: two reads of the report, one of the hostile
    // file and two saves.
    QCOMPARE(opener.fetches(), 2);
}

} // namespace

// Qt Test runs initTestCase() first and skips the tests when it fails, so a missing certificate or
// server fixture is reported once. cyrusAccounts() is no slot and runs only through cyrus().
class TestAttachmentServers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(testservers::trustTestCA(), "the test authority is missing");
        QVERIFY2(!qEnvironmentVariableIsEmpty("OSTREL_CYRUS_DIR"), "the cyrus fixture did not run");
    }

    // The message is on the server before the model starts. Its random subject keeps messages left
    // by earlier runs from matching.
    void dovecot()
    {
        const QByteArray report = randomBytes(150000);
        const QByteArray hostile = randomBytes(3000);
        const QString subject = QStringLiteral("Attachments ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const AccountCredentials carol = testservers::dovecotAccount(QStringLiteral("carol"));
        testservers::appendToDovecot(carol, { multipart(subject, report, hostile) });
        ModelFixture fixture;
        fixture.realBackends = true;
        fixture.preferences.setCheckInterval(MailCheckInterval::manually);
        fixture.preferences.setShowSenderLogos(false);
        // This static setting outlives the fixture whose folder it points into, so the last line
        // of the test clears it.
        Folders::setTestRoot(fixture.folder.path());
        QDir().mkpath(fixture.folder.filePath(QStringLiteral("downloads")));
        fixture.saveAccounts({ carol });
        MailModel &model = fixture.make();
        testing::run(model.start());
        QVERIFY(ModelFixture::waitFor([&] { return listed(model, carol.id, subject).has_value(); }));
        // listed() may be dereferenced here because the wait above has just found the message.
        const std::optional<MessageItem> item
            = testing::run(model.loadMessage(MessageRef { carol.id, listed(model, carol.id, subject)->email.id }));
        QVERIFY(item);
        QTemporaryDir cacheBase;
        checkAttachments(
            model, *item, report, hostile, fixture.folder.filePath(QStringLiteral("downloads")), cacheBase);
        Folders::setTestRoot(QString());
    }

    // An exception skips the end of cyrusAccounts(), where the test root is cleared. It is cleared
    // here instead, and the exception's text becomes the failure message.
    void cyrus()
    {
        try {
            cyrusAccounts();
        } catch (...) {
            Folders::setTestRoot(QString());
            QFAIL(qPrintable(errorMessage(std::current_exception())));
        }
    }

private:
    void cyrusAccounts()
    {
        const QByteArray report = randomBytes(150000);
        const QByteArray hostile = randomBytes(3000);
        const QString subject = QStringLiteral("Attachments ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Built once and delivered twice: both users get identical bytes, Message-ID included, and
        // so the blob ids compared further down can be equal.
        const QByteArray message = multipart(subject, report, hostile);
        QVERIFY(testservers::deliverToCyrus(message, "alice"));
        QVERIFY(testservers::deliverToCyrus(message, "bob"));
        ModelFixture fixture;
        fixture.realBackends = true;
        fixture.preferences.setShowSenderLogos(false);
        Folders::setTestRoot(fixture.folder.path());
        QDir().mkpath(fixture.folder.filePath(QStringLiteral("downloads")));
        const AccountCredentials alice = cyrusAccount(QStringLiteral("alice"));
        const AccountCredentials bob = cyrusAccount(QStringLiteral("bob"));
        fixture.saveAccounts({ alice, bob });
        MailModel &model = fixture.make();
        testing::run(model.start());
        QVERIFY(ModelFixture::waitFor([&] { return listed(model, alice.id, subject).has_value(); }));
        const std::optional<MessageItem> item
            = testing::run(model.loadMessage(MessageRef { alice.id, listed(model, alice.id, subject)->email.id }));
        QVERIFY(item);
        QTemporaryDir cacheBase;
        checkAttachments(
            model, *item, report, hostile, fixture.folder.filePath(QStringLiteral("downloads")), cacheBase);

        // Bob's copy of the same message: the server gives its report the same blob id, yet bob's
        // account gets a file of its own, fetched from bob's account.
        const auto bobAccount = model.account(bob.id);
        QVERIFY(bobAccount && bobAccount->mailbox(MailboxRole::inbox));
        // listed() sees only what the model lists at the moment, so Bob's inbox is selected and
        // reloaded before his copy is looked for.
        model.setSelection(SidebarSelection::mailbox(bobAccount->ref(bobAccount->mailbox(MailboxRole::inbox)->id)));
        model.reloadList();
        QVERIFY(ModelFixture::waitFor([&] { return listed(model, bob.id, subject).has_value(); }));
        const std::optional<MessageItem> bobs
            = testing::run(model.loadMessage(MessageRef { bob.id, listed(model, bob.id, subject)->email.id }));
        QVERIFY(bobs);
        const EmailBodyPart alicePart = item->email.fileAttachments().first();
        const EmailBodyPart bobPart = bobs->email.fileAttachments().first();
        // The rest proves something only if the ids are equal; with different ids, separate files
        // would say nothing about accounts.
        QCOMPARE(bobPart.blobId, alicePart.blobId);
        // A new opener with a folder of its own counts from zero and knows nothing of the files
        // fetched above.
        AttachmentOpener opener([&] { return cacheBase.filePath(QStringLiteral("shared")); });
        const QString aliceFile = testing::run(opener.localFile(alicePart, alice.id, item->email.id, model));
        const QString bobFile = testing::run(opener.localFile(bobPart, bob.id, bobs->email.id, model));
        QVERIFY(aliceFile != bobFile);
        // One fetch per account. A cache that went by blob id alone would stop at one and return
        // Alice's path for Bob.
        QCOMPARE(opener.fetches(), 2);
        QCOMPARE(contents(bobFile), report);
        Folders::setTestRoot(QString());
    }
};

OSTREL_TEST_MAIN(TestAttachmentServers)
#include "tst_attachmentservers.moc"
