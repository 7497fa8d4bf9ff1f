// End to end through the compose window: a message typed in the window, with bold text, a signature and
// an attachment, sent through Cyrus's JMAP submission and through Dovecot's submission service, read
// back from the SMTP sink as MIME by another reader and found in Sent; Save Draft lands in Drafts.
#include "TestMain.h"
#include "model/ModelTestSupport.h"
#include "model/SentMailSupport.h"

#include "../../fixtures/TestServers.h"
#include "DovecotAccount.h"
#include "EditorTestSupport.h"
#include "Screenshots.h"
#include "model/UndoSend.h"
#include "ui/compose/AddressField.h"
#include "ui/compose/AttachmentBar.h"
#include "ui/compose/ComposePresenter.h"
#include "ui/compose/ComposeView.h"
#include "ui/compose/ComposeWindow.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QLineEdit>

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

// Base URL of the JMAP server on the loopback interface. sendAndSaveOverJMAP passes it to
// jmapCredentials(); the two other tests take their whole account from daveOverSubmission().
const QString cyrusServer = QStringLiteral("http://127.0.0.1:18080");

// The first 12 characters of a UUID are eight hex digits, a hyphen and three more hex digits. That
// makes a subject unique, so a look-up in the sink or in a mailbox finds this run's message even
// when the servers still hold mail from earlier runs.
QString marker()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(12);
}

// Another program's reading of the message: Python's e-mail package, with every defect it finds.
QJsonObject pythonReading(const QByteArray &raw)
{
    QTemporaryFile file;
    if (!file.open())
        return {};
    file.write(raw);
    // Closing flushes the buffered bytes, so Python sees the whole message. The QTemporaryFile
    // keeps its name after close() and removes the file when it is destroyed, which is after the
    // process has been waited for.
    file.close();
    QProcess process;
    process.start(QStringLiteral("python3"),
        { qEnvironmentVariable("OSTREL_TEST_SOURCE_DIR") + QStringLiteral("/tests/compose/read_message.py"),
            file.fileName() });
    // A Python that does not start, runs longer than 60 seconds or exits with an error gives an
    // empty object, as does output that is not JSON. checkDelivered() takes the empty object as a
    // failed reading.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

// The window pointer does not own the window, which disappears once the message is sent or saved.
// The tests therefore put it in a QPointer before they trigger either, and use the subject to find
// the message afterwards.
struct Sent {
    ComposeWindow *window = nullptr;
    QString subject;
};

// Opens the account's new message in a compose window and writes it as a person would: recipient,
// subject, text with a bold word, and one attached file.
Sent writeMessage(MailModel &model, Preferences &preferences, const QUrl &file)
{
    model.beginCompose();
    std::optional<ComposeDraft> draft = model.takePendingCompose();
    // QVERIFY leaves its function with a bare return on failure, which does not compile in a
    // function that returns a Sent. The lambda gives it a void function to return from; the same
    // holds for the two other lambdas called on the spot here.
    [&] { QVERIFY(draft.has_value()); }();
    Sent sent;
    sent.subject = QStringLiteral("Window ") + marker();
    sent.window = ComposeWindow::open(model, preferences, *draft);
    ComposeView *view = sent.window->view();
    // The page loads asynchronously. The script and the key presses below need the editor's page
    // to be ready, so nothing is sent to it before the bridge answers.
    [&] { QVERIFY(test::waitForBridge(*view->editor())); }();
    QTest::keyClicks(view->toField(), QStringLiteral("bob@example.org"));
    QTest::keyClicks(view->subjectField(), sent.subject);
    // The caret before the signature, then typing with Ctrl+B around one word.
    test::evaluate(test::web(view->editor())->page(), QStringLiteral("window.ostrel.focusStart()"));
    // A QWebEngineView takes its input through its focus proxy, so the key events are sent to that
    // widget and not to the view.
    QWidget *keys = test::web(view->editor())->view()->focusProxy();
    keys->setFocus();
    QTest::keyClicks(keys, QStringLiteral("Hello "));
    // Ctrl+B switches bold on here and off again after the word. " world" is plain again, which
    // leaves a closing span right after "bold", the text checkDelivered() searches for.
    QTest::keyClick(keys, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClicks(keys, QStringLiteral("bold"));
    QTest::keyClick(keys, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClicks(keys, QStringLiteral(" world"));
    // The picker is replaced by one that returns the given file at once, so attach() runs its
    // normal course without a file dialog that would block the test.
    view->setFilePicker([file] { return QList<QUrl> { file }; });
    view->attach();
    // Attaching finishes later than attach() returns. sendAndSaveOverJMAP looks at the
    // attachment's blob id with no wait of its own, so it relies on this one.
    [&] { QTRY_COMPARE_WITH_TIMEOUT(view->attachmentBar()->chipCount(), 1, 20000); }();
    return sent;
}

// Waits for the message with this subject in the sink and takes it apart through pythonReading().
// The subject must be unique to the message. A failed check returns from this function and is
// recorded against the running test.
void checkDelivered(const QString &subject, const QByteArray &attachment)
{
    std::optional<std::pair<QStringList, QByteArray>> arrived;
    // The assignment inside the condition runs again on every poll, so the message that ends the
    // wait is the very one examined below.
    QTRY_VERIFY_WITH_TIMEOUT((arrived = sinkMessage(subject)).has_value(), 30000);
    // The whole list is compared, so an additional recipient fails the test just as a missing one
    // does.
    QCOMPARE(arrived->first, QStringList { QStringLiteral("bob@example.org") });
    const QJsonObject reading = pythonReading(arrived->second);
    QVERIFY2(!reading.isEmpty(), arrived->second.constData());
    QCOMPARE(reading.value(QStringLiteral("defects")).toArray().size(), 0);
    QCOMPARE(reading.value(QStringLiteral("subject")).toString(), subject);
    bool alternative = false;
    QString html;
    QString text;
    QByteArray attached;
    // Sorts the MIME parts by type. The first HTML part and the first plain part without a file
    // name count as the body, and the attachment is recognised by its name. isNull() holds for a
    // JSON null but not for an absent key, so the reader has to write the file name as null where
    // a part has none. The data is base64 in the JSON, which carries binary content through
    // unchanged.
    for (const QJsonValue &value : reading.value(QStringLiteral("parts")).toArray()) {
        const QJsonObject part = value.toObject();
        const QString type = part.value(QStringLiteral("type")).toString();
        const QByteArray data = QByteArray::fromBase64(part.value(QStringLiteral("data")).toString().toLatin1());
        if (type == QLatin1String("multipart/alternative"))
            alternative = true;
        else if (type == QLatin1String("text/html") && html.isEmpty())
            html = QString::fromUtf8(data);
        else if (type == QLatin1String("text/plain") && text.isEmpty()
            && part.value(QStringLiteral("filename")).isNull())
            text = QString::fromUtf8(data);
        else if (part.value(QStringLiteral("filename")).toString() == QLatin1String("plan.bin"))
            attached = data;
    }
    QVERIFY(alternative);
    // The bold span stands between the two outer words, so the HTML is checked in pieces. The
    // plain alternative has no markup in between and is checked below as one phrase.
    QVERIFY2(html.contains(QStringLiteral("Hello ")) && html.contains(QStringLiteral("world")), qPrintable(html));
    // The bold word, written by the editor as an inline style.
    const qsizetype bold = html.indexOf(QStringLiteral("bold</span>"));
    // lastIndexOf() searches backwards from the word, so the style has to stand before it. If the
    // HTML began with a span holding just that style, the style text would be at 13 and the word
    // at 32. Either search gives -1 when it finds nothing.
    QVERIFY2(bold > 0 && html.lastIndexOf(QStringLiteral("font-weight: bold"), bold) > 0, qPrintable(html));
    QVERIFY2(html.contains(QStringLiteral("Kind regards from the window")), qPrintable(html));
    QVERIFY2(text.contains(QStringLiteral("Hello bold world")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Kind regards from the window")));
    QCOMPARE(attached, attachment);
}

} // namespace

// Each test makes its own ModelFixture with real backends and switches the undo delay off, so
// sending starts at once. What the tests share is outside the process: the mailboxes on the
// servers and the sink's folder. Messages are therefore told apart by the marker in their subject,
// never by their position or by the number of messages in a mailbox.
class ComposeSendTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A failure in initTestCase() keeps Qt Test from running the tests, so an absent fixture
        // is reported by name here and does not show up later as a string of timeouts.
        QVERIFY2(!qEnvironmentVariableIsEmpty("OSTREL_CYRUS_DIR"), "the cyrus fixture did not run");
        QVERIFY2(QDir(qEnvironmentVariable("OSTREL_SMTP_SINK_DIR")).exists(), "the smtpsink fixture did not run");
        QVERIFY2(testservers::trustTestCA(), "the testca fixture did not run");
        MailLog::setDirectoryOverride(QDir::tempPath() + QStringLiteral("/ostrel-compose-window-log"));
    }
    // This runs while the application object still exists, which web engine objects need for their
    // destruction.
    void cleanupTestCase() { WebComposeEditor::releaseWarmed(); }

    void sendAndSaveOverJMAP()
    {
        ModelFixture fixture;
        fixture.realBackends = true;
        // The account is stored before make() and start(), since the model is expected to have it,
        // connected, as soon as start() has run.
        fixture.saveAccounts({ jmapCredentials(QStringLiteral("alice"), QStringLiteral("alicepw"), cyrusServer) });
        fixture.preferences.setUndoSendDelay(UndoSendDelay(UndoSendDelay::off));
        MailModel &model = fixture.make();
        run(model.start());
        const auto account = model.accounts().first();
        QCOMPARE(account->status().label(), QStringLiteral("Connected"));
        // The test users have no domain; the identity gets one so that From is a real address.
        Identity alice = account->identities().first();
        alice.email = QStringLiteral("alice@localhost");
        alice.name = QStringLiteral("Alice");
        account->setIdentities({ alice });
        // Signatures are kept by identity id. This and the changed identity must be in place
        // before the compose window opens, because checkDelivered() expects the signature in both
        // the HTML and the plain text.
        fixture.preferences.setSignatures(
            { { alice.id, Signature { QStringLiteral("<div>-- <br>Kind regards from the window</div>") } } });
        QTemporaryDir folder;
        // The length of 23 is given because the literal begins with a NUL, at which a plain
        // conversion would stop. It is 3 control and high bytes, 8 for " binary ", 2 for the CRLF,
        // 9 for " and text" and 1 for the final LF; with the filler the file has 3023 bytes. Any
        // conversion of text or line ends on the way would change them.
        const QByteArray bytes = QByteArray("\x00\x01\xff binary \r\n and text\n", 23) + QByteArray(3000, '\x7f');
        QFile file(folder.filePath(QStringLiteral("plan.bin")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();

        Sent sent = writeMessage(model, fixture.preferences, QUrl::fromLocalFile(file.fileName()));
        // The QPointer turns null when the window is destroyed, which is how the test sees that
        // sending has finished with it.
        QPointer<ComposeWindow> window = sent.window;
        ComposeView *view = window->view();
        QVERIFY(view->presenter().draft()->attachments.first().blobId); // uploaded while writing
        view->toolbarActions().first()->trigger(); // Send
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 20000);
        checkDelivered(sent.subject, bytes);
        MailBackend &backend = *account->backend();
        // The sink can have the message before its copy is filed, so Sent is polled.
        QTRY_COMPARE_WITH_TIMEOUT(
            messagesIn(backend, account->mailbox(MailboxRole::sent)->id, sent.subject).size(), 1, 20000);
        QVERIFY(!model.errorMessage());

        // Save Draft: the window closes once the draft is stored in Drafts.
        Sent kept = writeMessage(model, fixture.preferences, QUrl::fromLocalFile(file.fileName()));
        QPointer<ComposeWindow> draftWindow = kept.window;
        // Actions are picked by their place in the toolbar: the first is Send, index 2 is Save
        // Draft. Changing the order of the toolbar means changing these indexes too.
        draftWindow->view()->toolbarActions().at(2)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(draftWindow.isNull(), 20000);
        const QList<Email> drafts = messagesIn(backend, account->mailbox(MailboxRole::drafts)->id, kept.subject);
        QCOMPARE(drafts.size(), 1);
        QVERIFY(drafts.first().keywords && drafts.first().keywords->value(QStringLiteral("$draft")));
        QVERIFY(drafts.first().hasAttachment.value_or(false));
        // The subject is unique to this draft, so finding nothing in the sink shows that saving
        // did not send it.
        QVERIFY(!sinkMessage(kept.subject));
    }

    void sendOverSubmission()
    {
        ModelFixture fixture;
        fixture.realBackends = true;
        AccountCredentials dave = daveOverSubmission();
        fixture.saveAccounts({ dave });
        fixture.preferences.setUndoSendDelay(UndoSendDelay(UndoSendDelay::off));
        MailModel &model = fixture.make();
        run(model.start());
        const auto account = model.accounts().first();
        QCOMPARE(account->status().label(), QStringLiteral("Connected"));
        // value(0) gives a default Identity when the account has none, where first() would need a
        // non-empty list. Either way the account ends up with exactly one identity that has an
        // address.
        Identity me = account->identities().value(0);
        me.email = QStringLiteral("dave@localhost");
        account->setIdentities({ me });
        fixture.preferences.setSignatures(
            { { me.id, Signature { QStringLiteral("<div>-- <br>Kind regards from the window</div>") } } });
        QTemporaryDir folder;
        // The file is 8 + 5000 + 3 = 5011 bytes. Anything that stopped at the first NUL would lose
        // the closing "end", and the comparison in checkDelivered() would show it.
        const QByteArray bytes = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(5000, '\0') + "end";
        QFile file(folder.filePath(QStringLiteral("plan.bin")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();

        Sent sent = writeMessage(model, fixture.preferences, QUrl::fromLocalFile(file.fileName()));
        QPointer<ComposeWindow> window = sent.window;
        // With no blob to refer to, sending needs the file itself. The temporary folder deletes
        // its contents when it goes out of scope, so it has to outlive the sending.
        QVERIFY(!window->view()->presenter().draft()->attachments.first().blobId); // read again at sending
        window->view()->toolbarActions().first()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 20000);
        checkDelivered(sent.subject, bytes);
        // A closed window and a message in the sink do not yet mean that the delivery is over.
        // Once none is running, Sent can be looked at a single time, without polling.
        QTRY_VERIFY_WITH_TIMEOUT(model.undoSend().deliveriesRunning() == 0, 20000);
        QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
        const QList<Email> copies
            = messagesIn(*account->backend(), account->mailbox(MailboxRole::sent)->id, sent.subject);
        QCOMPARE(copies.size(), 1);
    }

    // The address book holds everyone the account corresponded with: the sender of mail read and
    // answered, and whom the user wrote to. Typing the start of either in To, Cc or Bcc, of a compose
    // window or of the inline pane, offers it.
    void suggestionsFromCorrespondents()
    {
        // Eight characters are the hex digits before the UUID's first hyphen. They go into both
        // addresses and the subjects, so that correspondents left by earlier runs are not mistaken
        // for this run's.
        const QString tag = marker().left(8).toLower();
        const QString bob = QStringLiteral("bob.") + tag + QStringLiteral("@example.com");
        const QString carol = QStringLiteral("carol.") + tag + QStringLiteral("@example.org");
        ModelFixture fixture;
        fixture.realBackends = true;
        fixture.preferences.setCheckInterval(MailCheckInterval::manually);
        fixture.preferences.setUndoSendDelay(UndoSendDelay(UndoSendDelay::off));
        const AccountCredentials dave = daveOverSubmission();
        fixture.saveAccounts({ dave });
        // Bob's message is in the mailbox before the account connects, so with checking set to
        // manual the test does not depend on a later check to find it.
        testservers::appendToDovecot(dave,
            { testservers::dovecotMessage(QStringLiteral("dave"), QStringLiteral("Question ") + tag,
                QStringLiteral("Bob Tag <%1>").arg(bob).toUtf8(),
                QByteArrayLiteral("Fri, 13 Mar 2026 10:00:00 +0000")) });
        MailModel &model = fixture.make();
        run(model.start());
        const auto account = model.accounts().first();
        QCOMPARE(account->status().label(), QStringLiteral("Connected"));
        Identity me = account->identities().value(0);
        me.email = QStringLiteral("dave@localhost");
        account->setIdentities({ me });

        // The Inbox read: the message from Bob is listed and opened.
        model.setSelection(SidebarSelection::mailbox(account->ref(account->mailbox(MailboxRole::inbox)->id)));
        QVERIFY(settleList(model));
        std::optional<MessageItem> question;
        for (const MessageItem &row : model.messages())
            if (row.email.subject == QStringLiteral("Question ") + tag)
                question = row;
        QVERIFY(question);
        model.openMessage(question->id());

        // Whom the suggestions of a field offer for what is typed there, once the list shows.
        const auto offered = [](AddressField *field, const QString &typed) {
            // The window is activated first because a widget gets the keyboard focus only in the
            // active window. If the focus does not come, the list stays empty and the caller's
            // comparison fails.
            QStringList rows;
            field->window()->activateWindow();
            field->setFocus();
            if (!ModelFixture::waitFor([&] { return field->hasFocus(); }))
                return rows;
            QTest::keyClicks(field, typed);
            ModelFixture::waitFor([&] { return field->panel()->isVisible(); });
            for (const EmailAddress &address : field->completion().suggestions())
                rows << address.email;
            return rows;
        };

        // Replying to Bob: To of the reply, started anew, offers him from the first letters.
        model.beginReply(false);
        std::optional<ComposeDraft> reply = model.takePendingCompose();
        QVERIFY(reply);
        QPointer<ComposeWindow> replying = ComposeWindow::open(model, fixture.preferences, *reply);
        QVERIFY(test::waitForBridge(*replying->view()->editor()));
        AddressField *to = replying->view()->toField();
        // The reply is already addressed, so the field is emptied first; otherwise Bob's address
        // would be there without any completion.
        to->selectAll();
        QTest::keyClick(to, Qt::Key_Delete);
        // For a tag of 1a2b3c4d this types "bob.1a2". Three hex digits have 4096 values, which
        // makes it unlikely that another run's Bob matches too, and the list is expected to hold
        // exactly one address.
        QCOMPARE(offered(to, QStringLiteral("bob.") + tag.left(3)), QStringList { bob });
        // Tab accepts the suggestion. Just the start of the address was typed, so the full one can
        // have come from nowhere but the completion.
        QTest::keyClick(to, Qt::Key_Tab);
        QVERIFY(to->text().contains(bob));
        replying->view()->toolbarActions().first()->trigger(); // Send
        QTRY_VERIFY_WITH_TIMEOUT(replying.isNull(), 20000);

        // A new message to Carol, whom no mail names yet.
        model.beginCompose();
        std::optional<ComposeDraft> draft = model.takePendingCompose();
        QVERIFY(draft);
        QPointer<ComposeWindow> writing = ComposeWindow::open(model, fixture.preferences, *draft);
        QVERIFY(test::waitForBridge(*writing->view()->editor()));
        QTest::keyClicks(writing->view()->toField(), carol);
        QTest::keyClicks(writing->view()->subjectField(), QStringLiteral("Hello ") + tag);
        writing->view()->toolbarActions().first()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(writing.isNull(), 20000);
        // Both the reply and the message to Carol must be through, without an error, before the
        // suggestions are asked for Carol: having written to her is all that makes her known.
        QTRY_VERIFY_WITH_TIMEOUT(model.undoSend().deliveriesRunning() == 0, 20000);
        QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));

        // Cc of a compose window offers Carol; Bcc of the inline pane offers Bob.
        model.beginCompose();
        draft = model.takePendingCompose();
        QVERIFY(draft);
        QPointer<ComposeWindow> next = ComposeWindow::open(model, fixture.preferences, *draft);
        QVERIFY(test::waitForBridge(*next->view()->editor()));
        next->view()->presenter().showCcAndBcc();
        QTRY_VERIFY(next->view()->ccField()->isVisible());
        QCOMPARE(offered(next->view()->ccField(), QStringLiteral("carol.") + tag.left(3)), QStringList { carol });
        test::saveScreenshot(next, QStringLiteral("compose-window-correspondents"));
        next->close();

        QWidget host;
        host.resize(800, 600);
        model.beginCompose();
        // The host owns the pane and is destroyed before the fixture, which was declared earlier,
        // so the pane never outlives the model it refers to.
        auto *pane = new ComposeView(
            model, fixture.preferences, model.takePendingCompose(), [] {}, true, &host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        pane->presenter().showCcAndBcc();
        QTRY_VERIFY(pane->bccField()->isVisible());
        // Two letters also match the Bobs of earlier runs, so the rows are narrowed to this run's
        // address before the comparison.
        QCOMPARE(offered(pane->bccField(), QStringLiteral("bo")).filter(bob), QStringList { bob });
    }
};

OSTREL_TEST_MAIN(ComposeSendTest)
#include "tst_composesend.moc"
