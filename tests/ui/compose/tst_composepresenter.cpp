// What a compose view does, driven headless over the model with back ends in memory and a manual
// clock: the composing preferences, identities and signatures, whether a draft holds content, the
// missing-attachment check, sending once, saving and closing, the banner, attaching files, and the
// address completion, format bar and controller rules behind the widgets.
#include "TestMain.h"
#include "model/ModelTestSupport.h"

#include "jmap/ScriptedJMAPServer.h"

#include "ui/compose/AddressCompletion.h"
#include "ui/compose/ComposeFormatBar.h"
#include "ui/compose/ComposePresenter.h"
#include "ui/compose/RichTextController.h"

#include <QtTest/QSignalSpy>

using namespace ostrel;
using namespace ostrel::modeltest;
using namespace std::chrono_literals;

namespace {

// A model with accounts in memory: the first is "me@example.org" (IMAP, so that attaching reads files
// without a server) with identities "me" and the alias "alias".
struct Setup {
    ModelFixture fixture;
    MailModel *model = nullptr;
    QList<std::shared_ptr<MailAccount>> accounts;

    explicit Setup(int accountCount = 1)
    {
        fixture.preferences.setUndoSendDelay(UndoSendDelay(UndoSendDelay::ten));
        model = &fixture.make();
        for (int i = 0; i < accountCount; ++i) {
            AccountCredentials credentials
                = jmapCredentials(i == 0 ? QStringLiteral("me@example.org") : QStringLiteral("other@example.net"));
            credentials.mailProtocol = MailProtocol::imap;
            credentials.imapHost = QStringLiteral("imap.example.org");
            credentials.displayName = i == 0 ? QStringLiteral("Work") : QString();
            auto backend = fixture.memoryBackend(credentials.id);
            auto account
                = std::make_shared<MailAccount>(credentials, [backend](const AccountCredentials &) { return backend; });
            account->setJmapAccountId(credentials.username);
            accounts << account;
        }
        accounts.first()->setIdentities(
            { testIdentity(QStringLiteral("me"), QStringLiteral("me@example.org"), QStringLiteral("Me")),
                testIdentity(QStringLiteral("alias"), QStringLiteral("alias@example.org")) });
        if (accountCount > 1)
            accounts.at(1)->setIdentities({ testIdentity(QStringLiteral("me"), QStringLiteral("other@example.net")) });
        model->setAccounts(accounts);
    }

    ComposeDraft draft(ComposeDraft::Kind kind = ComposeDraft::Kind::newMessage) const
    {
        ComposeDraft result;
        result.kind = kind;
        result.accountKey = accounts.first()->id();
        result.identityId = QStringLiteral("me");
        result.bodyHTML = QStringLiteral("<div><br></div>");
        return result;
    }

    std::unique_ptr<ComposePresenter> presenter(
        const ComposeDraft &draft, std::function<void()> onClose = {}, bool inPane = false)
    {
        auto made = std::make_unique<ComposePresenter>(*model, fixture.preferences, draft, std::move(onClose), inPane);
        made->appear();
        return made;
    }

    void advance(std::chrono::milliseconds by)
    {
        fixture.clock.advance(by);
        QCoreApplication::processEvents();
    }
};

const QString replyBody
    = QStringLiteral("<div>Thanks!</div><div><br></div><div>On Monday, Bob wrote:</div>"
                     "<blockquote type=\"cite\"><div>Please see the attached file.</div></blockquote>");

} // namespace

class ComposePresenterTest : public QObject {
    Q_OBJECT
private slots:
    void composingPreferences_data()
    {
        QTest::addColumn<int>("selfCopy");
        QTest::addColumn<bool>("quote");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("cc");
        QTest::addColumn<QString>("bcc");
        QTest::addColumn<QString>("expectedCc");
        QTest::addColumn<QString>("expectedBcc");
        QTest::addColumn<bool>("showsCc");
        QTest::addColumn<bool>("bodyKept");

        const int off = int(SelfCopy::off), cc = int(SelfCopy::cc), bcc = int(SelfCopy::bcc);
        const int reply = int(ComposeDraft::Kind::reply), replyAll = int(ComposeDraft::Kind::replyAll),
                  forward = int(ComposeDraft::Kind::forward), fresh = int(ComposeDraft::Kind::newMessage),
                  editing = int(ComposeDraft::Kind::editDraft);
        const QString me = QStringLiteral("me@example.org");
        QTest::newRow("nothing to apply") << off << true << reply << ""
                                          << ""
                                          << ""
                                          << "" << false << true;
        QTest::newRow("bcc into empty") << bcc << true << fresh << ""
                                        << ""
                                        << "" << me << true << true;
        QTest::newRow("bcc after another") << bcc << true << fresh << ""
                                           << "x@y.org"
                                           << ""
                                           << "x@y.org, me@example.org" << true << true;
        QTest::newRow("bcc present in other case") << bcc << true << fresh << ""
                                                   << "ME@Example.org"
                                                   << ""
                                                   << "ME@Example.org" << true << true;
        QTest::newRow("inside a longer address counts as present") << cc << true << fresh << "some.me@example.org.uk"
                                                                   << ""
                                                                   << "some.me@example.org.uk"
                                                                   << "" << true << true;
        QTest::newRow("cc") << cc << true << fresh << ""
                            << "" << me << "" << true << true;
        QTest::newRow("reply without quoting") << off << false << reply << ""
                                               << ""
                                               << ""
                                               << "" << false << false;
        QTest::newRow("reply all without quoting") << off << false << replyAll << ""
                                                   << ""
                                                   << ""
                                                   << "" << false << false;
        QTest::newRow("forward keeps its body") << off << false << forward << ""
                                                << ""
                                                << ""
                                                << "" << false << true;
        QTest::newRow("new message keeps its body") << off << false << fresh << ""
                                                    << ""
                                                    << ""
                                                    << "" << false << true;
        QTest::newRow("stored draft keeps its text") << off << false << editing << ""
                                                     << ""
                                                     << ""
                                                     << "" << false << true;
    }
    void composingPreferences()
    {
        QFETCH(int, selfCopy);
        QFETCH(bool, quote);
        QFETCH(int, kind);
        QFETCH(QString, cc);
        QFETCH(QString, bcc);
        QFETCH(QString, expectedCc);
        QFETCH(QString, expectedBcc);
        QFETCH(bool, showsCc);
        QFETCH(bool, bodyKept);
        Setup setup;
        setup.fixture.preferences.setSelfCopy(SelfCopy(SelfCopy::Value(selfCopy)));
        setup.fixture.preferences.setQuoteOriginal(quote);
        ComposeDraft draft = setup.draft(ComposeDraft::Kind(kind));
        draft.cc = cc;
        draft.bcc = bcc;
        draft.bodyHTML = replyBody;
        draft.quoteMarker = QStringLiteral("On Monday, Bob wrote:");
        auto presenter = setup.presenter(draft);
        QCOMPARE(presenter->draft()->cc, expectedCc);
        QCOMPARE(presenter->draft()->bcc, expectedBcc);
        QCOMPARE(presenter->draft()->showsCc, showsCc);
        QVERIFY(presenter->draft()->preferencesApplied);
        if (bodyKept) {
            QCOMPARE(presenter->draft()->bodyHTML, replyBody);
            QVERIFY(presenter->draft()->quoteMarker);
        } else {
            QCOMPARE(presenter->draft()->bodyHTML, QStringLiteral("<div><br></div><div><br></div>"));
            QVERIFY(!presenter->draft()->quoteMarker);
        }

        // The draft moves into a window of its own: nothing is applied twice.
        auto moved = setup.presenter(*presenter->draft());
        QCOMPARE(moved->draft(), presenter->draft());
    }

    void hasContent_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("content");
        QTest::newRow("untouched") << "" << false;
        QTest::newRow("white space only") << "spaces" << false;
        QTest::newRow("subject one letter") << "subject" << true;
        QTest::newRow("recipient") << "to" << true;
        QTest::newRow("text typed") << "text" << true;
        QTest::newRow("text in the quote only") << "quote" << false;
        QTest::newRow("one attachment swapped for another") << "swap" << false;
        QTest::newRow("attachment added") << "attach" << true;
    }
    void hasContent()
    {
        QFETCH(QString, change);
        QFETCH(bool, content);
        Setup setup;
        ComposeDraft draft = setup.draft(ComposeDraft::Kind::reply);
        draft.subject = QStringLiteral("Re: Plans");
        draft.bodyHTML = QStringLiteral("<div>Hello</div>") + replyBody;
        draft.quoteMarker = QStringLiteral("On Monday, Bob wrote:");
        ComposeAttachment file;
        file.id = QUuid::createUuid();
        file.name = QStringLiteral("a.txt");
        file.localURL = QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"));
        draft.attachments = { file };
        auto presenter = setup.presenter(draft);
        ComposeDraft edited = *presenter->draft();
        if (change == QLatin1String("spaces"))
            edited.bodyHTML.replace(
                QStringLiteral("<div>Hello</div>"), QStringLiteral("<div>  Hello </div><div><br></div>"));
        else if (change == QLatin1String("subject"))
            edited.subject += QLatin1Char('s');
        else if (change == QLatin1String("to"))
            edited.to = QStringLiteral("bob@example.org");
        else if (change == QLatin1String("text"))
            edited.bodyHTML.prepend(QStringLiteral("<div>More</div>"));
        else if (change == QLatin1String("quote"))
            edited.bodyHTML.replace(QStringLiteral("attached file"), QStringLiteral("attached files"));
        else if (change == QLatin1String("swap"))
            edited.attachments.first().id = QUuid::createUuid();
        else if (change == QLatin1String("attach"))
            edited.attachments.append(file);
        QCOMPARE(presenter->hasContent(edited), content);
    }

    void missingAttachmentCheck_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<bool>("attached");
        QTest::addColumn<bool>("warns");
        const int fresh = int(ComposeDraft::Kind::newMessage), reply = int(ComposeDraft::Kind::reply);
        QTest::newRow("Attached") << fresh << "<div>Attached is the plan</div>"
                                  << "" << false << true;
        QTest::newRow("ATTACHMENT") << fresh << "<div>see ATTACHMENT</div>"
                                    << "" << false << true;
        QTest::newRow("attachments.") << fresh << "<div>see the attachments.</div>"
                                      << "" << false << true;
        QTest::newRow("attachable") << fresh << "<div>attachable</div>"
                                    << "" << false << false;
        QTest::newRow("reattach") << fresh << "<div>please reattach</div>"
                                  << "" << false << false;
        QTest::newRow("something attached") << fresh << "<div>attached</div>"
                                            << "" << true << false;
        QTest::newRow("subject of a new message") << fresh << "<div>hi</div>"
                                                  << "attachment" << false << true;
        QTest::newRow("subject of a reply") << reply << "<div>hi</div>"
                                            << "attachment" << false << false;
        QTest::newRow("only in the quote") << reply << "<div>hi</div>"
                                           << "" << false << false;
        QTest::newRow("only in a > line") << fresh << "<div>&gt; the attachment</div>"
                                          << "" << false << false;
    }
    void missingAttachmentCheck()
    {
        QFETCH(int, kind);
        QFETCH(QString, body);
        QFETCH(QString, subject);
        QFETCH(bool, attached);
        QFETCH(bool, warns);
        Setup setup;
        ComposeDraft draft = setup.draft(ComposeDraft::Kind(kind));
        draft.to = QStringLiteral("bob@example.org");
        draft.subject = subject;
        draft.bodyHTML = body + (kind == int(ComposeDraft::Kind::reply) ? replyBody : QString());
        if (kind == int(ComposeDraft::Kind::reply))
            draft.quoteMarker = QStringLiteral("On Monday, Bob wrote:");
        if (attached) {
            ComposeAttachment file;
            file.id = QUuid::createUuid();
            file.localURL = QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"));
            draft.attachments = { file };
        }
        auto presenter = setup.presenter(draft);
        run(presenter->attemptSend());
        QCOMPARE(presenter->showingAttachmentWarning(), warns);
        QCOMPARE(presenter->hasSent(), !warns);
        QCOMPARE(setup.model->pendingSend().has_value(), !warns);
        if (warns) {
            // "Send Anyway" sends without asking again.
            presenter->sendAnyway();
            QVERIFY(presenter->hasSent());
            QVERIFY(setup.model->pendingSend());
        }

        // With the warning off, the words alone never hold a message back.
        Setup quiet;
        quiet.fixture.preferences.setWarnAboutMissingAttachments(false);
        ComposeDraft again = draft;
        again.accountKey = quiet.accounts.first()->id();
        auto other = quiet.presenter(again);
        run(other->attemptSend());
        QVERIFY(!other->showingAttachmentWarning());
        QVERIFY(other->hasSent());
    }

    void attachFileInsteadSendsNothing()
    {
        Setup setup;
        ComposeDraft draft = setup.draft();
        draft.to = QStringLiteral("bob@example.org");
        draft.bodyHTML = QStringLiteral("<div>attached</div>");
        auto presenter = setup.presenter(draft);
        QSignalSpy picker(presenter.get(), &ComposePresenter::attachRequested);
        run(presenter->attemptSend());
        presenter->attachInstead();
        QCOMPARE(picker.size(), 1);
        QVERIFY(!presenter->hasSent());
        QVERIFY(!setup.model->pendingSend());
    }

    void aDraftIsSentOnce()
    {
        Setup setup;
        ComposeDraft draft = setup.draft();
        draft.to = QStringLiteral("bob@example.org");
        draft.subject = QStringLiteral("Once");
        auto presenter = setup.presenter(draft);
        QSignalSpy held(setup.model, &MailModel::changed);
        // Two clicks in a row: the second finds the first under way, and later the draft handed over.
        auto first = presenter->attemptSend();
        auto second = presenter->attemptSend();
        run(std::move(first));
        run(std::move(second));
        run(presenter->attemptSend());
        presenter->sendAnyway();
        int pending = 0;
        for (const QList<QVariant> &change : held)
            if (change.first().value<MailModel::Property>() == MailModel::Property::pendingSend)
                ++pending;
        QCOMPARE(pending, 1);
        QCOMPARE(setup.model->pendingSend()->subject, QStringLiteral("Once"));
        QVERIFY(!presenter->canSend());
        QVERIFY(presenter->windowHandle().isResolved);
        QCOMPARE(presenter->windowHandle().closeRequests, 1);
    }

    void sendingFromThePaneEndsTheInlineDraft()
    {
        Setup setup;
        ComposeDraft draft = setup.draft();
        draft.to = QStringLiteral("bob@example.org");
        setup.model->setInlineCompose(draft);
        std::unique_ptr<ComposePresenter> presenter;
        presenter = setup.presenter(
            draft, [&] { setup.model->setInlineCompose(std::nullopt); }, true);
        run(presenter->attemptSend());
        QVERIFY(presenter->hasSent());
        QVERIFY(!setup.model->inlineCompose());
        // The main window stays open: nothing asked it to close.
        QCOMPARE(presenter->windowHandle().closeRequests, 0);
        QVERIFY(setup.model->pendingSend());
    }

    void closeGuardPaths()
    {
        Setup setup;
        // Unchanged since shown: closes without asking or saving.
        auto untouched = setup.presenter(setup.draft());
        QVERIFY(untouched->shouldClose());
        QVERIFY(!untouched->showingCloseConfirmation());

        // With content: the prompt, and the window stays.
        auto written = setup.presenter(setup.draft());
        written->edit([](ComposeDraft &draft) { draft.subject = QStringLiteral("  Plans\t"); });
        QVERIFY(!written->shouldClose());
        QVERIFY(written->showingCloseConfirmation());
        QCOMPARE(written->closePromptMessage(), QStringLiteral("“Plans” has not been sent."));
        written->cancelClose();
        QVERIFY(!written->showingCloseConfirmation());
        QVERIFY(!written->windowHandle().isResolved);
        QCOMPARE(written->windowHandle().closeRequests, 0);
        written->discardAndClose();
        QVERIFY(written->windowHandle().isResolved);
        QCOMPARE(written->windowHandle().closeRequests, 1);
        QVERIFY(!setup.model->pendingCompose());

        // An empty subject is named "New Message".
        auto unnamed = setup.presenter(setup.draft());
        unnamed->edit([](ComposeDraft &draft) { draft.to = QStringLiteral("bob@example.org"); });
        QCOMPARE(unnamed->closePromptMessage(), QStringLiteral("“New Message” has not been sent."));
    }

    // "Save" in the prompt on an account that cannot keep drafts on its server: the window comes back
    // with the draft as it was, says why, and the next close asks again. A draft handed back by the
    // model (a send that failed) is unsaved from the start.
    void savingFromThePromptThatFailsKeepsTheDraft()
    {
        Setup setup;
        auto presenter = setup.presenter(setup.draft());
        presenter->edit([](ComposeDraft &draft) { draft.subject = QStringLiteral("Keep me"); });
        QVERIFY(!presenter->shouldClose());
        const ComposeDraft draft = *presenter->draft();
        run(presenter->saveAndClose());
        QCOMPARE(presenter->windowHandle().closeRequests, 0);
        QVERIFY(!presenter->windowHandle().isResolved);
        QCOMPARE(presenter->draft(), std::optional(draft));
        QVERIFY2(
            presenter->returnFailure().value_or(QString()).startsWith(QStringLiteral("Could not save the draft: ")),
            qPrintable(presenter->returnFailure().value_or(QStringLiteral("no failure"))));
        QVERIFY(!setup.model->pendingCompose());
        QVERIFY(!setup.model->errorMessage());
        presenter->dismissReturnFailure();
        QVERIFY(!presenter->returnFailure());
        QVERIFY(!presenter->shouldClose());
        QVERIFY(presenter->showingCloseConfirmation());

        // A draft handed back after a failed send says why over the view that shows it first, and only
        // there: not as the main window's error, and not again in a later view of the same draft.
        ComposeDraft failed = setup.draft();
        failed.subject = QStringLiteral("Bounced");
        setup.model->handBackDraft(failed, QStringLiteral("Could not send: refused"));
        QVERIFY(!setup.model->errorMessage());
        QCOMPARE(setup.model->takePendingCompose(), std::optional(failed));
        auto reopened = setup.presenter(failed);
        QCOMPARE(reopened->returnFailure(), std::optional(QStringLiteral("Could not send: refused")));
        QVERIFY(!setup.presenter(failed)->returnFailure());
        reopened->dismissReturnFailure();
        QVERIFY(!reopened->shouldClose());
        QVERIFY(reopened->showingCloseConfirmation());
        QVERIFY(setup.presenter(setup.draft())->shouldClose());
    }

    void saveDraftFailureShowsTheBannerAndKeepsTheWindow()
    {
        Setup setup;
        auto presenter = setup.presenter(setup.draft());
        presenter->edit([](ComposeDraft &draft) { draft.subject = QStringLiteral("Draft"); });
        run(presenter->saveToDrafts());
        QVERIFY(presenter->failure());
        QVERIFY(!presenter->windowHandle().isResolved);
        QCOMPARE(presenter->windowHandle().closeRequests, 0);
        QCOMPARE(presenter->draft()->subject, QStringLiteral("Draft"));
        QVERIFY(!presenter->shouldClose()); // asked again at the next close
    }

    void bannerStaysSixSecondsFromItsLatestSentence()
    {
        Setup setup;
        auto presenter = setup.presenter(setup.draft());
        presenter->show(QStringLiteral("First"));
        setup.advance(4s);
        QCOMPARE(presenter->failure(), std::optional(QStringLiteral("First")));
        presenter->show(QStringLiteral("Second"));
        setup.advance(3s); // the first one's six seconds are over
        QCOMPARE(presenter->failure(), std::optional(QStringLiteral("Second")));
        setup.advance(3s);
        QCOMPARE(presenter->failure(), std::nullopt);
        presenter->show(QStringLiteral("Third"));
        presenter->dismissFailure();
        QCOMPARE(presenter->failure(), std::nullopt);
    }

    void closeAndOpenInWindowFromThePane()
    {
        Setup setup;
        ComposeDraft draft = setup.draft();
        draft.subject = QStringLiteral("Moving");
        setup.model->setInlineCompose(draft);
        std::optional<ComposeDraft> opened;
        auto presenter = setup.presenter(
            draft, [&] { setup.model->setInlineCompose(std::nullopt); }, true);
        presenter->setOpenWindow([&](const ComposeDraft &moved) { opened = moved; });
        presenter->edit([](ComposeDraft &draft) { draft.to = QStringLiteral("bob@example.org"); });
        run(presenter->openInWindow());
        QVERIFY(!setup.model->inlineCompose());
        QVERIFY(opened);
        QCOMPARE(opened->to, QStringLiteral("bob@example.org"));
        QVERIFY(opened->preferencesApplied);

        // "Close" never asks, whatever the draft holds.
        setup.model->setInlineCompose(draft);
        auto closing = setup.presenter(
            draft, [&] { setup.model->setInlineCompose(std::nullopt); }, true);
        closing->edit([](ComposeDraft &draft) { draft.subject = QStringLiteral("Changed"); });
        closing->closeInline();
        QVERIFY(!setup.model->inlineCompose());
        QVERIFY(!closing->showingCloseConfirmation());
    }

    void attachingFilesOneAfterAnother()
    {
        Setup setup;
        QTemporaryDir folder;
        auto write = [&](const QString &name, const QByteArray &bytes) {
            QFile file(folder.filePath(name));
            if (file.open(QIODevice::WriteOnly))
                file.write(bytes);
            return QUrl::fromLocalFile(file.fileName());
        };
        const QUrl first = write(QStringLiteral("first.txt"), "one");
        const QUrl missing = QUrl::fromLocalFile(folder.filePath(QStringLiteral("gone.pdf")));
        const QUrl third = write(QStringLiteral("third"), "three!");
        auto presenter = setup.presenter(setup.draft());
        QSignalSpy attaching(presenter.get(), &ComposePresenter::changed);
        run(presenter->attach({ first, missing, third }));
        const QList<ComposeAttachment> attached = presenter->draft()->attachments;
        QCOMPARE(attached.size(), 2);
        QCOMPARE(attached.at(0).name, QStringLiteral("first.txt"));
        QCOMPARE(attached.at(1).name, QStringLiteral("third"));
        QCOMPARE(attached.at(1).type, QStringLiteral("application/octet-stream"));
        QCOMPARE(attached.at(1).size, 6);
        QVERIFY(presenter->failure() && presenter->failure()->contains(QStringLiteral("gone.pdf")));
        QVERIFY(presenter->canAttach());
        // An IMAP account keeps files local: every chip shows the waiting icon.
        QCOMPARE(ComposePresenter::attachmentSymbol(attached.at(0)), QStringLiteral("arrow.up.circle"));

        // The same file twice gives two chips; removing one leaves the other.
        run(presenter->attach({ first }));
        QCOMPARE(presenter->draft()->attachments.size(), 3);
        presenter->removeAttachment(attached.at(0).id);
        QCOMPARE(presenter->draft()->attachments.size(), 2);
        QCOMPARE(presenter->draft()->attachments.last().name, QStringLiteral("first.txt"));
    }

    // While a file is still going up to the server, Send waits and says why: a message sent then
    // would leave without the file, and the upload's result would have no draft to go to.
    void sendWaitsForFilesBeingAttached()
    {
        test::ScriptedJMAPServer server;
        server.other = [](const test::ScriptedRequest &request) {
            if (!request.target.startsWith("/upload/"))
                return test::ScriptedReply::json("{}", 404);
            return test::ScriptedReply::json(R"({"accountId":"A1","blobId":"B1","type":"text/plain","size":3})");
        };
        Setup setup;
        auto account = std::make_shared<MailAccount>(
            jmapCredentials(QStringLiteral("me@example.org"), QStringLiteral("pw"), server.serverURL()));
        run(account->backend()->openSession());
        account->setJmapAccountId(QStringLiteral("A1"));
        account->setIdentities({ testIdentity(QStringLiteral("me"), QStringLiteral("me@example.org")) });
        setup.model->setAccounts({ account });
        ComposeDraft draft = setup.draft();
        draft.accountKey = account->id();
        draft.to = QStringLiteral("bob@example.org");
        draft.subject = QStringLiteral("Report");
        auto presenter = setup.presenter(draft);
        QVERIFY(presenter->canSend());

        QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("report.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("one");
        file.close();
        QCoro::Task<> attaching = presenter->attach({ QUrl::fromLocalFile(file.fileName()) });
        QVERIFY(!presenter->canSend());
        QCOMPARE(presenter->sendHelp(), ComposePresenter::waitingForAttachments);
        run(presenter->attemptSend()); // the keyboard or a menu may still ask
        QVERIFY(!presenter->hasSent());
        QCOMPARE(presenter->failure(), std::optional(ComposePresenter::waitingForAttachments));
        presenter->send(*presenter->draft()); // "Send Anyway" of the attachment alert
        QVERIFY(!presenter->hasSent());

        run(std::move(attaching));
        QVERIFY(presenter->canSend());
        QCOMPARE(presenter->sendHelp(), QStringLiteral("Send this message"));
        QCOMPARE(presenter->draft()->attachments.size(), 1);
        QCOMPARE(presenter->draft()->attachments.first().blobId, std::optional(QStringLiteral("B1")));
        run(presenter->attemptSend());
        QVERIFY(presenter->hasSent());
        QCOMPARE(setup.model->pendingSend()->subject, QStringLiteral("Report"));
    }

    void attachmentSymbols_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("png") << "image/png"
                             << "photo";
        QTest::newRow("pdf") << "application/pdf"
                             << "doc.richtext";
        QTest::newRow("text") << "text/plain"
                              << "doc.text";
        QTest::newRow("zip") << "application/zip"
                             << "doc.zipper";
        QTest::newRow("unknown") << "application/octet-stream"
                                 << "paperclip";
        QTest::newRow("case matters") << "Image/PNG"
                                      << "paperclip";
    }
    void attachmentSymbols()
    {
        QFETCH(QString, type);
        QFETCH(QString, symbol);
        ComposeAttachment attachment;
        attachment.type = type;
        attachment.blobId = QStringLiteral("B1");
        QCOMPARE(ComposePresenter::attachmentSymbol(attachment), symbol);
    }

    void signatureSwap_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        const QString sa = QStringLiteral("<div>-- A</div>"), sb = QStringLiteral("<div>-- B</div>");
        const QString gap = QStringLiteral("<div><br></div>");
        QTest::newRow("A to B") << "a"
                                << "b"
                                << "<div>Hi</div>" + gap + sa << "<div>Hi</div>" + gap + sb;
        QTest::newRow("A deleted from the body")
            << "a"
            << "b" << QStringLiteral("<div>Hi</div>") << QStringLiteral("<div>Hi</div>");
        QTest::newRow("from none only adds") << "none"
                                             << "b"
                                             << "<div>Hi</div>"
                                             << "<div>Hi</div>" + gap + sb;
        QTest::newRow("to none only removes") << "a"
                                              << "none"
                                              << "<div>Hi</div>" + gap + sa << "<div>Hi</div>";
        QTest::newRow("white space counts as none") << "blank"
                                                    << "b"
                                                    << "<div>Hi</div>"
                                                    << "<div>Hi</div>" + gap + sb;
        QTest::newRow("above the quote") << "a"
                                         << "b"
                                         << "<div>Hi</div>" + gap + sa + "<div>On Monday, Bob wrote:</div>"
                                         << "<div>Hi</div>" + gap + sb + "<div>On Monday, Bob wrote:</div>";
    }
    void signatureSwap()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, body);
        QFETCH(QString, expected);
        Setup setup;
        const QUuid account = setup.accounts.first()->id();
        setup.accounts.first()->setIdentities({ testIdentity(QStringLiteral("a"), QStringLiteral("me@example.org")),
            testIdentity(QStringLiteral("b"), QStringLiteral("b@example.org")),
            testIdentity(QStringLiteral("none"), QStringLiteral("none@example.org")),
            testIdentity(QStringLiteral("blank"), QStringLiteral("blank@example.org")) });
        setup.fixture.preferences.setSignatures(
            { { QStringLiteral("a"), Signature { QStringLiteral("<div>-- A</div>") } },
                { QStringLiteral("b"), Signature { QStringLiteral("<div>-- B</div>") } },
                { QStringLiteral("blank"), Signature { QStringLiteral(" \n ") } } });
        ComposeDraft draft = setup.draft(ComposeDraft::Kind::reply);
        draft.identityId = from;
        draft.bodyHTML = body;
        draft.quoteMarker = QStringLiteral("On Monday, Bob wrote:");
        auto presenter = setup.presenter(draft);
        presenter->chooseIdentity(account, to);
        QCOMPARE(presenter->draft()->bodyHTML, expected);
        QCOMPARE(presenter->draft()->identityId, std::optional(to));
        QCOMPARE(presenter->draft()->accountKey, std::optional(account));
    }

    void identityMenu()
    {
        Setup one;
        auto single = one.presenter(one.draft());
        QCOMPARE(single->offeredIdentities().size(), 2);
        QVERIFY(single->showsIdentityMenu());
        QCOMPARE(single->label(single->offeredIdentities().at(0)), QStringLiteral("Me \u2013 me@example.org"));
        QCOMPARE(single->label(single->offeredIdentities().at(1)), QStringLiteral("alias@example.org"));
        QCOMPARE(single->selectedIdentity(), std::optional<qsizetype>(0));

        // Aliases hidden: the one identity left is shown as text, not as a menu.
        one.fixture.preferences.setShowAliases(false);
        QCOMPARE(single->offeredIdentities().size(), 1);
        QVERIFY(!single->showsIdentityMenu());
        QCOMPARE(single->identityText(), QStringLiteral("Me \u2013 me@example.org"));
        // ... unless the draft is on the alias, which stays offered.
        single->chooseIdentity(one.accounts.first()->id(), QStringLiteral("alias"));
        QCOMPARE(single->offeredIdentities().size(), 2);

        // Two accounts: labels name the account; the same identity id in both stays apart.
        Setup two(2);
        auto presenter = two.presenter(two.draft());
        const QList<ComposePresenter::IdentityChoice> offered = presenter->offeredIdentities();
        QCOMPARE(offered.size(), 3);
        QCOMPARE(presenter->label(offered.at(0)), QStringLiteral("Me \u2013 me@example.org  (Work)"));
        QCOMPARE(presenter->label(offered.at(2)), QStringLiteral("other@example.net  (other@example.net)"));
        presenter->chooseIdentity(two.accounts.at(1)->id(), QStringLiteral("me"));
        QCOMPARE(presenter->draft()->accountKey, std::optional(two.accounts.at(1)->id()));
        QCOMPARE(presenter->selectedIdentity(), std::optional<qsizetype>(2));
        QCOMPARE(two.model->account(*presenter->draft())->id(), two.accounts.at(1)->id());

        // No identity: the selection matches nothing.
        ComposeDraft none = two.draft();
        none.identityId.reset();
        none.accountKey.reset();
        ComposePresenter unset(*two.model, two.fixture.preferences, none);
        QCOMPARE(unset.selectedIdentity(), std::nullopt);
    }

    void identitiesArrivingLaterSettleTheDraft()
    {
        Setup setup;
        setup.fixture.preferences.setSignatures(
            { { QStringLiteral("late"), Signature { QStringLiteral("<div>sig</div>") } } });
        const auto account = setup.accounts.first();
        account->setIdentities({});
        ComposeDraft draft = setup.draft();
        draft.identityId.reset();
        draft.accountKey.reset();
        auto presenter = setup.presenter(draft);
        QVERIFY(!presenter->draft()->identityId);
        QCOMPARE(presenter->identityText(), QString()); // no account yet, no identity
        account->setIdentities({ testIdentity(QStringLiteral("other"), QStringLiteral("x@example.org")),
            testIdentity(QStringLiteral("late"), QStringLiteral("ME@example.org"), QStringLiteral("Me")) });
        QCOMPARE(presenter->draft()->identityId, std::optional(QStringLiteral("late")));
        QCOMPARE(presenter->draft()->accountKey, std::optional(account->id()));
        QVERIFY(presenter->draft()->bodyHTML.endsWith(QStringLiteral("<div><br></div><div>sig</div>")));
        // The signature arrived after the pristine copy: it counts as content.
        QVERIFY(presenter->hasContent(*presenter->draft()));
    }

    void titleAndFocus()
    {
        Setup setup;
        ComposeDraft draft = setup.draft();
        draft.subject = QStringLiteral(" \t ");
        auto empty = setup.presenter(draft);
        QCOMPARE(empty->title(), QStringLiteral("New Message"));
        QCOMPARE(empty->focus(), std::optional(ComposePresenter::Field::to));
        draft.to = QStringLiteral("bob@example.org");
        draft.subject = QStringLiteral(" Lunch ");
        auto reply = setup.presenter(draft);
        QCOMPARE(reply->title(), QStringLiteral("Lunch"));
        QCOMPARE(reply->focus(), std::nullopt);
        reply->showCcAndBcc();
        QVERIFY(reply->draft()->showsCc);
        QCOMPARE(reply->focus(), std::optional(ComposePresenter::Field::cc));
    }

    // --- Address completion ---------------------------------------------------------------------------

    void typedAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("typed");
        QTest::newRow("whole text") << " bo\t"
                                    << "bo";
        QTest::newRow("after a comma") << "a@x.org, b@y.org; bo"
                                       << "bo";
        QTest::newRow("caret plays no part") << "bo, carol@x.org"
                                             << "carol@x.org";
        QTest::newRow("line breaks stay") << "a@x.org,\nbo"
                                          << "\nbo";
    }
    void typedAddress()
    {
        QFETCH(QString, text);
        QFETCH(QString, typed);
        QCOMPARE(AddressCompletion::typedAddress(text), typed);
    }

    void completedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("keeps what came before") << "a@x.org, b@y.org; bo"
                                                << "Bob Smith"
                                                << "a@x.org, b@y.org; \"Bob Smith\" <bob@example.org>, ";
        QTest::newRow("no separator") << "bo"
                                      << "Bob"
                                      << "\"Bob\" <bob@example.org>, ";
        QTest::newRow("no name") << "bo"
                                 << ""
                                 << "bob@example.org, ";
        QTest::newRow("quote in the name") << "bo"
                                           << "Bob \"the Builder\""
                                           << "\"Bob \\\"the Builder\\\"\" <bob@example.org>, ";
        QTest::newRow("backslash before a quote") << "bo"
                                                  << "x\\\", evil@attacker.org, \"y"
                                                  << "\"x\\\\\\\", evil@attacker.org, \\\"y\" <bob@example.org>, ";
    }
    void completedText()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        EmailAddress address;
        address.email = QStringLiteral("bob@example.org");
        if (!name.isEmpty())
            address.name = name;
        const QString completed = AddressCompletion::completed(text, address);
        QCOMPARE(completed, expected);
        // Whatever the name holds, it adds exactly one recipient: the chosen address.
        const QList<EmailAddress> parsed = ComposeDraft::parseAddresses(completed);
        QCOMPARE(parsed.last().email, QStringLiteral("bob@example.org"));
        QCOMPARE(
            parsed.size(), ComposeDraft::parseAddresses(text.left(text.lastIndexOf(QLatin1Char(';')) + 1)).size() + 1);
        if (!name.isEmpty())
            QCOMPARE(parsed.last().name, std::optional(name));
    }

    void completionKeys()
    {
        Setup setup;
        QList<EmailAddress> book;
        for (int i = 0; i < 10; ++i) {
            EmailAddress address;
            address.email = QStringLiteral("bob%1@example.org").arg(i);
            address.name = QStringLiteral("Bob %1").arg(i);
            book << address;
        }
        setup.model->setAddressBook(book);
        AddressCompletion completion(*setup.model, setup.fixture.preferences);
        completion.setFocused(true);
        completion.setText(QStringLiteral("b"));
        QVERIFY(completion.suggestions().isEmpty()); // one character asks for nothing
        QVERIFY(!completion.move(1));
        QVERIFY(!completion.accept());
        QVERIFY(!completion.escape());
        completion.setText(QStringLiteral("bo"));
        QCOMPARE(completion.suggestions().size(), AddressCompletion::limit);
        QCOMPARE(completion.highlighted(), 0);
        QVERIFY(completion.move(-1));
        QCOMPARE(completion.highlighted(), 0);
        for (int i = 0; i < 12; ++i)
            QVERIFY(completion.move(1));
        QCOMPARE(completion.highlighted(), AddressCompletion::limit - 1);
        completion.setText(QStringLiteral("bob1"));
        QCOMPARE(completion.highlighted(), 0);
        completion.hover(0);
        QSignalSpy completed(&completion, &AddressCompletion::textCompleted);
        QVERIFY(completion.accept());
        QCOMPARE(completed.size(), 1);
        QCOMPARE(completion.text(), QStringLiteral("\"Bob 1\" <bob1@example.org>, "));
        QVERIFY(completion.suggestions().isEmpty());
        // A written-out address is not completed again.
        completion.setText(QStringLiteral("\"Bob 1\" <bob1@exa"));
        QVERIFY(completion.suggestions().isEmpty());
        completion.setText(QStringLiteral("bob2"));
        QVERIFY(completion.escape());
        QVERIFY(completion.suggestions().isEmpty());
        completion.setText(QStringLiteral("bob3"));
        completion.setFocused(false);
        QVERIFY(completion.suggestions().isEmpty());
        // Completion switched off: no list, keys pass.
        setup.fixture.preferences.setCompletesAddresses(false);
        completion.setFocused(true);
        completion.setText(QStringLiteral("bob4"));
        QVERIFY(completion.suggestions().isEmpty());
        QVERIFY(!completion.accept());
    }

    // --- Format bar and controller --------------------------------------------------------------------

    void fontFamilies()
    {
        const QStringList none { QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"), QStringLiteral("abc") };
        QCOMPARE(ComposeFormatBar::fontFamilies(none),
            (QStringList { QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans"), QStringLiteral("abc") }));
        const QStringList withMenlo { QStringLiteral("Zed"), QStringLiteral("Menlo"), QStringLiteral("Arial") };
        QCOMPARE(ComposeFormatBar::fontFamilies(withMenlo),
            (QStringList { QStringLiteral("Arial"), QStringLiteral("Menlo"), QStringLiteral("Zed") }));
    }

    void nearestSize_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<int>("shown");
        QTest::newRow("15 ties down") << 15.0 << 14;
        QTest::newRow("17 ties down") << 17.0 << 16;
        QTest::newRow("14") << 14.0 << 14;
        QTest::newRow("above") << 100.0 << 72;
        QTest::newRow("below") << 2.0 << 9;
        QTest::newRow("13.6") << 13.6 << 14;
    }
    void nearestSize()
    {
        QFETCH(double, size);
        QFETCH(int, shown);
        QCOMPARE(ComposeFormatBar::nearestSize(size), shown);
    }

    void linkPrompt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("linked"); // empty: nothing linked
        QTest::newRow("spaces only") << "   \t" << false << "";
        QTest::newRow("host name") << "  example.org/a " << true << "https://example.org/a";
        QTest::newRow("scheme kept") << "ftp://files.example.org" << true << "ftp://files.example.org";
        QTest::newRow("mailto gets https") << "mailto:bob@example.org" << true << "https://mailto:bob@example.org";
        QTest::newRow("not a URL") << "exa mple.org" << true << "";
    }
    void linkPrompt()
    {
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QFETCH(QString, linked);
        QCOMPARE(ComposeFormatBar::canAddLink(text), enabled);
        const std::optional<QUrl> url = ComposeFormatBar::linkURL(text);
        QCOMPARE(url ? url->toString() : QString(), linked);
    }

    void execCalls_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("hasValue");
        QTest::addColumn<QString>("call");
        QTest::newRow("no value") << "bold"
                                  << "" << false << "window.ostrel.exec('bold', undefined)";
        QTest::newRow("quote and backslash")
            << "insertText"
            << "It's a \\ test" << true << "window.ostrel.exec('insertText', 'It\\'s a \\\\ test')";
        QTest::newRow("line feed") << "insertText"
                                   << "a\nb" << true << "window.ostrel.exec('insertText', 'a\\nb')";
    }
    void execCalls()
    {
        QFETCH(QString, command);
        QFETCH(QString, value);
        QFETCH(bool, hasValue);
        QFETCH(QString, call);
        QCOMPARE(RichTextController::execCall(command, hasValue ? std::optional(value) : std::nullopt), call);
    }

    void controllerRules()
    {
        QCOMPARE(RichTextController::fontSizeCall(13.5), QStringLiteral("window.ostrel.setFontSize(14)"));
        QCOMPARE(RichTextController::fontSizeCall(12.5), QStringLiteral("window.ostrel.setFontSize(13)"));
        QCOMPARE(RichTextController::hex(QColor(255, 0, 0)), QStringLiteral("#FF0000"));
        QCOMPARE(RichTextController::hex(QColor()), QStringLiteral("#000000"));
        QCOMPARE(RichTextController::hex(QColor::fromRgbF(0.5, 0.25, 1)), QStringLiteral("#8040FF"));

        RichTextController controller;
        QSignalSpy changes(&controller, &RichTextController::changed);
        controller.apply({ { QStringLiteral("bold"), true }, { QStringLiteral("italic"), true },
            { QStringLiteral("family"), QStringLiteral("Georgia") }, { QStringLiteral("size"), 13.5 },
            { QStringLiteral("alignment"), QStringLiteral("right") } });
        QVERIFY(controller.isBold() && controller.isItalic());
        QCOMPARE(controller.fontFamily(), QStringLiteral("Georgia"));
        QCOMPARE(controller.fontSize(), 13.5);
        QCOMPARE(controller.alignment(), RichTextController::TextAlignmentChoice::right);
        // Missing styles are off; size 0, an empty family and an unknown alignment leave what was known.
        controller.apply({ { QStringLiteral("italic"), QStringLiteral("yes") }, { QStringLiteral("family"), QString() },
            { QStringLiteral("size"), 0 }, { QStringLiteral("alignment"), QStringLiteral("middle") } });
        QVERIFY(!controller.isBold() && !controller.isItalic());
        QCOMPARE(controller.fontFamily(), QStringLiteral("Georgia"));
        QCOMPARE(controller.fontSize(), 13.5);
        QCOMPARE(controller.alignment(), RichTextController::TextAlignmentChoice::right);
        // An equal report is silent; the alignment and colour chosen show at once, without a page.
        const qsizetype before = changes.size();
        controller.apply({ { QStringLiteral("size"), 13.5 } });
        QCOMPARE(changes.size(), before);
        controller.setAlignment(RichTextController::TextAlignmentChoice::center);
        QCOMPARE(controller.alignment(), RichTextController::TextAlignmentChoice::center);
        // Until a colour is chosen the text colour is the palette's of the moment (light text once the
        // desktop turns dark, not the black of when the view was made); a chosen one stays.
        const QPalette light = QGuiApplication::palette();
        QPalette dark = light;
        dark.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xea));
        QGuiApplication::setPalette(dark);
        QCOMPARE(controller.textColor(), QColor(0xe8, 0xe8, 0xea));
        controller.setTextColor(Qt::blue);
        QCOMPARE(controller.textColor(), QColor(Qt::blue));
        QGuiApplication::setPalette(light);
        QCOMPARE(controller.textColor(), QColor(Qt::blue));
        controller.toggleBold(); // no page: dropped, the look follows reports only
        QVERIFY(!controller.isBold());
        QCOMPARE(run(controller.currentHTML()), std::nullopt);
    }
};

OSTREL_TEST_MAIN(ComposePresenterTest)
#include "tst_composepresenter.moc"
