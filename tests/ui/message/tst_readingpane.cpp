// The reading pane, the message window and the source window on screen, in the real web engine: what
// a hostile message can load and do, the remote-content banner, and screenshots of each window.
#include "MessageViewFixture.h"
#include "Screenshots.h"
#include "ScriptedHTTPServer.h"
#include "SymbolPixels.h"
#include "WebPageChecks.h"
#include "WebTestMain.h"

#include "ui/message/AddressChip.h"
#include "ui/message/AttachmentPreviewPanel.h"
#include "ui/message/AttachmentStrip.h"
#include "ui/message/AttachmentStripPresenter.h"
#include "ui/message/MessageDetailView.h"
#include "ui/message/MessageHeader.h"
#include "ui/message/MessageSourceWindow.h"
#include "ui/message/MessageWindow.h"
#include "ui/message/MessageWindowPresenter.h"
#include "ui/message/RawHeadersPanel.h"
#include "ui/message/RawSourcePresenter.h"
#include "ui/message/ReadingPanePresenter.h"
#include "ui/message/RemoteContentBanner.h"
#include "ui/message/SelectableText.h"
#include "ui/web/HTMLMessageView.h"
#include "ui/web/MessagePage.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Each test makes a ViewFixture, hands messages to its model with setOpenedMessage and reads the
// outcome from the widgets, from the page's own DOM, or from what the desktop record and the HTTP
// server noted. Pages, fetched parts and alerts arrive through the event loop, so checks on them
// go through waitForPage or waitUntil, while effects the model has at once are compared directly.
// The helpers supply a picture for the preview, a body shared by several tests, and a way to find
// and answer message boxes. Screenshots are taken between steps on the same widgets, so within a
// test the order of the steps decides what each one shows.
QByteArray pictureBytes()
{
    // A QImage made this way starts with undefined pixels; the gradient fill below covers the
    // whole rectangle, so none of them reach the PNG.
    QImage image(480, 300, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 480, 300);
    gradient.setColorAt(0, QColor(0x36, 0x87, 0xe6));
    gradient.setColorAt(1, QColor(0x8c, 0x6b, 0xd9));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    QFont font;
    font.setPixelSize(36);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Site plan"));
    // The painter stays in scope until the function returns, so it is ended by hand: the image is
    // saved only once nothing is painting on it.
    painter.end();
    QByteArray bytes;
    // The buffer writes straight into bytes through this pointer, so the array holds the whole PNG
    // as soon as save returns.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Looks the web view up once, then polls it until its page is shown. The view is dereferenced
// without a check, so a message must have been set before the call. False means the wait ended
// without a page, which is why callers wrap it in QVERIFY.
bool waitForPage(MessageDetailView &pane)
{
    HTMLMessageView *web = htmlView(pane);
    return waitUntil([&] { return pageShown(*web); });
}

// Has a link but no image, style sheet or script, so showing it needs nothing from the network and
// raises no question of remote content.
const QString newsletter = QStringLiteral(
    "<h2 style=\"margin-top:0\">Spring update</h2>"
    "<p>Dear Ada,</p><p>The figures for the first quarter are attached. Highlights:</p>"
    "<ul><li>Revenue up 12%</li><li>Two new offices</li><li>The <a href=\"https://example.org/plan\">site plan</a> "
    "is final</li></ul><blockquote>Looking forward to the meeting on Thursday.</blockquote><p>Best,<br>Charles</p>");

// The alert of that title on screen, if any.
QMessageBox *shownAlert(const QString &title)
{
    // A box that was closed but not yet deleted is still among the top-level widgets, so
    // visibility is checked along with type and title.
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(window); box && box->isVisible() && box->windowTitle() == title)
            return box;
    // Null lets callers use the function as a condition while they wait for an alert to come or
    // go.
    return nullptr;
}

// The box must not be null, and the text must match the button's exactly, down to the single
// ellipsis character in "Save As…". QFAIL records the failure and returns from this helper only,
// so the calling test runs on.
void press(QMessageBox *box, const QString &text)
{
    // Leaves the loop with the click itself: the click may close the box, and neither it nor its
    // buttons are touched afterwards.
    for (QAbstractButton *button : box->buttons())
        if (button->text() == text)
            return button->click();
    QFAIL(qPrintable(QStringLiteral("no button ") + text));
}

} // namespace

// Every slot builds its own ViewFixture, so messages, preferences and backend data set in one test
// do not reach the next. The palette does not belong to the fixture, and a test that makes it dark
// has to make it light again.
class TestReadingPane : public QObject {
    Q_OBJECT
private slots:
    // The body tries several roads out at once: a refresh, a remote image, a one-pixel image and a
    // script. Beside them stand two images that need no network, one in a data: address and one by
    // cid:, which prove that the page did render and that the blank remote image is no general
    // failure to draw.
    void hostileMessageLoadsNothingRemote()
    {
        ViewFixture view;
        DesktopRecord desktop;
        desktop.install();
        ScriptedHTTPServer server;
        // Whatever path is asked for gets a valid GIF, so a remote image that stays blank was not
        // requested, rather than answered badly.
        server.setHandler([](const ScriptedRequest &) {
            ScriptedReply reply;
            reply.headers = { { "Content-Type", "image/gif" } };
            reply.body = gif;
            return reply;
        });
        const QString origin = server.origin();
        // %1 is the server's origin, used three times, and %2 the GIF in base64. Both go into one
        // arg call, which fills them in a single pass, so nothing inside one value can be taken
        // for a marker of the other.
        Email email = bodyEmail(QStringLiteral("m1"),
            QStringLiteral("<meta http-equiv=\"refresh\" content=\"0;url=%1/refresh\">"
                           "<p>Hello</p><img id=\"remote\" src=\"%1/remote.gif\">"
                           "<img id=\"data\" src=\"data:image/gif;base64,%2\">"
                           "<img id=\"cid\" src=\"cid:logo@example\">"
                           "<img id=\"pixel\" src=\"%1/open.gif?id=123\" width=\"1\" height=\"1\">"
                           "<script>document.body.setAttribute('data-ran', 'yes');</script>")
                .arg(origin, QString::fromLatin1(gif.toBase64())));
        EmailBodyPart logo
            = attachmentPart(QStringLiteral("B9"), QStringLiteral("logo.gif"), QStringLiteral("image/gif"));
        // The cid is what ties the part to the body: the image's cid:logo@example names it.
        logo.cid = QStringLiteral("logo@example");
        logo.disposition = QStringLiteral("inline");
        email.attachments = QList<EmailBodyPart> { logo };
        // The bytes are put into the model's inline images under this account and the same B9 the
        // part was made with, so the cid image can show without a fetch.
        view.model->inlineImages()[view.accountId()].insert(QStringLiteral("B9"), gif);

        MessageDetailView pane(*view.model);
        pane.resize(800, 600);
        pane.show();
        QVERIFY(pane.showsPlaceholder());
        view.model->setOpenedMessage(view.item(email));
        QVERIFY(!pane.showsPlaceholder());
        QVERIFY(waitForPage(pane));
        QVERIFY(imageShows(*htmlView(pane), QStringLiteral("data")));
        QVERIFY(imageShows(*htmlView(pane), QStringLiteral("cid")));
        QVERIFY(!imageShows(*htmlView(pane), QStringLiteral("remote")));
        // A missing attribute comes back as an empty QVariant; "yes" would mean that the message's
        // script had run.
        QCOMPARE(evaluate(*htmlView(pane), QStringLiteral("document.body.getAttribute('data-ran')")), QVariant());
        // Counts requests of every kind, so the refresh and the one-pixel image are covered as
        // well. It is read after both local images have shown, when the page has had its chance to
        // ask.
        QCOMPARE(server.requests().size(), 0);
        // A refresh passed on to the desktop's browser would not reach the page or its address,
        // but it would be recorded here.
        QCOMPARE(desktop.links, QList<QUrl>());
        QCOMPARE(htmlView(pane)->url(), htmlView(pane)->messagePage().expected()); // the refresh went nowhere
        QVERIFY(pane.banner()->isVisible());
        QVERIFY(!pane.strip()); // the only part is the image the body shows

        // "Load Remote Content" loads the remote image once and hides the banner.
        QSignalSpy loaded(htmlView(pane), &QWebEngineView::loadFinished);
        // The spy is connected before the click, so a load that finishes quickly is recorded too.
        pane.banner()->loadButton()->click();
        QVERIFY(!pane.banner()->isVisible());
        // wait sees only a signal that arrives from now on. If the load finished during the click,
        // wait runs out after 15 seconds and the recorded signal still passes the check.
        QVERIFY(loaded.wait(15000) || !loaded.isEmpty());
        QVERIFY(waitUntil([&] { return imageShows(*htmlView(pane), QStringLiteral("remote")); }));
        // Each comparison adds 0 or 1. Only /remote.gif is counted, so requests for the body's
        // other addresses do not matter; a total of 2 would mean the message was loaded twice.
        int remoteAsked = 0;
        for (const ScriptedRequest &request : server.requests())
            remoteAsked += request.target == "/remote.gif";
        QCOMPARE(remoteAsked, 1);
        // Allowing remote content must not allow scripts: the body was loaded again, and the
        // attribute is still missing.
        QCOMPARE(evaluate(*htmlView(pane), QStringLiteral("document.body.getAttribute('data-ran')")), QVariant());
        QCOMPARE(desktop.links, QList<QUrl>());

        // Another message asks again; "Always Load" writes the preference.
        view.model->setOpenedMessage(view.item(bodyEmail(QStringLiteral("m2"), email.bodyValues->first().value)));
        // m2 has the same HTML as m1 and differs in its id, so the banner's return shows that the
        // permission belonged to the message and not to its content.
        QVERIFY(pane.banner()->isVisible());
        pane.banner()->alwaysLoadButton()->click();
        // Read from the preferences rather than the pane, which proves the choice was stored and
        // not just applied to the message on screen.
        QVERIFY(view.fixture.preferences.alwaysLoadRemoteContent());
        QVERIFY(!pane.banner()->isVisible());
    }

    // Setting an inline draft makes the pane ask its factory for an editor; clearing the draft
    // removes the editor and brings back the message with the permission it had been given.
    void inlineDraftTakesThePanesPlace()
    {
        ViewFixture view;
        MessageDetailView pane(*view.model);
        int made = 0;
        // A QPointer turns null when its widget is destroyed, so the test can tell an editor that
        // was deleted from one that was only hidden.
        QPointer<QWidget> editor;
        pane.setComposeFactory([&](QWidget *parent) {
            ++made;
            editor = new QLabel(QStringLiteral("editor"), parent);
            return editor.data();
        });
        view.model->setOpenedMessage(view.item(bodyEmail(QStringLiteral("m1"), QStringLiteral("<p>x</p>"))));
        // Given before the draft opens, so that the last check on this pane can show that the
        // permission survived the editor.
        pane.presenter().loadRemoteContent();
        view.model->setInlineCompose(ComposeDraft());
        QCOMPARE(pane.composeWidget(), editor.data());
        // One draft, one editor: a second call of the factory would mean a second widget for the
        // same draft.
        QCOMPARE(made, 1);
        view.model->setInlineCompose(std::nullopt);
        QVERIFY(!pane.composeWidget());
        // A widget released with deleteLater lives until its DeferredDelete event is handled.
        // Sending those events now keeps the next check from depending on a return to the event
        // loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(editor.isNull());
        QVERIFY(!pane.showsPlaceholder());
        QVERIFY(pane.presenter().allowRemoteContent());

        // A message window's pane never shows the draft.
        MessageDetailView own(*view.model, view.item(bodyEmail(QStringLiteral("m2"), QStringLiteral("<p>y</p>"))));
        // This pane was given its message in the constructor instead of following the model's
        // opened one. It gets a factory all the same, so the missing editor cannot be put down to
        // the lack of one.
        own.setComposeFactory([&](QWidget *parent) { return new QLabel(parent); });
        view.model->setInlineCompose(ComposeDraft());
        QVERIFY(!own.composeWidget());
        view.model->setInlineCompose(std::nullopt);
    }

    // The raw headers of the shown message stay as the reader left them (loaded once, scrolled,
    // selected) while a newer copy of the message replaces it (a flag from sync) and the list changes.
    void rawHeadersStayWithTheirMessage()
    {
        ViewFixture view;
        view.fixture.preferences.setShowRawHeaders(true);
        QByteArray raw;
        // Forty lines of about 155 characters make over 6,000 in all, enough for the view to
        // scroll and for positions 300 and 340, used below, to exist.
        for (int line = 0; line < 40; ++line)
            raw += "Received: from relay" + QByteArray::number(line) + ".example.org " + QByteArray(120, 'r') + "\r\n";
        // The last header already ends its line, so the line break added here makes the empty line
        // that separates headers from body.
        view.backend->raw = raw + "\r\nbody\r\n";
        const Email email = bodyEmail(QStringLiteral("m1"), QStringLiteral("<p>x</p>"));
        MessageDetailView pane(*view.model);
        pane.resize(800, 600);
        pane.show();
        view.model->setOpenedMessage(view.item(email));
        // The panel is tested before its presenter is used, since it may not exist yet; the text
        // is an optional that stays empty until the headers have loaded.
        QVERIFY(waitUntil([&] { return pane.rawHeaders() && pane.rawHeaders()->presenter().text(); }));
        RawHeadersPanel *panel = pane.rawHeaders();
        SelectableText *text = panel->text();
        QTextCursor cursor = text->textCursor();
        // The first call puts anchor and cursor at 300; the second moves the cursor alone, which
        // leaves characters 300 to 340 selected.
        cursor.setPosition(300);
        cursor.setPosition(340, QTextCursor::KeepAnchor);
        // textCursor returned a copy, so the selection takes effect only when the cursor is handed
        // back.
        text->setTextCursor(cursor);
        // Scrolled last, because setting a cursor can itself scroll the view to bring the cursor
        // into sight.
        text->verticalScrollBar()->setValue(3);

        // Same id, other keywords: the pane has to take this as the same message and update what
        // it shows.
        Email flagged = email;
        flagged.keywords = JMAPSet { { QStringLiteral("$seen"), true }, { QStringLiteral("$flagged"), true } };
        view.model->setOpenedMessage(view.item(flagged));
        view.model->setMessages({ view.item(flagged) });
        // Compares addresses: the very same panel must remain, since a new one would start without
        // the selection and the scroll position.
        QCOMPARE(pane.rawHeaders(), panel);
        QCOMPARE(text->textCursor().selectionStart(), 300);
        QCOMPARE(text->textCursor().selectionEnd(), 340);
        QCOMPARE(text->verticalScrollBar()->value(), 3);
        // Proves that the newer copy did reach the pane, so the panel did not stay merely because
        // the update was ignored.
        QVERIFY(pane.header()->findChild<QLabel *>(QStringLiteral("flagMark")));

        // Another message gets a panel of its own.
        view.model->setOpenedMessage(view.item(bodyEmail(QStringLiteral("m2"), QStringLiteral("<p>y</p>"))));
        // The old panel is only compared here and not used, since it may already have been
        // destroyed.
        QVERIFY(pane.rawHeaders() != panel);
        // The new panel is there at once, before its text has loaded, and already refers to m2.
        QCOMPARE(pane.rawHeaders()->presenter().ref()->emailId, QStringLiteral("m2"));
    }

    // Takes one pane through its states in turn: empty, HTML, details and preview, then plain text
    // with raw headers. Each step starts from what the last one left open, which is how the
    // closing of the details and the preview gets tested.
    void panesOnScreen()
    {
        ViewFixture view;
        DesktopRecord desktop;
        desktop.install();
        const QByteArray picture = pictureBytes();
        // Only P1 has bytes in the backend. The other parts appear as chips and are not opened in
        // this test.
        view.backend->parts.insert(QStringLiteral("P1"), picture);
        Email email = bodyEmail(QStringLiteral("m1"), newsletter);
        // Five recipients, two of them without a name, so the header has both forms to lay out.
        email.to = QList<EmailAddress> { address(QStringLiteral("ada@example.org"), QStringLiteral("Ada Lovelace")),
            address(QStringLiteral("grace@example.org"), QStringLiteral("Grace Hopper")),
            address(QStringLiteral("alan@example.org")),
            address(QStringLiteral("edsger@example.org"), QStringLiteral("Edsger")),
            address(QStringLiteral("barbara@example.org")) };
        email.keywords = JMAPSet { { QStringLiteral("$seen"), true }, { QStringLiteral("$flagged"), true } };
        email.attachments = QList<EmailBodyPart> {
            attachmentPart(
                QStringLiteral("P0"), QStringLiteral("Q1 figures.pdf"), QStringLiteral("application/pdf"), 284113),
            attachmentPart(
                QStringLiteral("P1"), QStringLiteral("site-plan.png"), QStringLiteral("image/png"), picture.size()),
            attachmentPart(QStringLiteral("P2"), QStringLiteral("minutes.txt"), QStringLiteral("text/plain"), 2210),
        };
        MessageDetailView pane(*view.model);
        pane.resize(820, 640);
        pane.show();
        saveWebScreenshot(&pane, QStringLiteral("message-readingpane-empty"));
        view.model->setOpenedMessage(view.item(email));
        QVERIFY(waitForPage(pane));
        QVERIFY(pane.strip());
        QCOMPARE(pane.strip()->chips().size(), 3);
        QCOMPARE(pane.header()->detailsButton()->text(), QStringLiteral("Details"));
        saveWebScreenshot(&pane, QStringLiteral("message-readingpane-html"));

        // Details open, then the picture in the preview panel.
        pane.header()->detailsButton()->click();
        QCOMPARE(pane.header()->detailsButton()->text(), QStringLiteral("Hide"));
        // Chips follow the order of the attachments, so index 1 is site-plan.png.
        pane.strip()->chips().at(1)->click();
        // Visible alone is not enough: the wait goes on until the panel also says that an image is
        // what it shows.
        QVERIFY(
            waitUntil([&] { return pane.previewPanel()->isVisible() && pane.previewPanel()->showing() == u"image"; }));
        // The body keeps a dozen lines, or half of what it shares with the preview when that is less;
        // the preview keeps the rest up to its stored height.
        QVERIFY(waitUntil([&] {
            // With a line spacing of 20, a dozen lines are 240. If body and preview share 400, the
            // smaller bound is 200 and they must split evenly. If they share 600, the body needs
            // 240, and the preview passes with 320 because it has reached its stored height.
            // Polled, since the layout may still be settling.
            const int body = htmlView(pane)->height(), preview = pane.previewPanel()->height();
            return body >= std::min(12 * pane.fontMetrics().lineSpacing(), (body + preview) / 2)
                && (preview >= (body + preview) / 2 || preview == 320);
        }));
        saveWebScreenshot(&pane, QStringLiteral("message-preview-image"));

        // Another message closes the preview and the details.
        Email plain = bodyEmail(QStringLiteral("m2"),
            QStringLiteral("Hi all,\n\nthe minutes of Tuesday's meeting are attached.\n\n> Can we move it to "
                           "3pm?\nYes.\n\n-- \nCharles"),
            false);
        plain.subject = QStringLiteral("Minutes");
        plain.attachments = QList<EmailBodyPart> { attachmentPart(
            QStringLiteral("P2"), QStringLiteral("minutes.txt"), QStringLiteral("text/plain"), 2210) };
        // Set, together with the raw source below, before the message is opened, so the headers
        // panel made for it has this text to load.
        view.fixture.preferences.setShowRawHeaders(true);
        view.backend->raw
            = QByteArray("Return-Path: <charles@example.org>\r\nFrom: Charles <charles@example.org>\r\n"
                         "To: Ada <ada@example.org>\r\nSubject: Minutes\r\nDate: Sat, 14 Mar 2026 09:26:00 +0000\r\n"
                         "Message-ID: <minutes-1@example.org>\r\n\r\nHi all,\r\n");
        view.model->setOpenedMessage(view.item(plain));
        // Checked without waiting: the preview and the details must be closed by the time
        // setOpenedMessage returns.
        QVERIFY(!pane.previewPanel()->isVisible());
        QCOMPARE(pane.header()->detailsButton()->text(), QStringLiteral("Details"));
        QVERIFY(pane.rawHeaders());
        QVERIFY(waitUntil([&] { return pane.rawHeaders()->presenter().text().has_value(); }));
        QVERIFY(waitForPage(pane));
        saveWebScreenshot(&pane, QStringLiteral("message-readingpane-plain"));

        // A desktop in dark mode: the chrome follows it, the message page stays white on dark text.
        useDarkPalette(true);
        view.model->setOpenedMessage(view.item(email));
        // Made while the model already has an opened message, so the pane must pick that message
        // up by itself, with no further call to the model.
        MessageDetailView dark(*view.model);
        dark.resize(820, 640);
        dark.show();
        QVERIFY(waitForPage(dark));
        dark.strip()->chips().at(1)->click();
        QVERIFY(
            waitUntil([&] { return dark.previewPanel()->isVisible() && dark.previewPanel()->showing() == u"image"; }));
        saveWebScreenshot(&dark, QStringLiteral("message-readingpane-html-dark"));
        // The same dark pane now moves from HTML to plain text, with raw headers still switched
        // on.
        view.model->setOpenedMessage(view.item(plain));
        QVERIFY(waitForPage(dark));
        saveWebScreenshot(&dark, QStringLiteral("message-readingpane-plain-dark"));
        useDarkPalette(false);
    }

    // The list's single-key commands act on the message shown; loading it must not take the keys.
    void loadingAMessageLeavesTheFocusWhereItWas()
    {
        ViewFixture view;
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        // The test needs only something that can hold the keyboard focus, so a line edit takes the
        // list's part.
        auto *list = new QLineEdit(&window);
        layout->addWidget(list);
        auto *pane = new MessageDetailView(*view.model, &window);
        layout->addWidget(pane, 1);
        window.resize(820, 700);
        window.show();
        window.activateWindow();
        // A widget reports focus only while its window is active, so without this wait the check
        // of the list's focus below could fail for no fault of the pane.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        list->setFocus();
        QVERIFY(list->hasFocus());
        // A plain message, and one whose form asks for the focus itself.
        const QList<std::pair<QString, QString>> messages { { QStringLiteral("m1"), newsletter },
            { QStringLiteral("m2"),
                QStringLiteral(
                    "<form><p>Rate us:</p><input id=\"q\" autofocus><textarea autofocus></textarea></form>") } };
        // The second message replaces the first in the same pane, so both a first load and a later
        // one are covered.
        for (const auto &[id, body] : messages) {
            view.model->setOpenedMessage(view.item(bodyEmail(id, body)));
            QVERIFY(waitForPage(*pane));
            // On failure the message names the class of the widget that took the focus, or says
            // "none"; the test for null comes first because no widget at all may have it.
            QVERIFY2(QApplication::focusWidget() == list,
                QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
            // The engine handing its page the focus by itself (as it does now and then when a page
            // loads) gives it straight back.
            QWidget *page = htmlView(*pane)->focusProxy();
            QVERIFY(page);
            // Called without a reason, which Qt counts as "other". The click further down passes
            // the mouse reason, and that is what the pane has to tell apart.
            page->setFocus();
            // Retried, because the focus may be given back only once events have run. The cast
            // gives both sides of the comparison the same type.
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(list));
        }
        // A click into the message does move the focus there, to select and copy its text.
        htmlView(*pane)->focusProxy()->setFocus(Qt::MouseFocusReason);
        // Lets anything that would send the focus back run first, so the check shows that it stays
        // with the page.
        QCoreApplication::processEvents();
        QVERIFY(htmlView(*pane)->focusProxy()->hasFocus());
    }

    // On a dark desktop a message without an HTML body takes the palette's colours, and follows a
    // change back to light; an HTML body keeps the white page it was designed for.
    void plainTextFollowsTheDarkPalette()
    {
        ViewFixture view;
        // Asks the page for its computed style, so the result is the colour in force, written as
        // "rgb(r, g, b)", whichever rule set it.
        auto background = [](MessageDetailView &pane) {
            return evaluate(*htmlView(pane), QStringLiteral("getComputedStyle(document.body).backgroundColor"))
                .toString();
        };
        useDarkPalette(true);
        // A failed check returns from the test at once; the guard puts the light palette back on
        // that path as well as at the normal end.
        auto light = qScopeGuard([] { useDarkPalette(false); });
        MessageDetailView pane(*view.model);
        pane.resize(700, 500);
        pane.show();
        view.model->setOpenedMessage(
            view.item(bodyEmail(QStringLiteral("m1"), QStringLiteral("Plain words\nin two lines"), false)));
        QVERIFY(waitForPage(pane));
        QCOMPARE(background(pane), QStringLiteral("rgb(30, 30, 32)"));
        QCOMPARE(evaluate(*htmlView(pane), QStringLiteral("getComputedStyle(document.body).color")).toString(),
            QStringLiteral("rgb(232, 232, 234)"));

        useDarkPalette(false);
        // The message is not set again, so the page on screen has to take the new palette by
        // itself, and it is polled until it has.
        QVERIFY(waitUntil([&] { return background(pane) == u"rgb(255, 255, 255)"; }));

        useDarkPalette(true);
        view.model->setOpenedMessage(view.item(bodyEmail(QStringLiteral("m2"), newsletter)));
        QVERIFY(waitForPage(pane));
        QCOMPARE(background(pane), QStringLiteral("rgb(255, 255, 255)"));
    }

    // The banner's symbol is drawn in the palette's secondary text colour, and its sentence wraps in
    // a narrow pane instead of being cut off.
    void remoteContentBannerReadsOnEveryPalette()
    {
        ViewFixture view;
        // The image lies on another host, which is what brings up the banner; nobody presses its
        // buttons here, so the picture stays unloaded.
        Email email = bodyEmail(QStringLiteral("m1"),
            QStringLiteral("<p>Our spring catalogue</p><img src=\"https://images.example/catalogue.png\">"));
        for (const bool dark : { false, true }) {
            useDarkPalette(dark);
            // A new pane for each palette, made after the switch, so this covers a banner that
            // starts in the palette rather than one that changes to it.
            MessageDetailView pane(*view.model);
            // Narrow on purpose: at this width the banner's sentence has to take more than one
            // line.
            pane.resize(420, 500);
            pane.show();
            view.model->setOpenedMessage(view.item(email));
            QVERIFY(waitForPage(pane));
            RemoteContentBanner *banner = pane.banner();
            QVERIFY(banner->isVisible());
            const QImage icon = banner->iconLabel()->pixmap().toImage();
            QVERIFY(!icon.isNull());
            // Read from the banner's own palette, so the expected colour follows whichever palette
            // the loop has just set.
            const QColor secondary = banner->palette().color(QPalette::PlaceholderText);
            int drawn = 0;
            for (int y = 0; y < icon.height(); ++y)
                for (int x = 0; x < icon.width(); ++x) {
                    // Only pixels with more than half the colour's own alpha are judged. With an
                    // alpha of 255 that means 128 and up; with 128 it means 65 and up. Fainter
                    // pixels at the symbol's edge are left out, as their colour suffers most from
                    // rounding.
                    const QColor pixel = icon.pixelColor(x, y);
                    // The colour may be half transparent itself (a light palette's placeholder text is).
                    if (pixel.alpha() * 2 > secondary.alpha()) {
                        ++drawn;
                        // The differences of the three channels are added up: 4, 4 and 3 make 11
                        // and pass, while 4, 4 and 4 make 12 and fail.
                        QVERIFY(std::abs(pixel.red() - secondary.red()) + std::abs(pixel.green() - secondary.green())
                                + std::abs(pixel.blue() - secondary.blue())
                            < 12);
                    }
                }
            // Without a minimum, an entirely transparent icon would pass, since the loop would
            // have found no pixel to check.
            QVERIFY2(drawn > 10,
                qPrintable(QStringLiteral("%1 pixels of %2x%3").arg(drawn).arg(icon.width()).arg(icon.height())));
            QLabel *text = banner->textLabel();
            // The label is at least as tall as its text needs at this width, so no line is cut
            // off.
            QVERIFY(text->height() >= text->heightForWidth(text->width()));
            QVERIFY(text->width() < text->fontMetrics().horizontalAdvance(text->text())); // it did wrap
            const QString name
                = QStringLiteral("message-readingpane-remote") + (dark ? QStringLiteral("-dark") : QString());
            saveWebScreenshot(&pane, name);
        }
        useDarkPalette(false);
    }

    // The strip's alerts and save panel outlive the pane making the strip anew: a newer copy of the
    // message arrives (a flag from sync) while the download prompt is up, another message is shown while
    // the save panel's loop runs. Nothing is freed under them, the file is saved all the same, and a
    // failure shown in the strip is shown again by the strip that takes its place.
    void stripOutlivesThePaneChanging()
    {
        ViewFixture view;
        DesktopRecord desktop;
        desktop.install();
        // Exactly 11 bytes, the size given for P0 below and the size expected of the saved file.
        // PX is not in the backend, so opening it fails, which the last part of the test relies
        // on.
        view.backend->parts.insert(QStringLiteral("P0"), QByteArray("%PDF report"));
        Email email = bodyEmail(QStringLiteral("m1"), newsletter);
        email.attachments = QList<EmailBodyPart> {
            attachmentPart(QStringLiteral("P0"), QStringLiteral("report.pdf"), QStringLiteral("application/pdf"), 11),
            attachmentPart(QStringLiteral("PX"), QStringLiteral("missing.pdf"), QStringLiteral("application/pdf"), 10),
        };
        Email other = bodyEmail(QStringLiteral("m2"), newsletter);
        int copies = 0;
        // Adds a keyword not used before, $copy1 and then $copy2, so each copy differs from the
        // one before while the id stays m1. The keywords must be set, as the optional is used
        // unchecked.
        const auto newerCopy = [&] {
            Email newer = email;
            newer.keywords->insert(QStringLiteral("$copy%1").arg(++copies), true);
            view.model->setOpenedMessage(view.item(newer));
        };
        MessageDetailView pane(*view.model);
        pane.resize(820, 640);
        pane.show();
        view.model->setOpenedMessage(view.item(email));
        QVERIFY(pane.strip());

        // A newer copy arrives while the prompt is up.
        const QString promptTitle = AttachmentStripPresenter::promptTitle();
        bool replaced = false;
        QTimer act;
        act.setInterval(5);
        // Working from a timer lets the copy arrive inside whatever event loop is running when the
        // prompt comes up, without the test having to get control back first.
        connect(&act, &QTimer::timeout, this, [&] {
            if (!replaced && shownAlert(promptTitle)) {
                // Set before the message is replaced, so a tick that arrives during the
                // replacement does not start another one.
                replaced = true;
                newerCopy();
            }
        });
        act.start();
        QTest::mouseDClick(pane.strip()->chips().at(0), Qt::LeftButton);
        // Both must hold: the newer copy has gone in, and a prompt is on screen after it.
        QVERIFY(waitUntil([&] { return replaced && shownAlert(promptTitle); }));
        act.stop();

        // "Save As…": the save panel's loop shows another message, which ends the strip's state.
        const QString chosen = QDir(view.downloads()).filePath(QStringLiteral("chosen.pdf"));
        // Behaves like a panel with an event loop of its own. The first timer fires inside that
        // loop and opens the other message; the second quits on a later turn, so events posted by
        // the change get to run before the chosen path is returned to code whose strip has been
        // replaced.
        MessageViewServices::shared().chooseSaveFile
            = [&](const QString &, const QString &, const QString &) -> std::optional<QString> {
            QEventLoop loop;
            QTimer::singleShot(0, &loop, [&] {
                view.model->setOpenedMessage(view.item(other));
                QTimer::singleShot(0, &loop, &QEventLoop::quit);
            });
            loop.exec();
            return chosen;
        };
        press(shownAlert(promptTitle), QStringLiteral("Save As…"));
        // The reveal marks the end of the save, so the size of the file is read only after it.
        QVERIFY(waitUntil([&] { return !desktop.revealed.isEmpty(); }));
        QCOMPARE(desktop.revealed.last(), QStringList { chosen });
        QCOMPARE(QFileInfo(chosen).size(), 11);

        // A failure stays up while the strip is made anew for a newer copy, until it is answered.
        view.model->setOpenedMessage(view.item(email));
        QVERIFY(pane.strip());
        // A single click on missing.pdf, which the backend cannot supply, ends in the failure
        // alert.
        pane.strip()->chips().at(1)->click();
        const QString failureTitle = AttachmentStripPresenter::failureTitle();
        QVERIFY(waitUntil([&] { return shownAlert(failureTitle); }));
        // Copied now, because the box that holds the text may be gone once the strip is replaced.
        const QString sentence = shownAlert(failureTitle)->text();
        // If the old strip is destroyed this becomes null, which still differs from the new strip.
        // A plain pointer could equal it if the new strip were given the same address.
        const QPointer<QWidget> first = pane.strip();
        newerCopy();
        QVERIFY(waitUntil([&] { return pane.strip() != first && shownAlert(failureTitle); }));
        QCOMPARE(shownAlert(failureTitle)->text(), sentence);
        press(shownAlert(failureTitle), QStringLiteral("OK"));
        // The presenter's failure has to be cleared as well as the alert closed, or the next strip
        // would show it again.
        QVERIFY(waitUntil([&] { return !shownAlert(failureTitle) && !pane.strip()->presenter().failure(); }));
    }

    void windowsOnScreen()
    {
        ViewFixture view;
        Email email = bodyEmail(QStringLiteral("m1"), newsletter);
        email.attachments = QList<EmailBodyPart> { attachmentPart(
            QStringLiteral("P0"), QStringLiteral("Q1 figures.pdf"), QStringLiteral("application/pdf"), 284113) };
        // The window is given a reference, not the message, so the backend must be able to serve
        // it.
        view.backend->served << email;
        view.backend->raw
            = QByteArray("From: Ada Lovelace <ada@example.org>\r\nTo: me@example.org\r\nSubject: Quarterly report\r\n"
                         "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n"
                         "X-A-Very-Long-Header: ")
            + QByteArray(300, 'x') + QByteArray("\r\n\r\n<p>Dear Ada,</p>\r\n");

        MessageWindow window(*view.model, MessageRef { view.accountId(), QStringLiteral("m1") });
        window.show();
        // The window has no pane until its message has arrived.
        QVERIFY(waitUntil([&] { return window.pane() != nullptr; }));
        QCOMPARE(window.windowTitle(), QStringLiteral("Quarterly report — Ada Lovelace"));
        QVERIFY(window.replyActions().first()->isEnabled());
        QVERIFY(waitForPage(*window.pane()));
        saveWebScreenshot(&window, QStringLiteral("message-window"));

        // No served message has this id, so the fetch fails. The title falls back to "Message" and
        // the reply actions stay disabled.
        MessageWindow missing(*view.model, MessageRef { view.accountId(), QStringLiteral("gone") });
        missing.show();
        QVERIFY(waitUntil([&] { return missing.presenter().failure().has_value(); }));
        QCOMPARE(missing.windowTitle(), QStringLiteral("Message"));
        QVERIFY(!missing.replyActions().first()->isEnabled());
        saveWebScreenshot(&missing, QStringLiteral("message-window-failed"));

        MessageSourceWindow source(*view.model, MessageRef { view.accountId(), QStringLiteral("m1") });
        source.show();
        // Copy is enabled once there is source text, so it doubles as the sign that loading is
        // over.
        QVERIFY(waitUntil([&] { return source.copyAction()->isEnabled(); }));
        // Without wrapping, the header of 300 characters stays on a single line, as it stands in
        // the source.
        QCOMPARE(source.text()->lineWrapMode(), QPlainTextEdit::NoWrap);
        saveWebScreenshot(&source, QStringLiteral("message-source"));
        // Switched while the windows are open, so what follows tests how existing icons and text
        // change over.
        useDarkPalette(true);
        saveWebScreenshot(&source, QStringLiteral("message-source-dark"));
        saveWebScreenshot(&window, QStringLiteral("message-window-dark"));
        // The toolbar's symbols are one-colour, in the dark palette's text colour, as the chips' chevrons
        // are in its secondary colour.
        for (QAction *action : window.replyActions())
            QVERIFY2(testpixels::drawnIn(action->icon(), QSize(20, 20), window.palette().color(QPalette::WindowText)),
                qPrintable(action->text()));
        // Gives the chips a turn of the event loop to redraw their icons after the palette change.
        QCoreApplication::processEvents();
        const QList<AddressChip *> chips = window.pane()->header()->findChildren<AddressChip *>();
        // Without this check the loop would pass on a header that has no chips.
        QVERIFY(!chips.isEmpty());
        for (AddressChip *chip : chips)
            QVERIFY2(testpixels::drawnIn(chip->icon(), QSize(8, 8), chip->palette().color(QPalette::PlaceholderText)),
                qPrintable(chip->text()));
        useDarkPalette(false);
        // The same text again keeps the selection.
        source.text()->selectAll();
        // Replacing a text normally drops the selection, so an identical text has to be recognised
        // and left alone.
        source.text()->setText(*source.presenter().text());
        QVERIFY(source.text()->textCursor().hasSelection());

        // Without a reference there is nothing to load, so the failure is there at once and needs
        // no wait.
        MessageSourceWindow none(*view.model, std::nullopt);
        none.show();
        QVERIFY(!none.copyAction()->isEnabled());
        QCOMPARE(none.presenter().failure(), std::optional<QString>(QStringLiteral("No message was chosen.")));
    }
};

// The test class is declared in a source file, so the moc output has to be included in that same
// file, after the class.
OSTREL_WEB_TEST_MAIN(TestReadingPane)
#include "tst_readingpane.moc"
