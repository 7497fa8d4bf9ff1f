/*
 * Shows message HTML by publishing a complete page under the view's own number in the message
 * scheme and loading its address. Reloads are numbered: when remote content is not allowed, the
 * load waits for the blocking rules, and an answer belonging to an older number is ignored. The
 * guard is told which page address may fetch remote content before the load starts.
 */
#include "ui/message/HTMLMessageView.h"

#include "search/MessageHTML.h"
#include "ui/message/MessagePage.h"
#include "ui/message/MessageScheme.h"
#include "ui/message/MessageViewServices.h"

#include <QtCore/QPointer>

namespace ostrel {

HTMLMessageView::HTMLMessageView(QWidget *parent)
    : QWebEngineView(parent)
    , m_page(new MessagePage(this))
    , m_view(MessageScheme::nextView())
{
    m_page->openLink = [](const QUrl &url) { MessageViewServices::shared().openLink(url); };
    setPage(m_page);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
}

HTMLMessageView::~HTMLMessageView()
{
    // Pages are published under this view's number, so they are withdrawn together with it.
    MessageScheme::withdraw(m_view);
}

const QString &HTMLMessageView::pageHead()
{
    // Built on the first call and shared by all views afterwards.
    static const QString head = QStringLiteral(
        "<!doctype html>\n"
        "<html><head>\n"
        "<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<style>\n"
        "  html { -webkit-text-size-adjust: 100%; }\n"
        "  body {\n"
        "    margin: 0; padding: 16px 22px 40px 22px;\n"
        "    background: #ffffff; color: #1d1d1f;\n"
        "    font: 14px/1.5 -apple-system, BlinkMacSystemFont, \"SF Pro Text\", \"Helvetica Neue\", sans-serif;\n"
        "    word-wrap: break-word; overflow-wrap: anywhere;\n"
        "  }\n"
        "  img { max-width: 100%; height: auto; }\n"
        "  .ostrel-embedded { margin-top: 12px; }\n"
        "  .ostrel-embedded img { display: block; margin: 8px 0; }\n"
        "  table { max-width: 100%; }\n"
        "  pre.ostrel-plain {\n"
        "    font: 13px/1.5 ui-monospace, \"SF Mono\", Menlo, monospace;\n"
        "    white-space: pre-wrap; margin: 0;\n"
        "  }\n"
        "  blockquote {\n"
        "    margin: 0 0 0 8px; padding-left: 12px;\n"
        "    border-left: 2px solid #c8c8cc; color: #4a4a4f;\n"
        "  }\n"
        "  a { color: #0a66d0; }\n"
        "</style>\n"
        "</head><body>\n");
    return head;
}

QString HTMLMessageView::displayPage(const QString &html)
{
    return pageHead() + html + QStringLiteral("\n</body></html>");
}

// Renames the attribute instead of removing the tag: <meta http-equiv="refresh" content="5">
// becomes <meta data-inert-equiv="refresh" content="5">, which the engine ignores. This is a text
// search, so a tag with http-equiv and the word "refresh" anywhere in it is renamed too.
QString HTMLMessageView::withoutRefresh(const QString &html)
{
    QString result;
    qsizetype done = 0;
    for (qsizetype at = html.indexOf(u"<meta", 0, Qt::CaseInsensitive); at >= 0;
         at = html.indexOf(u"<meta", at + 5, Qt::CaseInsensitive)) {
        const qsizetype end = html.indexOf(u'>', at);
        // A tag that is never closed is taken to run to the end of the text.
        const QStringView tag = QStringView(html).mid(at, end < 0 ? html.size() - at : end - at);
        const qsizetype equiv = tag.indexOf(u"http-equiv", 0, Qt::CaseInsensitive);
        if (equiv < 0 || tag.indexOf(u"refresh", 0, Qt::CaseInsensitive) < 0)
            continue;
        result += QStringView(html).mid(done, at + equiv - done);
        result += QStringLiteral("data-inert-equiv");
        // Skips the 10 characters of "http-equiv"; the text from here on is copied by the next
        // match or after the loop.
        done = at + equiv + 10;
        if (end < 0)
            break;
    }
    // Any replacement moves `done` past the attribute, so zero means that nothing was found.
    if (done == 0)
        return html;
    result += QStringView(html).mid(done);
    return result;
}

void HTMLMessageView::setLinkOpener(std::function<void(const QUrl &)> opener)
{
    m_page->openLink = std::move(opener);
}

void HTMLMessageView::reload(const QString &html, bool allowsRemoteContent)
{
    if (m_lastRendered == html && m_lastAllowedRemote == allowsRemoteContent)
        return;
    // Recorded before the rules arrive, so the same request made again during the wait is skipped.
    m_lastRendered = html;
    m_lastAllowedRemote = allowsRemoteContent;
    // Raised on both paths: a load with remote content allowed also outdates an answer still
    // awaited by an earlier one.
    const quint64 load = ++m_load;
    if (allowsRemoteContent) {
        loadPage(load, html, true);
        return;
    }
    QPointer<HTMLMessageView> self(this);
    MessageHTML::blockingRules([self, load, html](const ContentRuleList *) {
        // A late answer for an older load never replaces the page of a newer one.
        if (self && self->m_load == load)
            self->loadPage(load, html, false); // the guard blocks everything when `rules` is none
    });
}

void HTMLMessageView::loadPage(quint64 load, const QString &html, bool allowsRemoteContent)
{
    const QUrl url = MessageScheme::publish(m_view, load, displayPage(withoutRefresh(html)));
    // The page and its guard must know the address before load() starts. Permission is tied to
    // this one address, and an empty URL grants it to none.
    m_page->expected = url;
    m_page->guard().remoteAllowedPage = allowsRemoteContent ? url : QUrl();
    ++m_loadsStarted;
    m_page->load(url);
}

} // namespace ostrel
