#pragma once
// The web page of a message view: its request guard and its navigation policy.
//
// Requests: a page whose load was allowed remote content loads anything; any other page is held to
// the blocking rule list (everything but data: URLs), and to nothing at all when the list cannot be
// had: the guard fails closed. The message page's own address always passes.
//
// Navigation: a link the user activates is handed to the link opener and cancelled; the main frame
// may go only to the page the view loads now (or a fragment of it); every other main-frame
// navigation (a refresh instruction, a redirect) is cancelled without a trace. Sub-frames may load,
// under the same request guard.

#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineUrlRequestInterceptor>

#include <functional>

namespace ostrel {

class ContentRuleList;

class MessageContentGuard final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

    // Whether a request from the page at `firstParty` may load `url`.
    bool allows(const QUrl &url, const QUrl &firstParty) const;
    // The page address that may load remote content; empty for none.
    QUrl remoteAllowedPage;
    // Where the rule list comes from: MessageHTML::blockingRules unless replaced.
    std::function<void(const std::function<void(const ContentRuleList *)> &)> rules;
    // Blocked requests, for the record of tests and logs.
    int blockedCount = 0;
};

class MessagePage final : public QWebEnginePage {
    Q_OBJECT
public:
    explicit MessagePage(QObject *parent = nullptr);

    MessageContentGuard &guard() { return *m_guard; }
    // The address the main frame is meant to show.
    QUrl expected;
    std::function<void(const QUrl &)> openLink;

signals:
    // A navigation that was cancelled without going anywhere (a refresh, a redirect, a form).
    void navigationRefused(const QUrl &url);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;

private:
    MessageContentGuard *m_guard;
};

} // namespace ostrel
