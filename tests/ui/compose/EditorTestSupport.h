#pragma once
// Waiting on an editor page in the real web engine: script results and the HTML it holds.

#include "RunTask.h"
#include "ui/compose/RichTextController.h"
#include "ui/web/WebComposeEditor.h"

#include <QtTest/QtTest>
#include <QtWebEngineCore/QWebEnginePage>
#include <memory>

namespace ostrel::test {

// The result of a script on the page, waited for.
inline QVariant evaluate(QWebEnginePage *page, const QString &script)
{
    auto result = std::make_shared<std::optional<QVariant>>();
    page->runJavaScript(script, [result](const QVariant &value) { *result = value; });
    [&] { QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), 15000); }();
    return result->value_or(QVariant());
}

// The web editor behind a compose editor (test programs link the web parts).
inline WebComposeEditor *web(ComposeEditor *editor)
{
    return qobject_cast<WebComposeEditor *>(editor);
}

// Waits until the page's bridge is up and holds its body.
inline bool waitForBridge(ComposeEditor &editor)
{
    WebComposeEditor *shown = web(&editor);
    return shown && QTest::qWaitFor([&] { return shown->isReady(); }, 20000);
}

inline QString editorHTML(RichTextController &controller)
{
    return testing::run(controller.currentHTML()).value_or(QStringLiteral("<none>"));
}

} // namespace ostrel::test
