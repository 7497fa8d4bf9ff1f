#include "ui/web/MessagePage.h"

#include "search/ContentRuleList.h"
#include "search/MessageHTML.h"
#include "ui/web/MessageScheme.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QColor>
#include <QtWebEngineCore/QWebEngineUrlRequestInfo>

namespace ostrel {

namespace {

// A window a message asks for (a link with a target): it never shows; the first address it is sent
// to goes to the link opener. Without scripts only a user's click can ask for a window.
class LinkCatcher final : public QWebEnginePage {
public:
    LinkCatcher(QWebEngineProfile *profile, std::function<void(const QUrl &)> open, QObject *parent)
        : QWebEnginePage(profile, parent)
        , m_open(std::move(open))
    {
        QTimer::singleShot(10000, this, &QObject::deleteLater);
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (isMainFrame && !m_used && type == NavigationTypeLinkClicked && m_open) {
            m_used = true;
            m_open(url);
        }
        QTimer::singleShot(0, this, &QObject::deleteLater);
        return false;
    }

private:
    std::function<void(const QUrl &)> m_open;
    bool m_used = false;
};

bool samePage(const QUrl &a, const QUrl &b)
{
    return !b.isEmpty() && a.adjusted(QUrl::RemoveFragment) == b.adjusted(QUrl::RemoveFragment);
}

} // namespace

void MessageContentGuard::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    // The main frame loads what the navigation policy let through: the view's own page.
    if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
        return;
    if (!allows(info.requestUrl(), info.firstPartyUrl())) {
        ++blockedCount;
        info.block(true);
    }
}

bool MessageContentGuard::allows(const QUrl &url, const QUrl &firstParty) const
{
    if (url.scheme() == QLatin1String(MessageScheme::name))
        return true;
    if (!remoteAllowedPage.isEmpty() && samePage(firstParty, remoteAllowedPage))
        return true;
    bool blocked = true; // no rules, nothing loads
    const auto answer = [&](const ContentRuleList *list) {
        if (list)
            blocked = list->blocks(url.toString(QUrl::FullyEncoded));
    };
    if (rules)
        rules(answer);
    else
        MessageHTML::blockingRules(answer);
    return !blocked;
}

MessagePage::MessagePage(QObject *parent)
    : QWebEnginePage(MessageScheme::profile(), parent)
    , m_guard(new MessageContentGuard(this))
{
    setUrlRequestInterceptor(m_guard);
}

void MessagePage::expect(const QUrl &url, bool asContent)
{
    m_expected = url;
    m_asContent = asContent;
    m_started = false;
}

bool MessagePage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // Given text comes as a typed navigation to a data: address, which only the view's own calls
    // make (a page cannot send its main frame to a data: address).
    const bool ownLoad
        = m_asContent ? type == NavigationTypeTyped && url.scheme() == QLatin1String("data") : url == m_expected;
    if (isMainFrame && !m_started && ownLoad) {
        m_started = true;
        return true;
    }
    if (type == NavigationTypeLinkClicked) {
        if (openLink)
            openLink(url);
        return false;
    }
    // The engine names a frame's first load "other"; a refresh inside it comes as a redirect, a
    // reload as a reload. (A frame's about:srcdoc document is made without a navigation the page is
    // asked about: the view gives the message no srcdoc frames.)
    if (!isMainFrame && type == NavigationTypeOther
        && (url.scheme() == QLatin1String("data") || url.toString() == QLatin1String("about:blank")))
        return true;
    emit navigationRefused(url, isMainFrame);
    return false;
}

QWebEnginePage *MessagePage::createWindow(WebWindowType)
{
    return new LinkCatcher(profile(), openLink, this);
}

} // namespace ostrel
