// Sending and drafts through the model against real servers on loopback: Cyrus's JMAP with submission
// handing mail to the SMTP sink, and Dovecot's IMAP with its submission service relaying to the sink.
#include "ModelTestSupport.h"
#include "TestMain.h"

#include "../fixtures/TestServers.h"
#include "SentMailSupport.h"
#include "jmap/JMAPBackend.h"
#include "jmap/JMAPClient.h"
#include "jmap/JMAPError.h"
#include "model/UndoSend.h"

#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

// The model's account and the second client in jmapSendAndDrafts both use this address, so a
// message one of them files can be found by the other.
const QString cyrusServer = QStringLiteral("http://127.0.0.1:18080");

// Twelve characters of a fresh UUID, such as 1b4e28ba-2fa. Put into a subject, they keep lookups
// by subject in the mailboxes and the sink from matching messages of earlier runs, which is what
// makes the expected counts of one or none meaningful.
QString marker()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(12);
}

// Gives an empty URL when the file cannot be opened. The QFile is closed as it goes out of scope,
// so the bytes are flushed before the caller reads them. The folder has to outlive every use of
// the URL, because QTemporaryDir deletes its contents when destroyed.
QUrl writeFile(const QTemporaryDir &folder, const QString &name, const QByteArray &bytes)
{
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(bytes);
    return QUrl::fromLocalFile(file.fileName());
}

// False both when the keyword is not set and when the email carries no keyword map at all.
bool hasKeyword(const Email &email, const QString &keyword)
{
    return email.keywords && email.keywords->value(keyword);
}

} // namespace

// Each test builds its own model on a real account, sends through it, and compares three views of
// the result: the envelope and bytes the sink received, the messages in the server's mailboxes,
// and the model's own state. The tests share only the servers, so they tell their messages apart
// by marked subjects.
class ComposeServersTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before the tests and skips them all if it fails, so an absent fixture is
    // reported by name instead of as a connection error.
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("OSTREL_CYRUS_DIR"), "the cyrus fixture did not run");
        QVERIFY2(QDir(qEnvironmentVariable("OSTREL_SMTP_SINK_DIR")).exists(), "the smtpsink fixture did not run");
        QVERIFY2(testservers::trustTestCA(), "the testca fixture did not run");
        MailLog::setDirectoryOverride(QDir::tempPath() + QStringLiteral("/ostrel-compose-servers-log"));
    }

    // The stages build on each other: the reply needs the question filed first, and the last sends
    // use the draft that was saved and reopened before them.
    void jmapSendAndDrafts()
    {
        ModelFixture fixture;
        fixture.realBackends = true;
        fixture.saveAccounts({ jmapCredentials(QStringLiteral("alice"), QStringLiteral("alicepw"), cyrusServer) });
        MailModel &model = fixture.make();
        run(model.start());
        const auto account = model.accounts().first();
        QCOMPARE(account->status().label(), QStringLiteral("Connected"));
        QVERIFY(!account->identities().isEmpty());
        // The test users have no domain; the identity is given one so that From and the envelope
        // sender are real addresses.
        Identity alice = account->identities().first();
        alice.email = QStringLiteral("alice@localhost");
        alice.name = QStringLiteral("Alice");
        // Replacing the whole list leaves one identity for the reply to use; the From line checked
        // in the sink depends on it.
        account->setIdentities({ alice });
        const Mailbox inbox = *account->mailbox(MailboxRole::inbox);
        const Mailbox sent = *account->mailbox(MailboxRole::sent);
        const Mailbox drafts = *account->mailbox(MailboxRole::drafts);
        MailBackend &backend = *account->backend();
        QTemporaryDir folder;

        // A message to answer, filed by another client.
        auto other = std::make_unique<JMAPBackend>(
            JMAPConfiguration { cyrusServer, QStringLiteral("alice"), QStringLiteral("alicepw") });
        run(other->openSession());
        const QString asked = QStringLiteral("Question ") + marker();
        // The textBody part finds its text through partId, so "b" must be the same in both places.
        // mailboxIds is a set written as an object, each id mapped to true.
        JSONObject question { { QStringLiteral("mailboxIds"), JSONObject { { inbox.id, true } } },
            { QStringLiteral("from"),
                JSONArray { JSONObject { { QStringLiteral("email"), QStringLiteral("bob@example.org") } } } },
            { QStringLiteral("subject"), asked },
            { QStringLiteral("bodyValues"),
                JSONObject {
                    { QStringLiteral("b"), JSONObject { { QStringLiteral("value"), QStringLiteral("Well?") } } } } },
            { QStringLiteral("textBody"),
                JSONArray { JSONObject { { QStringLiteral("partId"), QStringLiteral("b") },
                    { QStringLiteral("type"), QStringLiteral("text/plain") } } } } };
        // The creation id "q" only labels the new message within this call. The message is looked
        // up by subject afterwards, through the model's backend.
        run(other->jmap()->callChecked(
            { QStringLiteral("urn:ietf:params:jmap:core"), QStringLiteral("urn:ietf:params:jmap:mail") },
            { MethodCall(QStringLiteral("Email/set"),
                JSONObject { { QStringLiteral("accountId"), other->accountId() },
                    { QStringLiteral("create"), JSONObject { { QStringLiteral("q"), question } } } },
                QStringLiteral("0")) }));
        const QList<Email> questions = messagesIn(backend, inbox.id, asked);
        QCOMPARE(questions.size(), 1);
        // beginReply takes no message, so the question is set as the opened one. It is put in the
        // list as well because that entry is checked for $answered after the send.
        model.setMessages({ MessageItem(account->id(), questions.first()) });
        model.setOpenedMessage(MessageItem(account->id(), questions.first()));

        // The reply: one attachment uploaded while writing, one still only on the disk.
        model.beginReply(false);
        ComposeDraft reply = *model.takePendingCompose();
        const QString replied = QStringLiteral("Answer ") + marker();
        reply.subject = replied;
        // BOB repeats the reply's To address in another case. The envelope must hold bob, carol
        // and dave, three recipients and not four.
        reply.cc = QStringLiteral("BOB@example.org, carol@example.org");
        reply.bcc = QStringLiteral("dave@example.org");
        const QUrl uploaded = writeFile(folder, QStringLiteral("uploaded.txt"), "uploaded bytes");
        reply.attachments.append(run(model.uploadAttachment(uploaded, reply)));
        QVERIFY(reply.attachments.first().blobId);
        QCOMPARE(reply.attachments.first().type, QStringLiteral("text/plain"));
        // The copy keeps the type but gets its own id, name and file. With blobId cleared, send
        // has only localURL to take the bytes from.
        ComposeAttachment offline = reply.attachments.first();
        offline.id = QUuid::createUuid();
        offline.name = QStringLiteral("offline.txt");
        offline.blobId.reset();
        offline.localURL = writeFile(folder, offline.name, "offline bytes");
        reply.attachments.append(offline);
        run(model.send(reply));

        std::optional<std::pair<QStringList, QByteArray>> arrived;
        // Relaying to the sink may finish after send returns, so the sink is polled.
        QTRY_VERIFY((arrived = sinkMessage(replied)).has_value());
        // The outer parentheses keep the commas of the list from being read as macro arguments.
        QCOMPARE(arrived->first,
            (QStringList { QStringLiteral("bob@example.org"), QStringLiteral("carol@example.org"),
                QStringLiteral("dave@example.org") }));
        QVERIFY(arrived->second.contains("uploaded.txt") && arrived->second.contains("offline.txt"));
        // A Bcc recipient belongs in the envelope but must not show in the message itself.
        QVERIFY(!arrived->second.contains("dave@example.org"));
        QVERIFY(arrived->second.contains("From: Alice <alice@localhost>"));
        const QList<Email> inSent = messagesIn(backend, sent.id, replied);
        QCOMPARE(inSent.size(), 1);
        QVERIFY(!hasKeyword(inSent.first(), QStringLiteral("$draft")));
        QVERIFY(messagesIn(backend, drafts.id, replied).isEmpty());
        // The answered mark is checked twice: here on the server, then in the list the model
        // holds.
        QVERIFY(hasKeyword(messagesIn(backend, inbox.id, asked).first(), QStringLiteral("$answered")));
        QVERIFY(hasKeyword(model.messages().first().email, QStringLiteral("$answered")));

        // Save Draft, then reopen it: the attachment stays.
        model.beginCompose();
        ComposeDraft draft = *model.takePendingCompose();
        const QString saved = QStringLiteral("Draft ") + marker();
        draft.subject = saved;
        draft.to = QStringLiteral("bob@example.org");
        draft.attachments.append(
            run(model.uploadAttachment(writeFile(folder, QStringLiteral("kept.txt"), "kept"), draft)));
        run(model.saveDraft(draft));
        const QList<Email> stored = messagesIn(backend, drafts.id, saved);
        QCOMPARE(stored.size(), 1);
        QVERIFY(hasKeyword(stored.first(), QStringLiteral("$draft")));
        std::optional<ComposeDraft> reopened = run(model.editingDraft(MessageItem(account->id(), stored.first())));
        QVERIFY(reopened);
        QCOMPARE(reopened->kind, ComposeDraft::Kind::editDraft);
        // The reopened draft points back at the stored message, which is how it is tied to the one
        // a successful send must replace.
        QCOMPARE(reopened->originalDraft, std::optional(MessageRef { account->id(), stored.first().id }));
        QCOMPARE(reopened->attachments.size(), 1);
        QCOMPARE(reopened->attachments.first().name, QStringLiteral("kept.txt"));
        QVERIFY(reopened->attachments.first().blobId);
        QCOMPARE(reopened->identityId, draft.identityId);

        // A send that fails leaves the stored draft; the one that succeeds replaces it.
        ComposeDraft empty = *reopened;
        empty.to.clear();
        QVERIFY_THROWS_EXCEPTION(JMAPError, run(model.send(empty)));
        QCOMPARE(messagesIn(backend, drafts.id, saved).size(), 1);
        run(model.send(*reopened));
        QVERIFY(messagesIn(backend, drafts.id, saved).isEmpty());
        const QList<Email> sentDraft = messagesIn(backend, sent.id, saved);
        QCOMPARE(sentDraft.size(), 1);
        QVERIFY(sentDraft.first().hasAttachment.value_or(false));
        QTRY_VERIFY(sinkMessage(saved).has_value());
        QVERIFY(sinkMessage(saved)->second.contains("kept.txt"));
        // The failed send reached the caller as an exception and left no message in the model.
        QVERIFY(!model.errorMessage());
    }

    // Goes through scheduleSend instead of send, first with a delay run on the fixture's clock and
    // then with the delay off.
    void smtpSendKeepsASeenCopy()
    {
        ModelFixture fixture;
        fixture.realBackends = true;
        AccountCredentials dave = daveOverSubmission();
        fixture.saveAccounts({ dave });
        fixture.preferences.setUndoSendDelay(UndoSendDelay(UndoSendDelay::ten));
        MailModel &model = fixture.make();
        run(model.start());
        const auto account = model.accounts().first();
        QCOMPARE(account->status().label(), QStringLiteral("Connected"));
        const Mailbox sent = *account->mailbox(MailboxRole::sent);
        // value(0) yields a default Identity if the list is empty, where first() would not be
        // allowed.
        Identity me = account->identities().value(0);
        me.email = QStringLiteral("dave@localhost");
        account->setIdentities({ me });
        QTemporaryDir folder;

        model.beginCompose();
        ComposeDraft draft = *model.takePendingCompose();
        const QString subject = QStringLiteral("Over SMTP ") + marker();
        draft.subject = subject;
        draft.to = QStringLiteral("to@example.org");
        draft.cc = QStringLiteral("cc@example.org, TO@example.org");
        draft.bcc = QStringLiteral("bcc@example.org");
        draft.attachments.append(
            run(model.uploadAttachment(writeFile(folder, QStringLiteral("a.txt"), "smtp file"), draft)));
        // Unlike on the JMAP account, uploadAttachment leaves no blob id here.
        QVERIFY(!draft.attachments.first().blobId);
        model.scheduleSend(draft);
        QCOMPARE(model.pendingSend()->subject, subject);
        // Moves the fixture's clock by exactly the chosen delay, so the test does not wait ten
        // real seconds.
        fixture.clock.advance(std::chrono::seconds(10));
        // Both conditions are needed: the lookup in Sent below is not polled, so the delivery has
        // to be over and not merely started.
        QTRY_VERIFY(model.undoSend().deliveriesRunning() == 0 && !model.pendingSend());
        QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));

        std::optional<std::pair<QStringList, QByteArray>> arrived;
        QTRY_VERIFY((arrived = sinkMessage(subject)).has_value());
        QCOMPARE(arrived->first,
            (QStringList { QStringLiteral("to@example.org"), QStringLiteral("cc@example.org"),
                QStringLiteral("bcc@example.org") }));
        // The nine bytes encode to c210cCBmaWxl, with no padding and short enough to stay on one
        // line.
        QVERIFY(arrived->second.contains(QByteArray("smtp file").toBase64()));
        QVERIFY(!arrived->second.contains("bcc@example.org"));
        const QList<Email> copies = messagesIn(*account->backend(), sent.id, subject);
        QCOMPARE(copies.size(), 1);
        QVERIFY(!copies.first().isUnread());

        // A refused recipient: the server's sentence, the draft back, and no copy in Sent.
        draft.subject = QStringLiteral("Refused ") + marker();
        draft.to = QStringLiteral("refused@example.org");
        draft.cc.clear();
        draft.bcc.clear();
        fixture.preferences.setUndoSendDelay(UndoSendDelay(UndoSendDelay::off));
        model.scheduleSend(draft);
        QTRY_VERIFY(model.pendingCompose().has_value());
        // The whole draft must come back unchanged, so nothing the user wrote is lost.
        QCOMPARE(model.pendingCompose(), std::optional(draft));
        // The error is looked up by the draft's id. If there is none, the empty string fails the
        // check below instead of dereferencing an empty optional.
        const QString error = model.takeHandBackError(draft.id).value_or(QString());
        // The prefix is compared exactly, while the server's own sentence is matched only by a
        // fragment.
        QVERIFY2(error.startsWith(QStringLiteral("Could not send: refused@example.org was refused: "))
                && error.contains(QStringLiteral("Recipient address rejected")),
            qPrintable(error));
        QVERIFY(messagesIn(*account->backend(), sent.id, draft.subject).isEmpty());
    }
};

// The moc include that follows is needed because the Q_OBJECT class is declared in this source
// file and not in a header.
OSTREL_TEST_GUILESS_MAIN(ComposeServersTest)
#include "tst_composeservers.moc"
