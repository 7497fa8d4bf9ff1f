// Composing and sending through the model over back ends in memory and a manual clock: the entry
// points, the undo-send delay, SMTP delivery and the JMAP send request.
#include "ModelTestSupport.h"
#include "TestMain.h"

#include "core/MailtoLink.h"
#include "jmap/JMAPError.h"
#include "jmap/MethodCall.h"
#include "jmap/ScriptedJMAPServer.h"
#include "model/UndoSend.h"

using namespace ostrel;
using namespace ostrel::modeltest;
using namespace std::chrono_literals;

namespace {

// An IMAP account, connected, whose back end (in memory) takes messages for SMTP submission.
struct SendingSetup {
    // The fixture supplies the manual clock, the preferences, the log and the model. The model
    // pointer holds the address of what fixture.make() returned, so it must not be used once the
    // fixture is gone.
    ModelFixture fixture;
    std::shared_ptr<MemoryBackend> backend;
    std::shared_ptr<MailAccount> account;
    MailModel *model = nullptr;

    explicit SendingSetup(
        UndoSendDelay::Value delay = UndoSendDelay::ten, const QString &username = QStringLiteral("me@example.org"))
    {
        AccountCredentials credentials = jmapCredentials(username);
        credentials.mailProtocol = MailProtocol::imap;
        credentials.imapHost = QStringLiteral("imap.example.org");
        credentials.displayName = QStringLiteral("Me");
        backend = fixture.memoryBackend(credentials.id);
        fixture.preferences.setUndoSendDelay(UndoSendDelay(delay));
        model = &fixture.make();
        // The factory ignores the credentials and returns the same back end that the setup keeps.
        // That sharing lets a test close a gate or set a failure on the backend member and see the
        // account's sends react. The lambda holds its own shared pointer rather than this.
        account = std::make_shared<MailAccount>(credentials, [b = backend](const AccountCredentials &) { return b; });
        account->setJmapAccountId(QStringLiteral("me@example.org"));
        account->setIdentities(
            { testIdentity(QStringLiteral("me"), QStringLiteral("me@example.org"), QStringLiteral("Me")) });
        // The smtp test expects "Sent" as the mailbox named in the outgoing message, and it comes
        // from the entry with the sent role here. There is no Drafts mailbox in this setup.
        account->setMailboxes({ mailbox(QStringLiteral("INBOX"), QStringLiteral("Inbox"), QStringLiteral("inbox")),
            mailbox(QStringLiteral("Sent"), QStringLiteral("Sent"), QStringLiteral("sent")) });
        model->setAccounts({ account });
    }

    // The identity id "me" must match the one set in the constructor, and the account key must be
    // this account's. Tests that swap the identities keep the id "me" among them for this reason.
    ComposeDraft draft(const QString &subject, const QString &to = QStringLiteral("bob@example.org")) const
    {
        ComposeDraft result;
        result.accountKey = account->id();
        result.identityId = QStringLiteral("me");
        result.to = to;
        result.subject = subject;
        result.bodyHTML = QStringLiteral("<div>Hello</div>");
        return result;
    }

    // Moving the clock only makes a sleep due; the events processed afterwards let the code
    // waiting on it go on. One round of events need not finish a delivery, so tests that expect a
    // message follow this with settled() or waitFor().
    void advance(std::chrono::milliseconds by)
    {
        fixture.clock.advance(by);
        QCoreApplication::processEvents();
    }
    // Waits for running deliveries only. A message still held by the undo delay does not count, so
    // this can return true while pendingSend() is set, as the test with two scheduled sends relies
    // on.
    bool settled()
    {
        return ModelFixture::waitFor([this] { return model->undoSend().deliveriesRunning() == 0; });
    }
    // Lists the subjects in the order the back end took the messages, so comparing the list checks
    // both content and order.
    QStringList sentSubjects() const
    {
        QStringList subjects;
        for (const OutgoingMessage &message : backend->sent) {
            // The marker "Subject: " is 9 bytes long, so the text starts at at + 9 and runs to the
            // next line end. For "Subject: First" the line end is at + 14, which leaves 14 - 9 = 5
            // bytes. Nothing is decoded or unfolded, so this suits short plain subjects such as
            // the ones used here.
            const qsizetype at = message.raw.indexOf("Subject: ");
            subjects << QString::fromUtf8(message.raw.mid(at + 9, message.raw.indexOf("\r\n", at) - at - 9));
        }
        return subjects;
    }
};

// The message with one body part of that type holding the text.
Email withBody(Email email, const QString &type, const QString &text)
{
    // The part carries no text itself. Its id "1" is the key under which the text sits in
    // bodyValues below, so the two must stay equal or the body is not found.
    EmailBodyPart part;
    part.partId = QStringLiteral("1");
    part.type = type;
    if (type == QLatin1String("text/html"))
        email.htmlBody = QList<EmailBodyPart> { part };
    else
        email.textBody = QList<EmailBodyPart> { part };
    // Assigning a fresh map drops values the message had before; the result has exactly one body
    // value. The last member left unset here is the one that the stored-draft test sets to true to
    // mark a text as cut short.
    email.bodyValues = QMap<QString, EmailBodyValue> { { QStringLiteral("1"),
        EmailBodyValue { text, std::nullopt, std::nullopt } } };
    return email;
}

} // namespace

// Each test builds its own fixture, so none depends on another having run. Two ways of sending are
// used: scheduleSend() reports a failure by handing the draft back, while send() awaited through
// run() throws it to the caller. A new test has to check for the one that matches its call.
class ComposeFlowTest : public QObject {
    Q_OBJECT
private slots:
    void bannerWaitsAndUndoReopensTheSameDraft()
    {
        SendingSetup setup;
        MailModel &model = *setup.model;
        // An empty subject makes the banner fall back to "your message". The Cc flag and the
        // attachment are there so that the later comparison of whole drafts would notice a field
        // lost between scheduling and undo.
        ComposeDraft draft = setup.draft(QString());
        draft.showsCc = true;
        draft.attachments.append(ComposeAttachment { QUuid::createUuid(), QStringLiteral("a.pdf"),
            QStringLiteral("application/pdf"), 3, QStringLiteral("blob-1"), std::nullopt });
        // Read before scheduling. The clock is manual and stands still until advanced, so the
        // deadline can be compared exactly as this time plus 10 seconds, with no tolerance.
        const QDateTime scheduledAt = setup.fixture.clock.now();

        model.scheduleSend(draft);
        QVERIFY(model.pendingSend());
        QCOMPARE(model.pendingSend()->subject, QStringLiteral("your message"));
        QCOMPARE(model.pendingSend()->deadline, scheduledAt.addSecs(10));
        QCOMPARE(setup.fixture.clock.requestedSleeps().last(), std::chrono::milliseconds(10s));
        QCOMPARE(model.undoSend().heldDraft(), std::optional(draft));

        // One second short of the deadline, so the draft is still held when undo is called. The
        // later step of 60 seconds passes the old deadline at 10 seconds and shows that the undone
        // send does not fire after all.
        setup.advance(9s);
        QVERIFY(setup.backend->sent.isEmpty());
        model.undoPendingSend();
        QVERIFY(!model.pendingSend());
        QCOMPARE(model.takePendingCompose(), std::optional(draft));
        setup.advance(60s);
        QVERIFY(setup.backend->sent.isEmpty());

        // A subject of spaces is shown as it is; undo with nothing waiting only clears the record.
        model.scheduleSend(setup.draft(QStringLiteral("  ")));
        QCOMPARE(model.pendingSend()->subject, QStringLiteral("  "));
        model.undoPendingSend();
        model.undoPendingSend();
        QVERIFY(!model.pendingSend());
    }

    void twoScheduledSendsBothArrive()
    {
        // The delay of 20 seconds gives the second message a deadline of its own: scheduled at 5
        // seconds, it is due at 25.
        SendingSetup setup(UndoSendDelay::twenty);
        MailModel &model = *setup.model;
        model.scheduleSend(setup.draft(QStringLiteral("First")));
        setup.advance(5s);
        model.scheduleSend(setup.draft(QStringLiteral("Second")));
        // The first goes out at once instead of being dropped; the second waits its full delay.
        QVERIFY(setup.settled());
        QCOMPARE(setup.sentSubjects(), QStringList { QStringLiteral("First") });
        QCOMPARE(model.pendingSend()->subject, QStringLiteral("Second"));
        // These 19 seconds bring the clock from 5 to 24, so still only the first message is out.
        // The next second reaches 25 and releases the second. If the second had taken over the
        // first one's deadline, it would have gone at 20 and the count would already be 2.
        setup.advance(19s);
        QCOMPARE(setup.backend->sent.size(), 1);
        setup.advance(1s);
        QVERIFY(ModelFixture::waitFor([&] { return setup.backend->sent.size() == 2; }));
        QCOMPARE(setup.sentSubjects(), (QStringList { QStringLiteral("First"), QStringLiteral("Second") }));
        QVERIFY(!model.pendingSend());
        QVERIFY(!model.pendingCompose());
        QVERIFY(!model.errorMessage());
    }

    void aStartedDeliveryIsNeverCancelledAndUndoReopensTheWaitingDraft()
    {
        SendingSetup setup;
        MailModel &model = *setup.model;
        // With the gate closed the back end holds the first message in the middle of its send.
        // That keeps the delivery running for as long as the test needs, without relying on
        // timing.
        setup.backend->sendGate.isOpen = false;
        const ComposeDraft first = setup.draft(QStringLiteral("First"));
        const ComposeDraft second = setup.draft(QStringLiteral("Second"));
        model.scheduleSend(first);
        setup.advance(10s);
        // The default delay of 10 seconds has just ended, so the message has moved from waiting to
        // running: one delivery counted and no pending send. From here on undo has no hold on it.
        QVERIFY(ModelFixture::waitFor([&] { return model.undoSend().deliveriesRunning() == 1; }));
        QVERIFY(!model.pendingSend());

        model.scheduleSend(second);
        // Only the second draft is waiting now, so undo must return that one and leave the running
        // delivery alone. Once the gate opens, the first message arrives, and no compose window is
        // asked for on its behalf.
        model.undoPendingSend();
        QCOMPARE(model.takePendingCompose(), std::optional(second));
        setup.backend->sendGate.open();
        QVERIFY(setup.settled());
        QCOMPARE(setup.sentSubjects(), QStringList { QStringLiteral("First") });
        QVERIFY(!model.pendingCompose());
    }

    void failedDeliveryReopensTheDraft_data()
    {
        // The delay travels as an int and is turned back into the enum in the test. The first two
        // rows differ only in the delay, to show that a held send and an immediate one end alike.
        // The third sets no failure on the back end; its error comes from the empty recipient
        // field.
        QTest::addColumn<int>("delay");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("expected");
        QTest::newRow("refused recipient, held")
            << int(UndoSendDelay::ten) << QStringLiteral("bob@example.org") << true
            << QStringLiteral("Could not send: bob@example.org was refused: 550 no");
        QTest::newRow("refused recipient, at once")
            << int(UndoSendDelay::off) << QStringLiteral("bob@example.org") << true
            << QStringLiteral("Could not send: bob@example.org was refused: 550 no");
        QTest::newRow("no recipient") << int(UndoSendDelay::off) << QString() << false
                                      << QStringLiteral("Could not send: Unexpected response from the server: add at "
                                                        "least one recipient");
    }
    void failedDeliveryReopensTheDraft()
    {
        QFETCH(int, delay);
        QFETCH(QString, to);
        QFETCH(bool, refused);
        QFETCH(QString, expected);
        // The braces matter. With round brackets this line would declare a function taking a
        // parameter named delay, not an object.
        SendingSetup setup { UndoSendDelay::Value(delay) };
        if (refused)
            setup.backend->sendFailure
                = std::make_exception_ptr(IMAPError::refused(QStringLiteral("bob@example.org was refused: 550 no")));
        const ComposeDraft draft = setup.draft(QStringLiteral("Hi"), to);
        setup.model->scheduleSend(draft);
        // Ends the hold in the row with a delay of 10 seconds. In the rows with the delay off
        // there is nothing to wait for, and the step does no harm.
        setup.advance(10s);
        QVERIFY(ModelFixture::waitFor([&] { return setup.model->pendingCompose().has_value(); }));
        // The error goes with the draft, to be said over the window it opens in, and into the log.
        QVERIFY(!setup.model->errorMessage());
        QCOMPARE(setup.model->pendingCompose(), std::optional(draft));
        // The error is filed under the draft's id and can be taken once; the second call below
        // finds nothing. Taking the error does not depend on taking the draft, which is still
        // pending at this point.
        QCOMPARE(setup.model->takeHandBackError(draft.id), std::optional(expected));
        QVERIFY(!setup.model->takeHandBackError(draft.id));
        QVERIFY(setup.backend->sent.isEmpty());
        // The log line has the same reason as the message to the user but another lead-in, so the
        // words "Could not send: " are cut off the expected text before it is joined on.
        const QString logged = QStringLiteral("[compose] Me: could not send \u2014 ")
            + expected.mid(QStringLiteral("Could not send: ").size());
        QVERIFY2(setup.fixture.logLines().contains(logged), qPrintable(setup.fixture.logLines().join(u'\n')));
    }

    void smtpMessageCarriesEnvelopeAndAttachments()
    {
        SendingSetup setup(UndoSendDelay::off);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("notes.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("local file");
        file.close();

        ComposeDraft draft = setup.draft(QStringLiteral("Files"), QStringLiteral("Bob <bob@example.org>"));
        // Bob is named twice, in different case and once with a display name. The four addresses
        // typed in To, Cc and Bcc must become three recipients, in that field order and with the
        // first spelling kept.
        draft.cc = QStringLiteral("BOB@example.org, carol@example.org");
        draft.bcc = QStringLiteral("dave@example.org");
        draft.attachments.append(ComposeAttachment { QUuid::createUuid(), QStringLiteral("notes.txt"),
            QStringLiteral("text/plain"), 10, std::nullopt, QUrl::fromLocalFile(path) });
        // A part of a stored draft reopened from the IMAP server: fetched from there.
        const QString partKey = QStringLiteral("Drafts\u00017\u00022");
        // The part is stored under the same string that the attachment carries as its blob id,
        // which is how the send finds it. The escapes in the key take exactly four hex digits, so
        // the 7 and the 2 after them are ordinary characters.
        setup.backend->parts.insert(partKey, "stored part");
        draft.attachments.append(ComposeAttachment { QUuid::createUuid(), QStringLiteral("kept.bin"),
            QStringLiteral("application/octet-stream"), 11, partKey, std::nullopt });
        run(setup.model->send(draft));

        QCOMPARE(setup.backend->sent.size(), 1);
        const OutgoingMessage &message = setup.backend->sent.first();
        QCOMPARE(message.from, QStringLiteral("me@example.org"));
        QCOMPARE(message.recipients,
            (QStringList { QStringLiteral("bob@example.org"), QStringLiteral("carol@example.org"),
                QStringLiteral("dave@example.org") }));
        QCOMPARE(message.sentMailbox, std::optional(QStringLiteral("Sent")));
        // Dave is among the recipients checked above yet must not appear in the message text: a
        // Bcc address belongs to the envelope only.
        QVERIFY(!message.raw.contains("dave@"));
        // Both contents are short enough that their base64 form is 16 characters and fits on one
        // line, so a plain search finds it. Longer test data could be broken over lines and be
        // missed.
        QVERIFY(message.raw.contains(QByteArray("local file").toBase64()));
        QVERIFY(message.raw.contains(QByteArray("stored part").toBase64()));
        QVERIFY(setup.fixture.logLines().contains(QStringLiteral("[smtp] sent to 3 recipient(s)")));
        // The SMTP path marks nothing answered.
        QVERIFY(setup.backend->keywordChanges.isEmpty());

        // A file that can no longer be read stops the send, naming it.
        QVERIFY(QFile::remove(path));
        // The same draft is sent again, and this time it must fail, which shows that the local
        // file is read at each send. The count of one sent message after the block proves that
        // nothing went out without the attachment.
        try {
            run(setup.model->send(draft));
            QFAIL("sent without its attachment");
        } catch (const MailError &error) {
            QVERIFY2(QString::fromUtf8(error.what()).contains(QStringLiteral("“notes.txt”")), error.what());
        }
        QCOMPARE(setup.backend->sent.size(), 1);
    }

    void jmapSendRequestIsExact()
    {
        ComposeDraft draft;
        draft.to = QStringLiteral("Bob <bob@example.org>");
        draft.cc = QStringLiteral("BOB@example.org, carol@example.org");
        draft.bcc = QStringLiteral("dave@example.org");
        draft.subject = QStringLiteral("Hi");
        draft.bodyHTML = QStringLiteral("<div>Hello</div>");
        // The 250 milliseconds are there on purpose: the request must carry the time in whole
        // seconds, "2026-03-01T09:30:15Z".
        draft.sendAt = QDateTime(QDate(2026, 3, 1), QTime(9, 30, 15, 250), QTimeZone::utc());
        const Identity me = testIdentity(QStringLiteral("I1"), QStringLiteral("me@example.org"), QStringLiteral("Me"));
        const QList<MethodCall> calls
            = MailModel::sendRequest(draft, me, QStringLiteral("A1"), QStringLiteral("D"), QStringLiteral("S"));
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls.at(0).name, QStringLiteral("Email/set"));
        QCOMPARE(calls.at(0).callId, QStringLiteral("0"));
        QCOMPARE(calls.at(1).name, QStringLiteral("EmailSubmission/set"));
        QCOMPARE(calls.at(1).callId, QStringLiteral("1"));

        // The expected message is built from the draft's own JMAP form, then changed in two
        // places. Checking that remove() found a "bcc" member proves that the plain form does
        // contain it, so that its absence in the request is the work of sendRequest().
        JSONObject email = draft.jmapEmail(me, QStringLiteral("D"));
        QVERIFY(email.remove("bcc")); // hidden recipients stay out of the message
        email.insert(QStringLiteral("keywords"), JSON::parse(R"({"$seen":true,"$draft":true})"));
        QCOMPARE(calls.at(0).arguments.value("accountId"), std::optional<JSON>(QStringLiteral("A1")));
        QCOMPARE(calls.at(0).arguments.value("create"),
            std::optional<JSON>(JSONObject { { QStringLiteral("draft"), email } }));

        // Compared as text, so member order and the escaped slashes count too. "#draft" refers to
        // the message created by the first call, and "#send" to the submission. Once the
        // submission succeeds, the patch takes off the $draft keyword, removes the message from
        // mailbox D and adds it to S.
        const QByteArray submission = *JSON(calls.at(1).arguments).toJSONText();
        QCOMPARE(QString::fromUtf8(submission),
            QString::fromUtf8(
                QByteArray(R"({"accountId":"A1","create":{"send":{"emailId":"#draft","envelope":{"mailFrom":)"
                           R"({"email":"me@example.org"},"rcptTo":[{"email":"bob@example.org"},{"email":)"
                           R"("carol@example.org"},{"email":"dave@example.org"}]},"identityId":"I1",)"
                           R"("sendAt":"2026-03-01T09:30:15Z"}},"onSuccessUpdateEmail":{"#send":)"
                           R"({"keywords\/$draft":null,"mailboxIds\/D":null,"mailboxIds\/S":true}}})")));

        // No Sent mailbox and no send time: two members in the patch, no "sendAt".
        draft.sendAt.reset();
        const JSON bare = MailModel::sendRequest(draft, me, QStringLiteral("A1"), QStringLiteral("D"), std::nullopt)
                              .at(1)
                              .arguments;
        // The closing braces in the text searched for below are part of the check: they follow the
        // entry for D directly, so a leftover entry for a Sent mailbox would make it fail.
        const QByteArray bareText = *bare.toJSONText();
        QVERIFY(!bareText.contains("sendAt"));
        QVERIFY(bareText.contains(R"("#send":{"keywords\/$draft":null,"mailboxIds\/D":null}})"));
    }

    void jmapRepliesAreReadByCallId_data()
    {
        QTest::addColumn<QString>("emailReply");
        QTest::addColumn<QString>("submissionReply");
        QTest::addColumn<QString>("expected");
        // The answer for a message that was created, shared by the rows in which the submission
        // goes wrong. The last row turns this round: the submission claims success, but the
        // rejected draft must still be reported.
        const QString created = QStringLiteral(R"({"created":{"draft":{"id":"M1"}}})");
        QTest::newRow("submission answer missing")
            << created << QString() << QStringLiteral("no response to EmailSubmission/set");
        QTest::newRow("refused with a description")
            << created
            << QStringLiteral(R"({"notCreated":{"send":{"type":"forbiddenFrom","description":"Not yours"}}})")
            << QStringLiteral("Not yours");
        QTest::newRow("refused without one")
            << created << QStringLiteral(R"({"notCreated":{"send":{"type":"forbiddenFrom"}}})")
            << QStringLiteral("delivery refused: forbiddenFrom");
        QTest::newRow("draft rejected") << QStringLiteral(R"({"notCreated":{"draft":{"type":"invalidProperties"}}})")
                                        << QStringLiteral(R"({"created":{"send":{"id":"S1"}}})")
                                        << QStringLiteral("draft rejected: invalidProperties");
    }
    void jmapRepliesAreReadByCallId()
    {
        QFETCH(QString, emailReply);
        QFETCH(QString, submissionReply);
        QFETCH(QString, expected);
        test::ScriptedJMAPServer server;
        // Call "0" is the Email/set and gets the first answer; the other call is the submission.
        // For an empty submission answer the reply keeps the method name but carries the call id
        // "other", so code that matched replies by name would accept it wrongly.
        server.respond = [&](const test::ReceivedCall &call) {
            if (call.callId == QLatin1String("0"))
                return test::ScriptedJMAPServer::reply(call, JSON::parse(emailReply.toUtf8()).toObject());
            if (submissionReply.isEmpty()) // a reply that leaves this call out
                return JSONArray { call.name, JSONObject {}, QStringLiteral("other") };
            return test::ScriptedJMAPServer::reply(call, JSON::parse(submissionReply.toUtf8()).toObject());
        };
        ModelFixture fixture;
        fixture.realBackends = true;
        MailModel &model = fixture.make();
        auto account = std::make_shared<MailAccount>(
            jmapCredentials(QStringLiteral("alice"), QStringLiteral("pw"), server.serverURL()));
        run(account->backend()->openSession());
        account->setJmapAccountId(QStringLiteral("A1"));
        account->setIdentities({ testIdentity(QStringLiteral("I1"), QStringLiteral("alice@example.org")) });
        account->setMailboxes({ mailbox(QStringLiteral("D"), QStringLiteral("Drafts"), QStringLiteral("drafts")) });
        model.setAccounts({ account });

        ComposeDraft draft;
        draft.accountKey = account->id();
        draft.to = QStringLiteral("bob@example.org");
        // Gives the send an older stored draft to replace. Without it, the check below that
        // exactly two calls were made would say nothing about whether that draft is kept when the
        // send fails.
        draft.originalDraft = MessageRef { account->id(), QStringLiteral("OLD") };
        try {
            run(model.send(draft));
            QFAIL("the send succeeded");
        } catch (const JMAPError &error) {
            QCOMPARE(
                QString::fromUtf8(error.what()), QStringLiteral("Unexpected response from the server: ") + expected);
        }
        // Nothing after the request ran: the stored draft was not destroyed.
        QCOMPARE(server.calls.size(), 2);
        QCOMPARE(server.usings.first(),
            (QStringList { QStringLiteral("urn:ietf:params:jmap:core"), QStringLiteral("urn:ietf:params:jmap:mail"),
                QStringLiteral("urn:ietf:params:jmap:submission") }));
    }

    // A server may give an identity without an address (Cyrus does for a user name that is none):
    // the message comes from the account's own address, and with none at all it is not sent.
    void identityWithoutAnAddress_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("from"); // empty: refused
        QTest::newRow("the account's address") << "me@example.org"
                                               << "me@example.org";
        QTest::newRow("no address anywhere") << "me"
                                             << "";
    }
    void identityWithoutAnAddress()
    {
        QFETCH(QString, username);
        QFETCH(QString, from);
        SendingSetup setup(UndoSendDelay::off, username);
        setup.account->setIdentities({ testIdentity(QStringLiteral("me"), QString(), QStringLiteral("Me")) });
        setup.model->scheduleSend(setup.draft(QStringLiteral("Hello")));
        QVERIFY(setup.settled());
        if (from.isEmpty()) {
            QVERIFY(setup.backend->sent.isEmpty());
            QVERIFY(setup.model->pendingCompose()); // the draft comes back
            QCOMPARE(setup.model->takeHandBackError(setup.model->pendingCompose()->id),
                QStringLiteral("Could not send: “Me” has no email address to send from. Enter the account’s full "
                               "address, such as name@example.com, in Settings › Accounts."));
            return;
        }
        QCOMPARE(setup.backend->sent.size(), 1);
        QCOMPARE(setup.backend->sent.first().from, from);
        QVERIFY(setup.backend->sent.first().raw.contains("From: \"Me\" <" + from.toUtf8() + ">\r\n"));
    }

    void identitiesWithoutAnAddressTakeTheAccountsOnConnect()
    {
        ModelFixture fixture;
        const AccountCredentials credentials = jmapCredentials(QStringLiteral("me@example.org"));
        fixture.saveAccounts({ credentials });
        // The account is saved and its back end prepared under the same id before the model
        // starts, since start() is what connects and reads the identities. Only the empty address
        // is filled from the username; I2 keeps its own.
        fixture.memoryBackend(credentials.id)->serverIdentities = { testIdentity(QStringLiteral("I1"), QString()),
            testIdentity(QStringLiteral("I2"), "other@example.org") };
        MailModel &model = fixture.make();
        run(model.start());
        const QList<Identity> identities = model.accounts().first()->identities();
        QCOMPARE(identities.size(), 2);
        QCOMPARE(identities.at(0).email, QStringLiteral("me@example.org"));
        QCOMPARE(identities.at(1).email, QStringLiteral("other@example.org"));
    }

    // A reply written while a search is on quotes the message, not the reader's marks of the terms.
    void replyQuotesWithoutSearchMarks()
    {
        SendingSetup setup;
        MailModel &model = *setup.model;
        Email message = withBody(
            Email(QStringLiteral("m1")), QStringLiteral("text/html"), QStringLiteral("<p>The invoice for March</p>"));
        message.subject = QStringLiteral("Invoice");
        message.from = QList<EmailAddress> { EmailAddress { std::nullopt, QStringLiteral("bob@example.org") } };
        const MessageItem row(setup.account->id(), message);
        model.setMessages({ row });
        model.focus(row);
        // The search must be on before the reply is begun. The check that the reader's HTML
        // contains a mark guards the test itself: without it, the loop below would also pass if
        // the search had never taken effect.
        model.setSearchText(QStringLiteral("invoice"));
        model.scheduleSearch();
        QVERIFY(model.renderedHTML(message)->contains(QStringLiteral("<mark"))); // the reader marks the term
        for (const bool forward : { false, true }) {
            if (forward)
                model.beginForward();
            else
                model.beginReply(false);
            const std::optional<ComposeDraft> draft = model.takePendingCompose();
            QVERIFY(draft);
            QVERIFY(draft->bodyHTML.contains(QStringLiteral("The invoice for March")));
            QVERIFY2(!draft->bodyHTML.contains(QStringLiteral("<mark")), qPrintable(draft->bodyHTML));
        }
    }

    // A stored draft opens from the cached copy, as a message does, so it opens with no connection;
    // a copy cut short is not taken (saving it back would cut the draft).
    void storedDraftOpensFromTheCache()
    {
        ModelFixture fixture;
        const AccountCredentials credentials = jmapCredentials(QStringLiteral("me@example.org"));
        fixture.saveAccounts({ credentials });
        fixture.memoryBackend(credentials.id)->serverIdentities
            = { testIdentity(QStringLiteral("me"), QStringLiteral("me@example.org")) };
        MailModel &model = fixture.make();
        run(model.start());
        const QUuid accountId = credentials.id;
        Email stored
            = withBody(Email(QStringLiteral("d1")), QStringLiteral("text/plain"), QStringLiteral("Meet at noon."));
        stored.subject = QStringLiteral("Plans");
        stored.to = QList<EmailAddress> { EmailAddress { std::nullopt, QStringLiteral("bob@example.org") } };
        stored.keywords = JMAPSet { { QStringLiteral("$draft"), true } };
        stored.mailboxIds = JMAPSet { { QStringLiteral("Drafts"), true } };
        // The body is saved under the account's id as text, the key that the lookup has to use as
        // well. The model must have been started first, because the store is taken from it.
        run(model.store()->saveBody(stored, uuidText(accountId)));
        // The back end cannot read bodies: the server is out of reach.
        model.beginEditingDraft(MessageItem(accountId, stored));
        // beginEditingDraft() returns before the draft is there, so the test waits for it.
        // editingDraft(), used further down, is awaited directly and yields an empty result when
        // no draft can be built.
        QVERIFY(ModelFixture::waitFor([&] { return model.pendingCompose().has_value(); }));
        const ComposeDraft draft = *model.takePendingCompose();
        QCOMPARE(draft.kind, ComposeDraft::Kind::editDraft);
        QCOMPARE(draft.subject, QStringLiteral("Plans"));
        QVERIFY(draft.bodyHTML.contains(QStringLiteral("Meet at noon.")));

        // A new id keeps the complete copy of d1 from answering for this one. The text is marked
        // as cut short, so the cached copy is turned down, and with the server unable to supply
        // the body there is no draft.
        stored.id = QStringLiteral("d2");
        stored.bodyValues = QMap<QString, EmailBodyValue> { { QStringLiteral("1"),
            EmailBodyValue { "Meet at", std::nullopt, true } } };
        run(model.store()->saveBody(stored, uuidText(accountId)));
        QVERIFY(!run(model.editingDraft(MessageItem(accountId, stored))));
    }

    void entryPointsBuildTheirDrafts()
    {
        SendingSetup setup;
        MailModel &model = *setup.model;
        // The alias stands first and the account's own address is written in another case. Picking
        // the first identity, or comparing addresses with regard to case, would give the wrong
        // default and the wrong answer from isAlias().
        setup.account->setIdentities({ testIdentity(QStringLiteral("alias"), QStringLiteral("alias@example.org")),
            testIdentity(QStringLiteral("me"), QStringLiteral("ME@Example.org")) });
        QCOMPARE(model.defaultIdentity(setup.account)->id, QStringLiteral("me"));
        QVERIFY(!MailModel::isAlias(setup.account->identities().at(1), *setup.account));
        QVERIFY(MailModel::isAlias(setup.account->identities().at(0), *setup.account));

        model.compose(EmailAddress { QStringLiteral("Ann \"the\" Lee"), QStringLiteral("ann@example.org") });
        std::optional<ComposeDraft> draft = model.takePendingCompose();
        QVERIFY(draft && !model.pendingCompose());
        QCOMPARE(draft->to, QStringLiteral("\"Ann \\\"the\\\" Lee\" <ann@example.org>"));
        QCOMPARE(draft->accountKey, std::optional(setup.account->id()));
        QCOMPARE(draft->identityId, std::optional(QStringLiteral("me")));
        // A name ending in a backslash cannot swallow the closing quote and add a recipient of its own.
        model.compose(
            EmailAddress { QStringLiteral("x\\\", evil@example.net, \"y"), QStringLiteral("ann@example.org") });
        draft = model.takePendingCompose();
        QCOMPARE(draft->toAddresses().size(), 1);
        QCOMPARE(draft->toAddresses().first().email, QStringLiteral("ann@example.org"));

        // A link's Cc or Bcc is shown: no recipient stays hidden.
        MailtoLink link;
        link.to = QStringList { QStringLiteral("a@example.org"), QStringLiteral("b@example.org") };
        link.bcc = QStringList { QStringLiteral("c@example.org") };
        link.body = QStringLiteral("one <1>\ntwo");
        model.compose(link);
        draft = model.takePendingCompose();
        QCOMPARE(draft->to, QStringLiteral("a@example.org, b@example.org"));
        QCOMPARE(draft->bcc, QStringLiteral("c@example.org"));
        QCOMPARE(draft->subject, QString());
        QVERIFY(draft->showsCc);
        const ComposeStyle style { setup.fixture.preferences.composeFontName(),
            setup.fixture.preferences.composeFontSize() };
        // Each line of the link's body becomes its own div, with the angle brackets escaped so
        // that "<1>" stays text. The blank line after it depends on the compose font, so the
        // expected value is built from the same preferences instead of being written out.
        QCOMPARE(draft->bodyHTML, QStringLiteral("<div>one &lt;1&gt;</div><div>two</div>") + style.blankLines(1));
        model.compose(MailtoLink { { QStringLiteral("a@example.org") }, {}, {}, std::nullopt, QString() });
        // Looks at the draft without taking it, so that the next line can still take it. With no
        // Cc or Bcc the extra fields stay closed, and an empty body gives just the blank line,
        // with no empty div before it.
        QVERIFY(!model.pendingCompose()->showsCc);
        QCOMPARE(model.takePendingCompose()->bodyHTML, style.blankLines(1));

        // Reply: nothing with two rows selected; the preview is quoted when the body is missing.
        Email message;
        message.id = QStringLiteral("m1");
        message.subject = QStringLiteral("Question");
        message.from = QList<EmailAddress> { EmailAddress { std::nullopt, QStringLiteral("bob@example.org") } };
        message.preview = QStringLiteral("preview words");
        const MessageItem row(setup.account->id(), message);
        Email other = message;
        other.id = QStringLiteral("m2");
        model.setMessages({ row, MessageItem(setup.account->id(), other) });
        // Both rows are selected, so there is no single message to answer and beginReply() must
        // leave nothing pending. Narrowing the selection to one row makes the same call work.
        model.setSelectedMessageIds({ row.id(), MessageItem(setup.account->id(), other).id() });
        model.beginReply(false);
        QVERIFY(!model.pendingCompose());
        model.setSelectedMessageIds({ row.id() });
        model.beginReply(false);
        draft = model.takePendingCompose();
        QVERIFY(draft);
        QCOMPARE(draft->kind, ComposeDraft::Kind::reply);
        QCOMPARE(draft->to, QStringLiteral("bob@example.org"));
        QVERIFY(draft->bodyHTML.contains(QStringLiteral("preview words")));
        QCOMPARE(draft->accountKey, std::optional(setup.account->id()));
    }
};

// The test class is declared in this source file, so the generated moc file has to be included
// after it; without that include the Q_OBJECT class would not link.
OSTREL_TEST_GUILESS_MAIN(ComposeFlowTest)
#include "tst_composeflow.moc"
