// The message web view in the real web engine: what loads and what does not, the skip rule, and where
// navigations go.
#include "ScriptedHTTPServer.h"
#include "WebPageChecks.h"
#include "WebTestMain.h"

#include "search/ContentRuleList.h"
#include "ui/web/HTMLMessageView.h"
#include "ui/web/MessagePage.h"
#include "ui/web/MessageScheme.h"

using namespace ostrel;
using namespace ostrel::test;

namespace {

// A 1x1 transparent GIF.
const QString dataImage = QStringLiteral("data:image/gif;base64,") + QString::fromLatin1(gif.toBase64());

// Used as the handler's answer whatever path is asked for, so a request for a page or a stylesheet
// gets the GIF as well. The tests judge such requests by the server's list, not by what the reply
// looks like.
ScriptedReply image()
{
    ScriptedReply reply;
    reply.headers = { { "Content-Type", "image/gif" } };
    reply.body = gif;
    return reply;
}

// The engine's console lines (which the page writes to the "js" log) while a test listens.
QStringList *consoleLines = nullptr;
// The handler that was installed before the listener. recordConsole calls it without a null check,
// so it has to hold a handler for as long as recordConsole is installed.
QtMessageHandler passedOn = nullptr;

// A message handler is a plain function pointer and can capture nothing, which is why the list and
// the previous handler live at file level. Each message is passed on whether or not it was
// recorded, so the test's own log stays complete.
void recordConsole(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (consoleLines && context.category && qstrcmp(context.category, "js") == 0)
        consoleLines->append(text);
    passedOn(type, context, text);
}

// Listens from construction to destruction. Both file-level pointers are overwritten by the
// constructor, so only one listener may exist at a time, and it must not be copied or moved,
// because consoleLines points at its own member. Make it before the load whose console lines
// matter.
struct ConsoleListener {
    QStringList lines;
    ConsoleListener()
    {
        consoleLines = &lines;
        passedOn = qInstallMessageHandler(recordConsole);
    }
    // The old handler goes back first, then the pointer is cleared. The lines member is destroyed
    // only after this body, so a message handled in between still finds a live list.
    ~ConsoleListener()
    {
        qInstallMessageHandler(passedOn);
        consoleLines = nullptr;
    }
    bool heard(const QString &part) const
    {
        return std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.contains(part); });
    }
};

// The path and query of each recorded request. Tests mostly compare the whole list, so a repeated
// request or an unexpected address fails them as surely as a lacking one.
QStringList targets(const ScriptedHTTPServer &server)
{
    QStringList list;
    for (const ScriptedRequest &request : server.requests())
        list << QString::fromLatin1(request.target);
    return list;
}

} // namespace

// QTest runs the private slots as tests and feeds a slot from the rows of its namesake ending in
// _data. Servers and views are locals of each test, and where a test has both, the server is
// declared first so that it outlives the view that asks it for things.
class TestMessageWebView : public QObject {
    Q_OBJECT
private slots:
    void displayPageIsTheFixedHeadAroundTheMessage()
    {
        // The exact size is pinned: an edit that makes the head longer or shorter must change this
        // number too.
        QCOMPARE(HTMLMessageView::pageHead().size(), 877);
        const QString page = HTMLMessageView::displayPage(QStringLiteral("<p>x</p>"));
        QVERIFY(page.startsWith(QStringLiteral("<!doctype html>\n<html><head>\n")));
        QVERIFY(page.endsWith(QStringLiteral("</head><body>\n<p>x</p>\n</body></html>")));
    }

    void blockedPageLoadsNothingRemoteAndRunsNoScript()
    {
        ScriptedHTTPServer server;
        server.setHandler([](const ScriptedRequest &) { return image(); });
        const QString origin = server.origin();
        // Each element is a different way to reach the server: stylesheet, CSS background, images,
        // frame and video poster. The script would leave a mark on the body if it ran. The
        // two-argument arg() fills %1 and %2 in one pass, so a percent sign in an inserted text is
        // not taken for a placeholder.
        const QString html = QStringLiteral("<link rel=\"stylesheet\" href=\"%1/style.css\">"
                                            "<p style=\"background:url(%1/background.gif)\">text</p>"
                                            "<img id=\"remote\" src=\"%1/remote.gif\">"
                                            "<img id=\"pixel\" src=\"%1/pixel.gif?u=42\" width=\"1\" height=\"1\">"
                                            "<img id=\"inline\" src=\"%2\">"
                                            "<iframe src=\"%1/frame.html\"></iframe>"
                                            "<video poster=\"%1/poster.gif\"></video>"
                                            "<script>document.body.setAttribute('data-ran', 'yes');</script>")
                                 .arg(origin, dataImage);
        HTMLMessageView view;
        view.resize(600, 400);
        view.show();
        QVERIFY(loadAndWait(view, html, false));
        // The inline image proves that the page was rendered and can show images, so the remote
        // one not showing below means it was held back.
        QVERIFY(imageShows(view, QStringLiteral("inline")));
        QVERIFY(!imageShows(view, QStringLiteral("remote")));
        // A missing attribute reads as null in JavaScript, which arrives as an empty QVariant. Had
        // the script run, this would be "yes".
        QCOMPARE(evaluate(view, QStringLiteral("document.body.getAttribute('data-ran')")), QVariant());
        QCOMPARE(targets(server), QStringList());

        // Allowed: each remote resource is asked for once, and still no script runs.
        QVERIFY(loadAndWait(view, html, true));
        // The image is polled for, not checked at once, because its bytes come from the server in
        // their own time.
        QVERIFY(waitUntil([&] { return imageShows(view, QStringLiteral("remote")); }));
        // Only these two addresses are counted. The list as a whole is left open here, since other
        // resources of the page may be asked for too.
        QCOMPARE(targets(server).count(QStringLiteral("/remote.gif")), 1);
        QCOMPARE(targets(server).count(QStringLiteral("/pixel.gif?u=42")), 1);
        QCOMPARE(evaluate(view, QStringLiteral("document.body.getAttribute('data-ran')")), QVariant());

        // Back to blocked: the next page asks for nothing new.
        server.clearRequests();
        // The added space makes the text differ from the page before, besides the permission, so
        // this is a new page on both counts and cannot be skipped.
        QVERIFY(loadAndWait(view, html + QStringLiteral(" "), false));
        QCOMPARE(targets(server), QStringList());
    }

    void withoutRulesNothingRemoteLoads()
    {
        MessageContentGuard guard;
        // The rules come through a callback, and a null list means there are none. The guard must
        // then refuse remote addresses instead of letting them pass for want of a rule, while the
        // message's own page stays allowed.
        guard.rules = [](const std::function<void(const ContentRuleList *)> &answer) { answer(nullptr); };
        const QUrl page(QStringLiteral("ostrel-message:page/1/1"));
        QVERIFY(!guard.allows(QUrl(QStringLiteral("https://tracker.example/p.gif")), page));
        QVERIFY(guard.allows(page, page));
        MessageContentGuard normal;
        QVERIFY(!normal.allows(QUrl(QStringLiteral("https://tracker.example/p.gif")), page));
        // The scheme's case must make no difference; QUrl lowers it when parsing.
        QVERIFY(!normal.allows(QUrl(QStringLiteral("HTTP://tracker.example/p.gif")), page));
        QVERIFY(normal.allows(QUrl(dataImage), page));
        // Permission belongs to one page address, not to the guard as a whole: with page/1/1
        // allowed, the same image asked for from page/1/2 is still refused below.
        normal.remoteAllowedPage = page;
        QVERIFY(normal.allows(QUrl(QStringLiteral("https://tracker.example/p.gif")), page));
        QVERIFY(!normal.allows(
            QUrl(QStringLiteral("https://tracker.example/p.gif")), QUrl(QStringLiteral("ostrel-message:page/1/2"))));
    }

    // A load is skipped only if both text and permission equal those of the page loaded last. The
    // count goes 1, 1 (skipped), 2 (now allowed), 3 (blocked again), 4 (new text). The third load
    // has the same text and permission as the first, so earlier pages do not count.
    void samePageAndPermissionLoadOnce()
    {
        HTMLMessageView view;
        const QString html = QStringLiteral("<p>one</p>");
        QVERIFY(loadAndWait(view, html, false));
        QVERIFY(loadAndWait(view, html, false));
        QCOMPARE(view.loadsStarted(), 1);
        QVERIFY(loadAndWait(view, html, true));
        QCOMPARE(view.loadsStarted(), 2);
        QVERIFY(loadAndWait(view, html, false));
        QCOMPARE(view.loadsStarted(), 3);
        QVERIFY(loadAndWait(view, QStringLiteral("<p>two</p>"), false));
        QCOMPARE(view.loadsStarted(), 4);
        QCOMPARE(evaluate(view, QStringLiteral("document.body.innerText")).toString(), QStringLiteral("two"));
    }

    // Fast hands: pages asked for one after another before any has loaded end on the last one,
    // which reports its load like any other (the arrow key held down in the list).
    void thePageAskedForLastIsTheOneShown()
    {
        HTMLMessageView view;
        QVERIFY(loadAndWait(view, QStringLiteral("<p>first</p>"), false));
        // A space takes three characters (%20) in a data: address, so these 819,200 spaces become
        // 2,457,600 characters, over the limit of 2,097,152. That sends the page through the
        // scheme.
        const QString large = QStringLiteral("<p>") + QString(800 * 1024, QLatin1Char(' ')) + QStringLiteral("</p>");
        const auto text = [&] { return evaluate(view, QStringLiteral("document.body.innerText")).toString(); };
        // Six pages are asked for with no waiting, changing route and permission each time, so
        // that a late answer from one route has the chance to overtake the other.
        for (const QString &word : { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") }) {
            view.reload(QStringLiteral("<p>%1</p>").arg(word), false);
            view.reload(large + word, true); // through the scheme, then directly again
        }
        view.reload(QStringLiteral("<p>last</p>"), false);
        QVERIFY(waitUntil([&] { return text() == QStringLiteral("last"); }));
        // The large pages were allowed remote content and the last one is not. An empty address
        // shows that no overtaken page left its permission behind.
        QCOMPARE(view.messagePage().guard().remoteAllowedPage, QUrl());
        // And the view goes on loading what it is given.
        QVERIFY(loadAndWait(view, QStringLiteral("<p>after</p>"), false));
        QCOMPARE(text(), QStringLiteral("after"));
        QCOMPARE(view.page()->url(), view.messagePage().expected());
    }

    // A page the engine cannot take directly (its text as a data: address over 2 MiB) is served by
    // the message scheme under the same address, and shows all the same.
    void largePagesComeThroughTheScheme()
    {
        // Sizes on both sides of the 2 MiB limit of 2,097,152. Spaces count threefold: 680 KiB
        // gives 2,088,960 and fits, 800 KiB gives 2,457,600 and does not. Letters count once: 1900
        // KiB is 1,945,600 and fits, 2100 KiB is 2,150,400 and does not.
        QVERIFY(HTMLMessageView::fitsInContent(QByteArray(680 * 1024, ' ')));
        QVERIFY(HTMLMessageView::fitsInContent(QByteArray(1900 * 1024, 'a')));
        QVERIFY(!HTMLMessageView::fitsInContent(QByteArray(800 * 1024, ' ')));
        QVERIFY(!HTMLMessageView::fitsInContent(QByteArray(2100 * 1024, 'a')));
        HTMLMessageView view;
        const QString small = QStringLiteral("<p id=\"end\">small</p>");
        // The paragraph looked up below stands at the very end, so finding it shows that the large
        // page arrived whole.
        const QString large = QStringLiteral("<p>") + QString(800 * 1024, QLatin1Char(' ')) + small;
        for (const QString &html : { small, large, small }) {
            QVERIFY(loadAndWait(view, html, false));
            QCOMPARE(view.page()->url(), view.messagePage().expected());
            // The scheme holds a page under this address only while the large one is shown. On the
            // third round the small page must find nothing there, or the scheme would still be
            // keeping the previous text.
            QCOMPARE(MessageScheme::page(view.messagePage().expected()) != nullptr, html.size() > small.size());
            QCOMPARE(evaluate(view, QStringLiteral("document.getElementById('end').textContent")),
                QVariant(QStringLiteral("small")));
        }
    }

    void refreshesAreInert_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("inert");
        QTest::newRow("none") << QStringLiteral("<p>x</p>") << QStringLiteral("<p>x</p>");
        // Only the attribute's name is replaced. The tag's own case, the value and the remaining
        // attributes stay as written, and the match ignores case.
        QTest::newRow("refresh") << QStringLiteral("<META HTTP-EQUIV=\"Refresh\" content=\"0;url=x\"><p>")
                                 << QStringLiteral("<META data-inert-equiv=\"Refresh\" content=\"0;url=x\"><p>");
        QTest::newRow("other meta") << QStringLiteral("<meta http-equiv=\"content-type\" content=\"text/html\">")
                                    << QStringLiteral("<meta http-equiv=\"content-type\" content=\"text/html\">");
        // A tag left open at the end of the message counts too: displayPage puts closing tags
        // after the message, and their first > would complete it.
        QTest::newRow("unclosed") << QStringLiteral("<meta http-equiv=refresh")
                                  << QStringLiteral("<meta data-inert-equiv=refresh");
        QTest::newRow("two") << QStringLiteral("<meta http-equiv=refresh><meta http-equiv=refresh>")
                             << QStringLiteral("<meta data-inert-equiv=refresh><meta data-inert-equiv=refresh>");
        // Without allow-scripts nothing in the frame can run script, and the top page can be
        // navigated only by a user's click. allow-same-origin lets the page still read a blank
        // frame's document.
        const QString sandbox
            = QStringLiteral(" sandbox=\"allow-same-origin allow-popups allow-top-navigation-by-user-activation\"");
        // The last letter becomes a character reference (67 is C, 99 is c). References are not
        // decoded in attribute names, so the attribute is no longer srcdoc; in values and text
        // they are decoded, so the word reads as before. The replacement therefore need not tell
        // names from text.
        QTest::newRow("srcdoc") << QStringLiteral("<iframe SRCDOC=\"<p>srcdoc\"></iframe>")
                                << QStringLiteral("<iframe") + sandbox
                + QStringLiteral(" SRCDO&#67;=\"<p>srcdo&#99;\"></iframe>");
        // Every frame is sandboxed, our attribute first (the first of two counts); other elements and
        // text stay.
        QTest::newRow("frames") << QStringLiteral("<IFRAME src=x></iframe><iframe/src=y sandbox=allow-scripts>"
                                                  "<iframes><p>iframe</p><iframe")
                                << QStringLiteral("<IFRAME") + sandbox + QStringLiteral(" src=x></iframe><iframe")
                + sandbox + QStringLiteral("/src=y sandbox=allow-scripts><iframes><p>iframe</p><iframe") + sandbox;
        // The prefix turns both into unknown elements, which load nothing but still show their
        // children. Whole names are matched, so "objects" is left alone, and a line break may end
        // the name just as a space does.
        QTest::newRow("objects") << QStringLiteral("<OBJECT data=x><p>object</p></object><embed\nsrc=y><objects>")
                                 << QStringLiteral("<inert-OBJECT data=x><p>object</p></object><inert-embed\nsrc=y>"
                                                   "<objects>");
    }
    void refreshesAreInert()
    {
        QFETCH(QString, html);
        QFETCH(QString, inert);
        QCOMPARE(HTMLMessageView::withoutRefresh(html), inert);
    }

    void refreshAndOtherNavigationsGoNowhere()
    {
        ScriptedHTTPServer server;
        server.setHandler([](const ScriptedRequest &) { return image(); });
        QList<QUrl> opened;
        HTMLMessageView view;
        view.setLinkOpener([&](const QUrl &url) { opened << url; });
        QSignalSpy refused(&view.messagePage(), &MessagePage::navigationRefused);
        const QString html = QStringLiteral("<meta http-equiv=\"refresh\" content=\"0;url=%1/refresh\"><p>hi</p>"
                                            "<img id=\"remote\" src=\"%1/remote.gif\">")
                                 .arg(server.origin());
        QVERIFY(loadAndWait(view, html, true));
        // The refresh is inert: the page stays and its allowed image still loads.
        QVERIFY(waitUntil([&] { return imageShows(view, QStringLiteral("remote")); }));
        QCOMPARE(view.page()->url(), view.messagePage().expected());
        QCOMPARE(targets(server), QStringList { QStringLiteral("/remote.gif") });
        // Any main-frame navigation that is not the message's own page is cancelled without a trace.
        view.page()->setUrl(server.url(QStringLiteral("/elsewhere")));
        // wait() is true only for a signal that comes while it waits. If the refusal was already
        // emitted inside setUrl, wait() ends false and the spy's own list decides.
        QVERIFY(refused.wait(10000) || !refused.isEmpty());
        QCOMPARE(refused.first().first().toUrl(), server.url(QStringLiteral("/elsewhere")));
        QCOMPARE(opened, QList<QUrl>());
        QCOMPARE(targets(server), QStringList { QStringLiteral("/remote.gif") });
    }

    // What the text treatment misses, the page refuses: the message never reloads itself, and with
    // remote content allowed its server hears of it once.
    void messagesNeverReloadThemselves_data()
    {
        QTest::addColumn<QString>("html");
        // Chooses who must stop the refresh: the page, with a navigationRefused signal, or the
        // engine, with a console line.
        QTest::addColumn<bool>("inMainFrame");
        const QString pixel = QStringLiteral("<img src=\"%1/open.gif\">");
        // &#82; is R, so the engine reads "Refresh" where a search of the text finds no such word.
        QTest::newRow("referenced value")
            << QStringLiteral("<meta http-equiv=\"&#82;efresh\" content=\"0\">") + pixel << true;
        // The > inside the quoted title looks like the end of the tag to a simple search, which
        // then misses the http-equiv after it.
        QTest::newRow("> in a value") << QStringLiteral("<meta content=\"0\" title=\">\" http-equiv=\"refresh\">")
                + pixel << true;
        QTest::newRow("elsewhere") << QStringLiteral("<meta http-equiv=\"&#82;efresh\" content=\"0;url=%1/next\">")
                + pixel << true;
        // The tag is percent-encoded inside the address, so it becomes a tag only once the engine
        // decodes the frame's document.
        QTest::newRow("data frame") << QStringLiteral(
            "<iframe src=\"data:text/html,%3Cmeta http-equiv=refresh content=0%3E%3Cimg src=%1/open.gif%3E\">"
            "</iframe>") << false;
        QTest::newRow("data frame elsewhere")
            << QStringLiteral("<iframe src=\"data:text/html,%3Cmeta http-equiv=refresh content='0;url=%1/next'%3E"
                              "%3Cimg src=%1/open.gif%3E\"></iframe>")
            << false;
    }
    void messagesNeverReloadThemselves()
    {
        QFETCH(QString, html);
        QFETCH(bool, inMainFrame);
        ScriptedHTTPServer server;
        server.setHandler([](const ScriptedRequest &) { return image(); });
        HTMLMessageView view;
        QList<QUrl> opened;
        view.setLinkOpener([&](const QUrl &url) { opened << url; });
        QSignalSpy refused(&view.messagePage(), &MessagePage::navigationRefused);
        ConsoleListener console;
        view.resize(500, 300);
        view.show();
        // A single arg() replaces the lowest-numbered placeholder only. That is %1, so the %3C and
        // %3E of the data: rows, which look like %3 placeholders, come through untouched.
        QVERIFY(loadAndWait(view, html.arg(server.origin()), true));
        if (inMainFrame) {
            // The page cancels what gets past the text treatment.
            QVERIFY(refused.wait(15000) || !refused.isEmpty());
            // The signal's second argument says whether the main frame was to navigate.
            QVERIFY(refused.first().at(1).toBool());
        } else {
            // A sandboxed frame never starts it: the engine refuses the instruction.
            QVERIFY2(waitUntil([&] { return console.heard(QStringLiteral("Refused to execute the redirect")); }),
                qPrintable(console.lines.join(u'\n')));
            QVERIFY(waitUntil([&] { return !targets(server).isEmpty(); }));
            QCOMPARE(refused.size(), 0);
        }
        QCOMPARE(view.page()->url(), view.messagePage().expected());
        // One entry means one showing: a reload would ask for the image again, and a followed
        // refresh would add "/next".
        QCOMPARE(targets(server), QStringList { QStringLiteral("/open.gif") });
        QCOMPARE(opened, QList<QUrl>());
    }

    // A refresh deeper than the text treatment sees (a srcdoc frame in a data: frame given in base64,
    // both made without asking the page): the engine refuses it inside the sandboxed frame, and the
    // sender's server hears of the message once.
    void nestedFramesNeverReloadThemselves()
    {
        ScriptedHTTPServer server;
        server.setHandler([](const ScriptedRequest &) { return image(); });
        HTMLMessageView view;
        view.resize(500, 300);
        view.show();
        const QString inner = QStringLiteral("<p>outer</p><iframe srcdoc=\"<meta http-equiv=refresh content=0>"
                                             "<img src=%1/open.gif><p>inner</p>\"></iframe>")
                                  .arg(server.origin());
        // In base64 neither the srcdoc nor the meta can be seen by the text treatment; only the
        // outer iframe gets the sandbox. Frames nested in a sandboxed frame inherit its
        // restrictions, which is what stops the inner refresh.
        const QString html = QStringLiteral("<iframe src=\"data:text/html;base64,%1\"></iframe>")
                                 .arg(QString::fromLatin1(inner.toUtf8().toBase64()));
        ConsoleListener console;
        QVERIFY(loadAndWait(view, html, true));
        // Both frames are there (the srcdoc one inside the data: one).
        QCOMPARE(evaluate(view, QStringLiteral("window.frames.length + ',' + window.frames[0].length")),
            QVariant(QStringLiteral("1,1")));
        QVERIFY2(waitUntil([&] { return console.heard(QStringLiteral("Refused to execute the redirect")); }),
            qPrintable(console.lines.join(u'\n')));
        QVERIFY(waitUntil([&] { return !targets(server).isEmpty(); }));
        QCOMPARE(view.page()->url(), view.messagePage().expected());
        QCOMPARE(targets(server), QStringList { QStringLiteral("/open.gif") });
    }

    // Objects and embeds hold documents too but take no sandbox: they are inert, and their documents
    // never load.
    void objectsHoldNoDocuments()
    {
        ScriptedHTTPServer server;
        server.setHandler([](const ScriptedRequest &) { return image(); });
        HTMLMessageView view;
        view.resize(500, 300);
        view.show();
        const QString inner = QStringLiteral("<iframe srcdoc=\"<meta http-equiv=refresh content=0>"
                                             "<img src=%1/open.gif>\"></iframe>")
                                  .arg(server.origin());
        const QString html = QStringLiteral("<object data=\"data:text/html;base64,%1\" type=\"text/html\">"
                                            "<p id=fallback>fallback</p></object>"
                                            "<embed src=\"data:text/html;base64,%1\" type=\"text/html\">")
                                 .arg(QString::fromLatin1(inner.toUtf8().toBase64()));
        QVERIFY(loadAndWait(view, html, true));
        // A number plus a string joins them: 0 frames and the fallback's text give "0fallback".
        // The fallback shows because it is now an ordinary child of an unknown element.
        QCOMPARE(evaluate(view, QStringLiteral("window.frames.length + document.getElementById('fallback').innerText")),
            QVariant(QStringLiteral("0fallback")));
        QCOMPARE(targets(server), QStringList());
    }

    // A srcdoc frame's document (and its remaking by a refresh) asks the page nothing: it never shows.
    void sourceDocumentFramesStayEmpty()
    {
        ScriptedHTTPServer server;
        server.setHandler([](const ScriptedRequest &) { return image(); });
        HTMLMessageView view;
        // The inner quotes are written as &quot; so that they do not end the srcdoc value early.
        const QString html = QStringLiteral("<iframe id=\"f\" srcdoc=\"<meta http-equiv=refresh content=0>"
                                            "<img src=&quot;%1/open.gif&quot;><p id=inside>inside</p>\"></iframe>"
                                            "<p title=\"srcdoc\">srcdoc</p>")
                                 .arg(server.origin());
        QVERIFY(loadAndWait(view, html, true));
        // With its srcdoc renamed and no src, the frame holds a blank document, whose body is
        // empty.
        QCOMPARE(evaluate(view, QStringLiteral("document.getElementById('f').contentDocument.body.innerHTML")),
            QVariant(QString()));
        // The word stands once in a value and once in the text. Both must read as written even
        // though their last letter was replaced by a reference.
        QCOMPARE(evaluate(view, QStringLiteral("document.querySelector('p').title + document.body.innerText")),
            QVariant(QStringLiteral("srcdocsrcdoc")));
        QCOMPARE(targets(server), QStringList());
    }

    // The frames a message holds still show: data: and blank ones; frames from elsewhere do not.
    void framesOfTheMessageShow()
    {
        ScriptedHTTPServer server;
        server.setHandler([](const ScriptedRequest &) {
            ScriptedReply reply;
            reply.headers = { { "Content-Type", "text/html" } };
            reply.body = "<p>remote</p>";
            return reply;
        });
        HTMLMessageView view;
        QSignalSpy refused(&view.messagePage(), &MessagePage::navigationRefused);
        const QString html = QStringLiteral("<iframe id=\"d\" src=\"data:text/html,%3Cp%3Edata%3C/p%3E\"></iframe>"
                                            "<iframe id=\"b\" src=\"about:blank\"></iframe>"
                                            "<iframe id=\"r\" src=\"%1/frame.html\"></iframe>")
                                 .arg(server.origin());
        QVERIFY(loadAndWait(view, html, true));
        // The refused frame still counts, since its element stays in the page; only its document
        // is kept out. It is refused although remote content is allowed here, and the data: and
        // blank frames cause no refusal.
        QCOMPARE(evaluate(view, QStringLiteral("window.frames.length")), QVariant(3));
        QCOMPARE(refused.size(), 1);
        QCOMPARE(refused.first().first().toUrl(), server.url(QStringLiteral("/frame.html")));
        QCOMPARE(targets(server), QStringList());
    }

    void activatedLinksGoToTheDesktop_data()
    {
        QTest::addColumn<QString>("anchor");
        QTest::addColumn<QUrl>("expected");
        QTest::newRow("web") << QStringLiteral("<a id=\"l\" href=\"https://example.org/a?b=1\">link</a>")
                             << QUrl(QStringLiteral("https://example.org/a?b=1"));
        QTest::newRow("mailto") << QStringLiteral("<a id=\"l\" href=\"mailto:someone@example.org\">mail</a>")
                                << QUrl(QStringLiteral("mailto:someone@example.org"));
        // A link for a new window takes another way through the engine than a plain click, but
        // must end at the same opener.
        QTest::newRow("new window") << QStringLiteral(
            "<a id=\"l\" target=\"_blank\" href=\"https://example.org/new\">new</a>")
                                    << QUrl(QStringLiteral("https://example.org/new"));
    }

    void activatedLinksGoToTheDesktop()
    {
        QFETCH(QString, anchor);
        QFETCH(QUrl, expected);
        QList<QUrl> opened;
        HTMLMessageView view;
        view.setLinkOpener([&](const QUrl &url) { opened << url; });
        view.resize(500, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(loadAndWait(
            view, QStringLiteral("<div style=\"font-size:40px\">") + anchor + QStringLiteral("</div>"), false));
        // The centre of the link in viewport coordinates, used below as widget coordinates. That
        // holds while the page is neither zoomed nor offset within the view.
        const QVariantList box = evaluate(view,
            QStringLiteral("(function(){var r=document.getElementById('l').getBoundingClientRect();"
                           "return [r.left + r.width / 2, r.top + r.height / 2];})()"))
                                     .toList();
        QCOMPARE(box.size(), 2);
        const QPoint at(int(box.at(0).toDouble()), int(box.at(1).toDouble()));
        // The web view draws in a child widget, which is its focus proxy, and mouse events have to
        // be sent to that one.
        QWidget *target = view.focusProxy() ? view.focusProxy() : &view;
        // The click is repeated until the opener is called, because the engine may drop one that
        // comes before it is ready for input. More than one opening is therefore possible, and
        // only the first is compared.
        QVERIFY(waitUntil([&] {
            if (opened.isEmpty())
                QTest::mouseClick(target, Qt::LeftButton, {}, at);
            return !opened.isEmpty();
        }));
        QCOMPARE(opened.first(), expected);
        QCOMPARE(view.page()->url(), view.messagePage().expected());
    }
};

// The class is declared in this .cpp, so its moc output has to be included here as well; without
// it the meta-object through which QTest finds the slots would be undefined.
OSTREL_WEB_TEST_MAIN(TestMessageWebView)
#include "tst_messagewebview.moc"
