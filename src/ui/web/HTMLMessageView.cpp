#include "ui/web/HTMLMessageView.h"

#include "app/ApplicationStyle.h"
#include "search/MessageHTML.h"
#include "ui/message/MessageViewServices.h"
#include "ui/web/MessagePage.h"
#include "ui/web/MessageScheme.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtGui/QFocusEvent>
#include <QtWebEngineCore/QWebEngineLoadingInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>
#include <array>
#include <utility>

namespace ostrel {

HTMLMessageView::HTMLMessageView(QWidget *parent)
    : QWebEngineView(parent)
    , m_page(new MessagePage(this))
    , m_view(MessageScheme::nextView())
{
    m_page->openLink = [](const QUrl &url) { MessageViewServices::shared().openLink(url); };
    setPage(m_page);
    // An opaque page in the pane's own colour: on a real display a transparent page, composited with
    // the window behind it, held back the first page of a new window (its load ended only many
    // seconds later, the pane blank meanwhile).
    m_page->setBackgroundColor(palette().color(QPalette::Base));
    connect(m_page, &QWebEnginePage::loadingChanged, this, &HTMLMessageView::loadingChanged);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    // The view may be made long after the focus went where it is (the reading pane makes it for its
    // first message): that is where the focus was before.
    if (QWidget *now = QApplication::focusWidget(); now && now != this && !isAncestorOf(now))
        m_focusBefore = now;
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && now != this && !isAncestorOf(now))
            m_focusBefore = now;
    });
}

void HTMLMessageView::childEvent(QChildEvent *event)
{
    QWebEngineView::childEvent(event);
    // The engine draws the page in a child widget of its own, made anew now and then.
    if (event->type() == QEvent::ChildAdded && event->child()->isWidgetType())
        event->child()->installEventFilter(this);
}

bool HTMLMessageView::eventFilter(QObject *watched, QEvent *event)
{
    // Showing a message never takes the keyboard from where the user left it (the message list,
    // whose single keys act on the message): focus the engine gives its page by itself, not from a
    // click, Tab or the window's activation, goes straight back.
    if (event->type() == QEvent::FocusIn && static_cast<QFocusEvent *>(event)->reason() == Qt::OtherFocusReason
        && m_focusBefore && m_focusBefore->isVisible() && m_focusBefore->window() == window()) {
        QMetaObject::invokeMethod(
            m_focusBefore.data(),
            [before = m_focusBefore] {
                if (before)
                    before->setFocus(Qt::OtherFocusReason);
            },
            Qt::QueuedConnection);
    }
    return QWebEngineView::eventFilter(watched, event);
}

HTMLMessageView::~HTMLMessageView()
{
    MessageScheme::withdraw(m_view);
}

const QString &HTMLMessageView::pageHead()
{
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

bool HTMLMessageView::isPlainText(const QString &html)
{
    return html.startsWith(QLatin1String("<pre class=\"ostrel-plain\">"));
}

QString HTMLMessageView::displayPage(const QString &html, const QPalette &palette)
{
    if (!isPlainText(html) || !ApplicationStyle::isDark(palette))
        return displayPage(html);
    const auto colour = [&](QPalette::ColorRole role) { return palette.color(role).name(QColor::HexRgb); };
    const QString style = QStringLiteral("<style>\n  body { background: ") + colour(QPalette::Base)
        + QStringLiteral("; color: ") + colour(QPalette::Text) + QStringLiteral("; }\n  a { color: ")
        + colour(QPalette::Link) + QStringLiteral("; }\n  blockquote { color: ") + colour(QPalette::PlaceholderText)
        + QStringLiteral("; }\n</style>\n");
    return pageHead() + style + html + QStringLiteral("\n</body></html>");
}

void HTMLMessageView::changeEvent(QEvent *event)
{
    QWebEngineView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        m_page->setBackgroundColor(palette().color(QPalette::Base));
    // A plain-text page follows the palette: shown again in the new colours.
    if (event->type() == QEvent::PaletteChange && m_lastRendered && m_lastAllowedRemote
        && m_lastDark != ApplicationStyle::isDark(palette()) && isPlainText(*m_lastRendered)) {
        const QString html = *m_lastRendered;
        const bool remote = *m_lastAllowedRemote;
        m_lastRendered.reset();
        reload(html, remote);
    }
}

void HTMLMessageView::showEvent(QShowEvent *event)
{
    QWebEngineView::showEvent(event);
    if (!m_loadedHidden || !m_lastRendered || !m_lastAllowedRemote)
        return;
    m_loadedHidden = false;
    const QString html = *m_lastRendered;
    const bool remote = *m_lastAllowedRemote;
    m_lastRendered.reset();
    reload(html, remote);
}

QString HTMLMessageView::withoutSourceDocuments(const QString &html)
{
    // "srcdo&#99;" reads as "srcdoc" in text and in attribute values, but no attribute has that name.
    static const QString word = QStringLiteral("srcdoc");
    qsizetype at = html.indexOf(word, 0, Qt::CaseInsensitive);
    if (at < 0)
        return html;
    QString result;
    result.reserve(html.size() + 16);
    qsizetype done = 0;
    for (; at >= 0; at = html.indexOf(word, at + word.size(), Qt::CaseInsensitive)) {
        const qsizetype last = at + word.size() - 1;
        result += QStringView(html).mid(done, last - done);
        result += QStringLiteral("&#%1;").arg(html.at(last).unicode());
        done = last + 1;
    }
    result += QStringView(html).mid(done);
    return result;
}

QString HTMLMessageView::withSandboxedFrames(const QString &html)
{
    // Ours stands first: of an attribute given twice, the first counts. Same-origin access, windows
    // a link opens and a link the user clicks out of its frame stay as they were.
    static const QString sandbox
        = QStringLiteral(" sandbox=\"allow-same-origin allow-popups allow-top-navigation-by-user-activation\"");
    static const QString inert = QStringLiteral("inert-");
    static const std::array<QLatin1StringView, 3> names { QLatin1StringView("iframe"), QLatin1StringView("object"),
        QLatin1StringView("embed") };
    QString result;
    qsizetype done = 0;
    for (qsizetype at = html.indexOf(u'<'); at >= 0; at = html.indexOf(u'<', at + 1)) {
        const QStringView rest = QStringView(html).sliced(at + 1);
        for (const QLatin1StringView name : names) {
            // The name ends at white space, "/" or ">" (a longer name is another element).
            if (!rest.startsWith(name, Qt::CaseInsensitive)
                || (rest.size() > name.size() && !QStringView(u" \t\n\r\f/>").contains(rest.at(name.size()))))
                continue;
            if (name == QLatin1StringView("iframe")) {
                const qsizetype after = at + 1 + name.size();
                result += QStringView(html).mid(done, after - done);
                result += sandbox;
                done = after;
            } else {
                // An object or an embed may hold a document too, but takes no sandbox: it becomes an
                // element of no meaning, whose content shows.
                result += QStringView(html).mid(done, at + 1 - done);
                result += inert;
                done = at + 1;
            }
            break;
        }
    }
    if (done == 0)
        return html;
    result += QStringView(html).mid(done);
    return result;
}

QString HTMLMessageView::withoutRefresh(const QString &input)
{
    const QString html = withoutSourceDocuments(withSandboxedFrames(input));
    QString result;
    qsizetype done = 0;
    for (qsizetype at = html.indexOf(u"<meta", 0, Qt::CaseInsensitive); at >= 0;
         at = html.indexOf(u"<meta", at + 5, Qt::CaseInsensitive)) {
        const qsizetype end = html.indexOf(u'>', at);
        const QStringView tag = QStringView(html).mid(at, end < 0 ? html.size() - at : end - at);
        const qsizetype equiv = tag.indexOf(u"http-equiv", 0, Qt::CaseInsensitive);
        if (equiv < 0 || tag.indexOf(u"refresh", 0, Qt::CaseInsensitive) < 0)
            continue;
        result += QStringView(html).mid(done, at + equiv - done);
        result += QStringLiteral("data-inert-equiv");
        done = at + equiv + 10;
        if (end < 0)
            break;
    }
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
    const bool dark = isPlainText(html) && ApplicationStyle::isDark(palette());
    if (m_lastRendered == html && m_lastAllowedRemote == allowsRemoteContent && m_lastDark == dark)
        return;
    m_lastDark = dark;
    m_lastRendered = html;
    m_lastAllowedRemote = allowsRemoteContent;
    ++m_loadsStarted;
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

void HTMLMessageView::prepare()
{
    if (m_load > 0)
        return;
    loadPage(++m_load, QStringLiteral("<pre class=\"ostrel-plain\"></pre>"), false);
}

bool HTMLMessageView::fitsInContent(const QByteArray &page)
{
    // The engine carries content as a percent-encoded data: address of at most 2 MiB; every byte
    // but the unreserved ones may take three characters there.
    constexpr qsizetype limit = 2 * 1024 * 1024 - 64;
    if (page.size() * 3 <= limit)
        return true;
    if (page.size() > limit)
        return false;
    qsizetype encoded = 0;
    for (const char c : page) {
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~';
        encoded += unreserved ? 1 : 3;
    }
    return encoded <= limit;
}

void HTMLMessageView::loadPage(quint64 load, const QString &html, bool allowsRemoteContent)
{
    const QByteArray page = displayPage(withoutRefresh(html), palette()).toUtf8();
    m_next = Next { load, page, allowsRemoteContent };
    // One load at a time: a page given while the one before is still loading leaves the engine's load
    // signals and address behind (the newer page never reports its end). The newest page asked for
    // waits until the one before has ended; that one is stopped once the engine has begun it (a load
    // stopped before it began never ends).
    if (!m_loading) {
        startNext();
        return;
    }
    if (m_loadBegan)
        m_page->triggerAction(QWebEnginePage::Stop);
}

void HTMLMessageView::startNext()
{
    if (!m_next)
        return;
    const Next next = *std::exchange(m_next, std::nullopt);
    // The page's own address identifies this load (relative links, the request guard, the policy);
    // its text goes to the engine directly, several times faster than through the scheme's handler.
    // Only a page too large to go directly is served by the handler.
    const QUrl url = MessageScheme::address(m_view, next.load);
    const bool direct = fitsInContent(next.page);
    m_page->expect(url, direct);
    m_page->guard().remoteAllowedPage = next.allowsRemoteContent ? url : QUrl();
    m_loadedHidden = !isVisible();
    m_loading = true;
    m_loadBegan = false;
    if (direct) {
        MessageScheme::withdraw(m_view);
        m_page->setContent(next.page, QByteArrayLiteral("text/html;charset=utf-8"), url);
    } else {
        MessageScheme::publish(m_view, next.load, next.page);
        m_page->load(url);
    }
}

void HTMLMessageView::loadingChanged(const QWebEngineLoadingInfo &info)
{
    if (!m_loading)
        return;
    // Only the view's own load reaches the main frame meanwhile (the engine names a given text's load
    // by its data: address when it starts, and by the address it was given under or that data:
    // address when it ends).
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        m_loadBegan = true;
        if (m_next)
            m_page->triggerAction(QWebEnginePage::Stop);
        return;
    }
    m_loading = false;
    startNext();
}

WebMessageBodyView::WebMessageBodyView(QWidget *parent)
    : MessageBodyView(parent)
    , m_view(new HTMLMessageView(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
}

void WebMessageBodyView::reload(const QString &html, bool allowsRemoteContent)
{
    m_view->reload(html, allowsRemoteContent);
}

void WebMessageBodyView::prepare()
{
    m_view->prepare();
}

HTMLMessageView *WebMessageBodyView::of(MessageBodyView *body)
{
    auto *web = qobject_cast<WebMessageBodyView *>(body);
    return web ? web->view() : nullptr;
}

} // namespace ostrel
