#pragma once
// Waiting for message pages and looking into them from the tests' own script world (the page's own
// scripts stay off).

#include "ui/message/HTMLMessageView.h"

#include <QtTest/QtTest>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineScript>

namespace ostrel::test {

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

// Reloads the view and waits for the page to finish loading; false when it did not.
inline bool loadAndWait(HTMLMessageView &view, const QString &html, bool remote)
{
    QSignalSpy finished(&view, &QWebEngineView::loadFinished);
    const int before = view.loadsStarted();
    view.reload(html, remote);
    if (view.loadsStarted() == before)
        return true;
    return finished.wait(20000) || !finished.isEmpty();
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

// Whether the image with the id has been decoded (it loaded).
inline bool imageShows(QWebEngineView &view, const QString &id)
{
    return evaluate(view,
        QStringLiteral(
            "(function(){var i=document.getElementById('%1');return !!i && i.complete && i.naturalWidth>0;})()")
            .arg(id))
        .toBool();
}

} // namespace ostrel::test
