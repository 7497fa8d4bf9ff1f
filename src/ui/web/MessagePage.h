#pragma once
// The web page of a message view: its request guard and its navigation policy.
//
// Requests: a page whose load was allowed remote content loads anything; any other page is held to
// the blocking rule list (everything but data: URLs), and to nothing at all when the list cannot be
// had: the guard fails closed. The message page's own address always passes.
//
// Navigation: a link the user activates is handed to the link opener and cancelled. The main frame
// goes once to the page the view loads now and nowhere after it: a refresh instruction, a redirect or
// a reload is cancelled without a trace, so a message can never reload itself. A sub-frame may only
// take its first load of about:blank or a data: address (a frame the message holds); every later
// navigation of a frame (a refresh inside it) and every frame from elsewhere is cancelled too.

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
    // Readies the page for the view's next load: its main frame may go to `url` once, or, when the
    // text is given directly (`asContent`), to the data: address the engine makes of it.
    void expect(const QUrl &url, bool asContent = false);
    // The address the main frame is meant to show.
    const QUrl &expected() const { return m_expected; }
    std::function<void(const QUrl &)> openLink;

signals:
    // A navigation that was cancelled without going anywhere (a refresh, a redirect, a form).
    void navigationRefused(const QUrl &url, bool isMainFrame);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;

private:
    MessageContentGuard *m_guard;
    QUrl m_expected;
    bool m_asContent = false;
    bool m_started = false;
};

} // namespace ostrel
