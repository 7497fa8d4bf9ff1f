// The reading pane against a bare web view with the same settings, in two figures. Both sides load
// the same display page (the fixed 877-character head, the message HTML, the tail) and are timed in
// wall-clock time from the moment the work is asked for until the page's loadFinished, in interleaved
// rounds (bare, then pane), after two warm-up rounds of each that start the web engine's processes
// and fill its caches; the figures are medians.
//   1. open: a cached 200 KB HTML newsletter becomes the model's opened message (what the model does
//      once the body has come from the cache) and the pane shows it: header, attachment test, banner
//      test, the rendered HTML, its page loaded into the pane's web view. Bare: QWebEngineView::setHtml
//      of that page in a view of its own.
//   2. next: the down-arrow key in the main window's message list moves to the next message, a
//      plain-text and an HTML one alternately, each body read from the local cache by the model, and
//      the pane shows it as above. Bare: setHtml of the same two pages, one after the other.
// BENCH_TRACE=1 adds where the pane's time goes, step by step.
//
// Run (Release build): QTWEBENGINE_DISABLE_SANDBOX=1 (as root) QT_QPA_PLATFORM=offscreen
// ./bench_messageview [rounds]

#include "common/BenchTiming.h"
#include "common/MachineNote.h"
#include "model/ModelTestSupport.h"

#include "core/Uuid.h"
#include "search/MessageHTML.h"
#include "store/MailStore.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MessageListView.h"
#include "ui/message/MessageDetailView.h"
#include "ui/message/MessageHeader.h"
#include "ui/message/ReadingPanePresenter.h"
#include "ui/web/HTMLMessageView.h"
#include "ui/web/MessagePage.h"
#include "ui/web/MessageScheme.h"

#include <QtCore/QElapsedTimer>
#include <QtTest/QTest>
#include <QtWebEngineCore/QWebEngineSettings>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>
#include <algorithm>
#include <cstdio>

using namespace ostrel;

namespace {

// A newsletter of about 200 KB: nested tables, inline styles, headings, links and small data: images.
QString newsletter(int variant)
{
    const QString pixel
        = QStringLiteral("data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");
    QString html = QStringLiteral("<!-- %1 --><table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" "
                                  "style=\"background:#f4f4f7\"><tr><td align=\"center\">")
                       .arg(variant);
    int story = 0;
    while (html.size() < 200 * 1024) {
        html += QStringLiteral(
            "<table width=\"600\" style=\"background:#ffffff;margin:12px 0;border-radius:6px\"><tr>"
            "<td style=\"padding:18px 24px;font-family:Helvetica,Arial,sans-serif\">"
            "<img src=\"%1\" width=\"552\" height=\"4\" alt=\"\" style=\"display:block\">"
            "<h2 style=\"font-size:20px;color:#222;margin:8px 0\">Story %2: what changed this week</h2>"
            "<p style=\"font-size:14px;line-height:21px;color:#444\">Lorem ipsum dolor sit amet, consectetur "
            "adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim "
            "veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat.</p>"
            "<table><tr><td style=\"padding:4px 8px;background:#0a66d0;border-radius:4px\">"
            "<a href=\"https://example.org/story/%2?utm_source=newsletter\" style=\"color:#fff;text-decoration:none\">"
            "Read more</a></td></tr></table></td></tr></table>")
                    .arg(pixel)
                    .arg(++story);
    }
    return html + QStringLiteral("</td></tr></table>");
}

// A plain-text message of a few paragraphs, with a quote.
QString letter(int variant)
{
    QString text = QStringLiteral("Hi Ada,\n\nthanks for the figures (%1). A few notes below.\n\n").arg(variant);
    for (int i = 0; i < 12; ++i)
        text += QStringLiteral("%1. The second quarter looks better than we planned; the numbers for the new "
                               "offices are in the sheet, and the travel costs are down again.\n")
                    .arg(i + 1);
    return text + QStringLiteral("\n> Can we move the meeting to Thursday?\nYes, 3pm works.\n\n-- \nCharles\n");
}

Email email(const QString &id, const QString &body, bool html, int minute)
{
    Email message(id);
    message.blobId = QStringLiteral("B") + id;
    message.threadId = QStringLiteral("T") + id;
    message.mailboxIds = JMAPSet { { QStringLiteral("inbox"), true } };
    message.keywords = JMAPSet { { QStringLiteral("$seen"), true } };
    message.subject = html ? QStringLiteral("Weekly newsletter") : QStringLiteral("Re: Quarterly figures");
    message.from = QList<EmailAddress> { EmailAddress { html ? QStringLiteral("News") : QStringLiteral("Charles"),
        html ? QStringLiteral("news@example.org") : QStringLiteral("charles@example.org") } };
    message.to = QList<EmailAddress> { EmailAddress { std::nullopt, QStringLiteral("me@example.org") } };
    message.receivedAt = QDateTime::currentDateTimeUtc().addSecs(-60 * minute);
    message.size = body.size();
    message.preview = QStringLiteral("A preview of the message, long enough to look like the first line.");
    EmailBodyPart part;
    part.partId = QStringLiteral("1");
    part.type = html ? QStringLiteral("text/html") : QStringLiteral("text/plain");
    (html ? message.htmlBody : message.textBody) = QList<EmailBodyPart> { part };
    message.bodyValues = QMap<QString, EmailBodyValue> { { QStringLiteral("1"), EmailBodyValue { body, {}, {} } } };
    message.attachments = QList<EmailBodyPart>();
    return message;
}

// Processes events until the view's page has finished loading; false after 30 seconds.
bool spinUntilLoaded(bool &finished)
{
    QElapsedTimer limit;
    limit.start();
    while (!finished && limit.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return finished;
}

// Times `start` until the view's next successful loadFinished, in milliseconds (negative on failure).
// The moments of the view's loadStarted and of `start` returning are noted in `steps`.
struct LoadSteps {
    double returned = 0;
    double started = 0;
};
double timeLoad(QWebEngineView &view, const std::function<void()> &start, LoadSteps *steps = nullptr)
{
    // A pane's load counts once the page it asked for has finished (not an earlier one still going).
    auto *messageView = qobject_cast<HTMLMessageView *>(&view);
    QElapsedTimer clock;
    bool finished = false;
    LoadSteps noted;
    const QMetaObject::Connection began
        = QObject::connect(&view, &QWebEngineView::loadStarted, [&] { noted.started = clock.nsecsElapsed() / 1e6; });
    const QMetaObject::Connection ended = QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool ok) {
        finished = finished || (ok && (!messageView || view.url() == messageView->messagePage().expected()));
    });
    clock.start();
    start();
    noted.returned = clock.nsecsElapsed() / 1e6;
    const bool ok = spinUntilLoaded(finished);
    const double elapsed = clock.nsecsElapsed() / 1e6;
    QObject::disconnect(began);
    QObject::disconnect(ended);
    if (steps)
        *steps = noted;
    return ok ? elapsed : -1;
}

// Median time of `work` in microseconds, over a few runs.
double medianMicroseconds(const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < 9; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        times.push_back(clock.nsecsElapsed() / 1e3);
    }
    return bench::median(times);
}

} // namespace

int main(int argc, char **argv)
{
    MessageScheme::registerScheme();
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(3, atoi(argv[1])) : 15;
    const bool trace = qEnvironmentVariableIsSet("BENCH_TRACE");

    modeltest::ModelFixture fixture;
    fixture.preferences.setShowSenderLogos(false);
    const AccountCredentials credentials = modeltest::jmapCredentials(QStringLiteral("me@example.org"));
    const auto backend = fixture.saveAccount(
        credentials, { modeltest::mailbox(QStringLiteral("inbox"), QStringLiteral("Inbox"), QStringLiteral("inbox")) });
    // The list: messages a minute apart, plain text and HTML alternately, every body in the cache.
    const int listed = 2 * (rounds + 4) + 2;
    QList<Email> messages;
    for (int n = 0; n < listed; ++n) {
        const bool html = n % 2 == 1;
        messages << email(QStringLiteral("m%1").arg(n), html ? newsletter(n) : letter(n), html, n);
    }
    for (const Email &message : std::as_const(messages)) {
        Email envelope = message;
        envelope.bodyValues.reset();
        backend->serverEmails << envelope;
    }
    MailModel &model = fixture.make();
    QCoro::waitFor(model.start());
    for (const Email &message : std::as_const(messages))
        QCoro::waitFor(model.store()->saveBody(message, uuidText(credentials.id)));

    // The bare view: the message profile's settings on a view of its own, the page put in by setHtml.
    QWebEngineView bare;
    QWebEngineSettings *settings = bare.settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    settings->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    bare.resize(900, 560);
    bare.show();
    int variant = 0;
    const auto bareLoad = [&](const QString &html, LoadSteps *steps = nullptr) {
        const QString page = HTMLMessageView::displayPage(html);
        return timeLoad(
            bare, [&] { bare.setHtml(page, QUrl(QStringLiteral("about:blank"))); }, steps);
    };

    // --- 1. Opening the newsletter -----------------------------------------------------------------
    std::vector<double> bareOpen, paneOpen, syncSteps, startSteps, bareStart;
    double renderUs = 0, attachmentsUs = 0, bannerUs = 0, pageUs = 0, headerUs = 0;
    {
        MessageDetailView pane(model);
        pane.resize(900, 700);
        pane.show();
        const QUuid account = credentials.id;
        const auto paneLoad = [&](const Email &message, LoadSteps *steps = nullptr) {
            return timeLoad(
                *WebMessageBodyView::of(pane.webView()), [&] { model.setOpenedMessage(MessageItem(account, message)); }, steps);
        };
        for (int i = -2; i < rounds; ++i) {
            const QString html = newsletter(++variant);
            LoadSteps bareNoted, paneNoted;
            const double base = bareLoad(html, &bareNoted);
            const double work = paneLoad(email(QStringLiteral("n%1").arg(variant), html, true, 0), &paneNoted);
            if (base < 0 || work < 0) {
                std::fprintf(stderr, "round %d: a page did not finish loading\n", i);
                return 1;
            }
            if (i < 0)
                continue;
            bareOpen.push_back(base);
            paneOpen.push_back(work);
            syncSteps.push_back(paneNoted.returned);
            startSteps.push_back(paneNoted.started);
            bareStart.push_back(bareNoted.started);
        }
        if (trace) {
            // The pane's own steps, each timed alone on the message of the last round.
            const Email message = email(QStringLiteral("n%1").arg(variant), newsletter(variant), true, 0);
            const MessageItem item(account, message);
            ReadingPanePresenter &presenter = pane.presenter();
            std::optional<QString> rendered;
            renderUs = medianMicroseconds([&] { rendered = model.renderedHTML(message, account); });
            attachmentsUs = medianMicroseconds([&] { (void)ReadingPanePresenter(model, item).attachments(); });
            bannerUs = medianMicroseconds([&] { (void)presenter.showsBanner(rendered); });
            pageUs = medianMicroseconds([&] {
                const QByteArray page
                    = HTMLMessageView::displayPage(HTMLMessageView::withoutRefresh(*rendered)).toUtf8();
                (void)HTMLMessageView::fitsInContent(page);
            });
            headerUs = medianMicroseconds([&] { delete new MessageHeader(presenter, item, &pane); });
        }
    }

    // --- 2. The next message with the arrow key ------------------------------------------------------
    std::vector<double> bareNext, paneNext, nextRow, nextBody, nextShown, nextStarted, nextReturned, bareNextStarted;
    {
        // Traced: when the model opened the list row, when the body from the cache replaced it (noted
        // before the pane hears of it), and when the pane had dealt with that body (noted after).
        QObject listening; // the connections below end with this block
        QElapsedTimer pressed;
        double rowAt = 0, bodyAt = 0, shownAt = 0;
        const auto opened = [&](MailModel::Property property, double &row, double &body) {
            if (property != MailModel::Property::openedMessage || !model.openedMessage())
                return;
            (model.openedMessage()->email.bodyValues ? body : row) = pressed.nsecsElapsed() / 1e6;
        };
        QObject::connect(&model, &MailModel::changed, &listening,
            [&](MailModel::Property property) { opened(property, rowAt, bodyAt); });
        MainWindow window(model, fixture.preferences);
        auto *pane = new MessageDetailView(model, &window);
        window.setReadingPane(pane);
        window.setStartsModel(false);
        window.resize(1180, 760);
        window.show();
        model.setSelection(SidebarSelection::mailbox(model.accounts().first()->ref(QStringLiteral("inbox"))));
        if (!modeltest::settleList(model) || model.visibleMessages().size() != listed) {
            std::fprintf(stderr, "the list did not load (%lld rows)\n", qlonglong(model.visibleMessages().size()));
            return 1;
        }
        QListView *list = window.messageList()->list();
        list->setFocus();
        list->setCurrentIndex(list->model()->index(0, 0));
        double unused = 0;
        QObject::connect(&model, &MailModel::changed, &listening,
            [&](MailModel::Property property) { opened(property, unused, shownAt); });
        const auto arrow = [&](LoadSteps *steps = nullptr) {
            return timeLoad(
                *WebMessageBodyView::of(pane->webView()),
                [&] {
                    pressed.start();
                    QTest::keyClick(list, Qt::Key_Down);
                },
                steps);
        };
        if (arrow() < 0) { // onto the first HTML message; the next press goes to plain text
            std::fprintf(stderr, "the first message did not load\n");
            return 1;
        }
        const auto shownIndex = [&] {
            const QString id = pane->presenter().shown()->email.id;
            return int(std::find_if(messages.cbegin(), messages.cend(), [&](const Email &each) {
                return each.id == id;
            }) - messages.cbegin());
        };
        for (int i = -2; i < rounds; ++i) {
            // The same two pages as the two presses will show: plain text, then HTML.
            const int at = shownIndex();
            const auto pageOf = [&](int index) { return *model.renderedHTML(messages.at(index), credentials.id); };
            LoadSteps bareSteps1, bareSteps2, paneSteps1, paneSteps2;
            const double bare1 = bareLoad(pageOf(at + 1), &bareSteps1);
            const double bare2 = bareLoad(pageOf(at + 2), &bareSteps2);
            const double pane1 = arrow(&paneSteps1);
            const double row1 = rowAt, body1 = bodyAt, shown1 = shownAt;
            const double pane2 = arrow(&paneSteps2);
            const double row2 = rowAt, body2 = bodyAt, shown2 = shownAt;
            if (bare1 < 0 || bare2 < 0 || pane1 < 0 || pane2 < 0) {
                std::fprintf(stderr, "round %d: a page did not finish loading\n", i);
                return 1;
            }
            if (shownIndex() != at + 2) {
                std::fprintf(stderr, "round %d: the arrow key did not reach the next message\n", i);
                return 1;
            }
            if (i < 0)
                continue;
            bareNext.push_back(bare1 + bare2);
            paneNext.push_back(pane1 + pane2);
            nextRow.push_back(row1 + row2);
            nextBody.push_back(body1 + body2);
            nextShown.push_back(shown1 + shown2);
            nextStarted.push_back(paneSteps1.started + paneSteps2.started);
            nextReturned.push_back(paneSteps1.returned + paneSteps2.returned);
            bareNextStarted.push_back(bareSteps1.started + bareSteps2.started);
        }
    }

    const double base = bench::median(bareOpen), work = bench::median(paneOpen);
    std::printf("Opening a cached HTML newsletter of %d KB, %d interleaved rounds after 2 warm-up rounds "
                "(wall-clock medians, until loadFinished):\n",
        int(newsletter(0).size() / 1024), rounds);
    std::printf("  bare QWebEngineView: setHtml(display page)                    %8.1f ms\n", base);
    std::printf("  reading pane: opened message set, header, tests, page loaded   %8.1f ms\n", work);
    std::printf("  ratio %.2f (target <= 1.3)\n", work / base);
    if (trace) {
        std::printf("  pane, step by step (the steps timed alone, medians):\n");
        std::printf("    setOpenedMessage until it returns (all of the below, load asked)   %8.2f ms\n",
            bench::median(syncSteps));
        std::printf(
            "      renderedHTML (renderable HTML, images, highlights)              %8.2f ms\n", renderUs / 1000);
        std::printf(
            "      attachment test (fresh presenter: rendering, file attachments)  %8.2f ms\n", attachmentsUs / 1000);
        std::printf(
            "      remote-content banner test                                      %8.2f ms\n", bannerUs / 1000);
        std::printf("      page text (refresh made inert, head and tail, UTF-8, size test) %8.2f ms\n", pageUs / 1000);
        std::printf(
            "      message header built                                            %8.2f ms\n", headerUs / 1000);
        std::printf("    loadStarted after                                                  %8.2f ms (bare %.2f)\n",
            bench::median(startSteps), bench::median(bareStart));
    }
    const double nextBase = bench::median(bareNext), nextWork = bench::median(paneNext);
    std::printf(
        "Next message with the arrow key, plain text and HTML alternately, %d rounds of two presses:\n", rounds);
    std::printf("  bare QWebEngineView: setHtml of the same two pages in turn      %8.1f ms\n", nextBase);
    std::printf("  main window: two Down presses, each until the pane's page loaded %8.1f ms\n", nextWork);
    std::printf("  ratio %.2f (target <= 1.3)\n", nextWork / nextBase);
    if (trace) {
        std::printf("  pane, step by step (sums over the two presses, medians):\n");
        std::printf("    key press handled (selection, list row opened, spinner)            %8.2f ms\n",
            bench::median(nextReturned));
        std::printf("    list row opened after                                              %8.2f ms\n",
            bench::median(nextRow));
        std::printf("    body from the cache opened after                                   %8.2f ms\n",
            bench::median(nextBody));
        std::printf("    the pane done with that body (header, HTML, banner, page asked) after %6.2f ms\n",
            bench::median(nextShown));
        std::printf("    loadStarted after                                                  %8.2f ms (bare %.2f)\n",
            bench::median(nextStarted), bench::median(bareNextStarted));
    }
    bench::printMachine();
    return 0;
}
