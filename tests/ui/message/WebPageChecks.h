#pragma once
// Waiting for message pages and looking into them from the tests' own script world (the page's own
// scripts stay off).

#include "ui/message/MessageDetailView.h"
#include "ui/web/HTMLMessageView.h"
#include "ui/web/MessagePage.h"

#include <QtCore/QBuffer>
#include <QtGui/QPageLayout>
#include <QtGui/QPainter>
#include <QtPdf/QPdfDocument>
#include <QtTest/QtTest>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineScript>

namespace ostrel::test {

// The web view of a pane's body (test programs link the web parts).
inline HTMLMessageView *htmlView(MessageDetailView &pane)
{
    return WebMessageBodyView::of(pane.webView());
}

inline bool waitUntil(const std::function<bool()> &condition, int ms = 15000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Reloads the view and waits for the page to finish loading; false when it did not. The view's own
// state is waited on, not the next load signal: a page shown before its load ended still sends one.
inline bool loadAndWait(HTMLMessageView &view, const QString &html, bool remote)
{
    const int before = view.loadsStarted();
    view.reload(html, remote);
    if (view.loadsStarted() == before)
        return true;
    return waitUntil([&] { return !view.isLoading(); }, 20000);
}

inline QVariant evaluate(QWebEngineView &view, const QString &script)
{
    QVariant result;
    bool done = false;
    view.page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    waitUntil([&] { return done; });
    return result;
}

// Whether the page of the view's latest load is the one showing, whole. The view's address turns to
// the new page's as its load begins, while the page before is still the document scripts reach: its
// "complete" says nothing of the new one, which a moment later has no body yet. The view's own load
// must have ended first.
inline bool pageShown(HTMLMessageView &view, const QString &alsoTrue = QStringLiteral("true"))
{
    return view.loadsStarted() > 0 && !view.isLoading() && view.url() == view.messagePage().expected()
        && evaluate(view, QStringLiteral("document.readyState == 'complete' && !!document.body && (%1)").arg(alsoTrue))
               .toBool();
}

// Whether the image with the id has been decoded (it loaded).
inline bool imageShows(QWebEngineView &view, const QString &id)
{
    return evaluate(view,
        QStringLiteral(
            "(function(){var i=document.getElementById('%1');return !!i && i.complete && i.naturalWidth>0;})()")
            .arg(id))
        .toBool();
}

// A picture of `window` with the pages of its web views drawn in (a plain grab leaves them blank);
// saved as <name>.png in the screenshot folder when screenshots are on.
inline void saveWebScreenshot(QWidget *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("OSTREL_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QCoreApplication::processEvents();
    QPixmap picture = window->grab();
    QPainter painter(&picture);
    for (QWebEngineView *view : window->findChildren<QWebEngineView *>()) {
        if (!view->isVisible() || !view->focusProxy())
            continue;
        const QPoint at = view->mapTo(window, QPoint(0, 0));
        // Without GL the page's own frames cannot be grabbed: the page is printed at the view's size
        // and the first printed page drawn in its place.
        QByteArray pdf;
        bool printed = false;
        const QPageLayout layout(QPageSize(QSizeF(view->width() * 0.75, view->height() * 0.75), QPageSize::Point),
            QPageLayout::Portrait, QMarginsF());
        view->page()->printToPdf(
            [&](const QByteArray &bytes) {
                pdf = bytes;
                printed = true;
            },
            layout);
        waitUntil([&] { return printed; });
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        const QImage frame = document.pageCount() > 0 ? document.render(0, view->size()) : QImage();
        painter.drawImage(at, frame);
    }
    painter.end();
    picture.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// A one-pixel GIF.
inline const QByteArray gif = QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");

} // namespace ostrel::test
