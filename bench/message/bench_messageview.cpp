// Opening a cached 200 KB HTML newsletter in the reading pane until its page has finished loading,
// against loading the same page into a bare web view with the same settings. Wall-clock medians of
// interleaved runs (the work happens in the web engine's own threads and process).
//
// Run: QTWEBENGINE_DISABLE_SANDBOX=1 (as root) QT_QPA_PLATFORM=offscreen ./bench_messageview [runs]

#include "common/BenchTiming.h"
#include "model/ModelTestSupport.h"

#include "ui/message/HTMLMessageView.h"
#include "ui/message/MessageDetailView.h"
#include "ui/message/MessageScheme.h"

#include <QtCore/QElapsedTimer>
#include <QtWebEngineCore/QWebEngineSettings>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>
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

Email email(const QString &id, const QString &html)
{
    Email message(id);
    message.subject = QStringLiteral("Weekly newsletter");
    message.from = QList<EmailAddress> { EmailAddress { QStringLiteral("News"), QStringLiteral("news@example.org") } };
    message.to = QList<EmailAddress> { EmailAddress { std::nullopt, QStringLiteral("me@example.org") } };
    message.receivedAt = QDateTime::currentDateTimeUtc();
    EmailBodyPart part;
    part.partId = QStringLiteral("1");
    part.type = QStringLiteral("text/html");
    message.htmlBody = QList<EmailBodyPart> { part };
    message.bodyValues = QMap<QString, EmailBodyValue> { { QStringLiteral("1"), EmailBodyValue { html, {}, {} } } };
    message.attachments = QList<EmailBodyPart>();
    return message;
}

bool waitForLoad(QWebEngineView &view, const std::function<void()> &start)
{
    bool finished = false;
    const QMetaObject::Connection connection
        = QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool) { finished = true; });
    start();
    QElapsedTimer limit;
    limit.start();
    while (!finished && limit.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QObject::disconnect(connection);
    return finished;
}

} // namespace

int main(int argc, char **argv)
{
    MessageScheme::registerScheme();
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(3, atoi(argv[1])) : 15;

    modeltest::ModelFixture fixture;
    fixture.preferences.setShowSenderLogos(false);
    MailModel &model = fixture.make();
    const QUuid account = QUuid::createUuid();

    MessageDetailView pane(model);
    pane.resize(900, 700);
    pane.show();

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
    const auto paneRun = [&] {
        const QString html = newsletter(++variant);
        const bool ok = waitForLoad(*pane.webView(),
            [&] { model.setOpenedMessage(MessageItem(account, email(QStringLiteral("m%1").arg(variant), html))); });
        return ok;
    };
    const auto bareRun = [&] {
        const QString page = HTMLMessageView::displayPage(newsletter(++variant));
        return waitForLoad(bare, [&] { bare.setHtml(page, QUrl(QStringLiteral("about:blank"))); });
    };
    // Warm both engines up once.
    paneRun();
    bareRun();

    std::vector<double> baseTimes, workTimes;
    QElapsedTimer timer;
    for (int i = 0; i < runs; ++i) {
        timer.start();
        if (!bareRun())
            fprintf(stderr, "bare view did not finish\n");
        baseTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.start();
        if (!paneRun())
            fprintf(stderr, "reading pane did not finish\n");
        workTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const double base = bench::median(baseTimes);
    const double work = bench::median(workTimes);
    printf(
        "HTML newsletter, %d KB, %d interleaved runs (wall-clock medians)\n", int(newsletter(0).size() / 1024), runs);
    printf("  bare QWebEngineView setHtml   %8.1f ms\n", base);
    printf("  reading pane (open message)   %8.1f ms\n", work);
    printf("  ratio                         %8.2f  (limit 1.50)\n", work / base);
    return 0;
}
