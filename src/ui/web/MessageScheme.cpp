/*
 * Keeps the latest page of each view in memory and answers the engine's requests for it. A page
 * goes in under its view number through publish; a request comes back through the handler on the
 * shared profile, which splits the address into its two numbers and looks them up in the same map.
 * The map, the profile and the counter are static and have no lock. registerScheme has to run
 * before profile builds anything, since the profile serves that scheme.
 */
#include "ui/web/MessageScheme.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QLoggingCategory>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineSettings>
#include <QtWebEngineCore/QWebEngineUrlRequestJob>
#include <QtWebEngineCore/QWebEngineUrlScheme>
#include <QtWebEngineCore/QWebEngineUrlSchemeHandler>

namespace ostrel {

namespace {

bool registered = false;

// The current page of each view, keyed by view number, with the load number it was published for.
struct Published {
    quint64 load = 0;
    QByteArray html;
};
QHash<quint64, Published> &pages()
{
    static QHash<quint64, Published> map;
    return map;
}

// "page/<view>/<load>" into its two numbers.
bool parse(const QUrl &url, quint64 &view, quint64 &load)
{
    // Both numbers may be overwritten even when the result is false, so callers use them only
    // after true.
    if (url.scheme() != QLatin1String(MessageScheme::name))
        return false;
    // "ostrel-message:page/3/7" has the path "page/3/7", three pieces. A leading slash would add
    // an empty first piece and the address would be refused.
    const QStringList pieces = url.path().split(QLatin1Char('/'));
    if (pieces.size() != 3 || pieces.at(0) != u"page")
        return false;
    bool viewOk = false, loadOk = false;
    view = pieces.at(1).toULongLong(&viewOk);
    load = pieces.at(2).toULongLong(&loadOk);
    return viewOk && loadOk;
}

class PageHandler final : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const QByteArray *html = MessageScheme::page(job->requestUrl());
        if (!html || job->requestMethod() != "GET") {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The buffer belongs to the job and goes with it. It holds its own QByteArray, so a page
        // published while the reply is still being read does not change what is sent.
        auto *body = new QBuffer(job);
        body->setData(*html);
        body->open(QIODevice::ReadOnly);
        job->reply("text/html;charset=utf-8", body);
    }
};

} // namespace

void MessageScheme::registerScheme()
{
    if (registered)
        return;
    // No flags: a local scheme's pages may not load anything from the web, which would leave "Load
    // Remote Content" nothing to do (the request guard decides instead), and a secure one would drop
    // plain-http images as mixed content.
    QWebEngineUrlScheme scheme(name);
    // Path syntax means no host and no "//", which is the form address builds and parse expects.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags({});
    QWebEngineUrlScheme::registerScheme(scheme);
    registered = true;
}

bool MessageScheme::isRegistered()
{
    return registered;
}

QWebEngineProfile *MessageScheme::profile()
{
    static QWebEngineProfile *shared = nullptr;
    if (shared)
        return shared;
    if (!registered)
        qWarning("ostrel: MessageScheme::registerScheme() was not called before the first message page");
    shared = new QWebEngineProfile(QCoreApplication::instance()); // no storage name: off the record
    shared->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    shared->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    shared->setSpellCheckEnabled(false);
    // Set on the profile, these are the defaults of every page made on it, link-catching windows
    // included.
    QWebEngineSettings *settings = shared->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    settings->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    settings->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    // Installing does not pass ownership, so the profile is made the handler's parent.
    shared->installUrlSchemeHandler(name, new PageHandler(shared));
    return shared;
}

void MessageScheme::publish(quint64 view, quint64 load, const QByteArray &html)
{
    // Replaces the view's earlier entry: after load 8 of view 3 is published, the address of load
    // 7 finds nothing.
    pages().insert(view, Published { load, html });
}

QUrl MessageScheme::address(quint64 view, quint64 load)
{
    QUrl url;
    url.setScheme(QLatin1String(name));
    url.setPath(QStringLiteral("page/%1/%2").arg(view).arg(load));
    return url;
}

void MessageScheme::withdraw(quint64 view)
{
    pages().remove(view);
}

// The pointer leads into the map and holds only until the next publish or withdraw; use or copy
// the page at once.
const QByteArray *MessageScheme::page(const QUrl &url)
{
    quint64 view = 0, load = 0;
    if (!parse(url, view, load))
        return nullptr;
    const auto found = pages().constFind(view);
    if (found == pages().cend() || found->load != load)
        return nullptr;
    return &found->html;
}

quint64 MessageScheme::nextView()
{
    static quint64 counter = 0;
    // Numbers start at 1, so 0 is not handed out.
    return ++counter;
}

} // namespace ostrel
