#pragma once
// The web view that shows one received message: the message HTML inside a fixed display page, no
// script, every load but data: URLs blocked unless remote content is allowed (failing closed when
// the rules cannot be had), and no navigation away from the message: a link the user activates goes
// to the desktop, any other main-frame navigation is cancelled. The page is reloaded only when its
// HTML or its permission changes, so repeated updates keep the scroll position.

#include <QtWebEngineWidgets/QWebEngineView>

#include <functional>
#include <optional>

namespace ostrel {

class MessagePage;

class HTMLMessageView : public QWebEngineView {
    Q_OBJECT
public:
    explicit HTMLMessageView(QWidget *parent = nullptr);
    ~HTMLMessageView() override;

    // Loads the display page for `html` unless the last load had the same HTML and permission.
    void reload(const QString &html, bool allowsRemoteContent);

    // The display page: the fixed head (877 characters), the message HTML unchanged, "\n</body></html>".
    static QString displayPage(const QString &html);
    static const QString &pageHead();
    // The message HTML with every refresh instruction (<meta http-equiv="refresh">) made inert: a
    // refresh would start a navigation that, though cancelled, stops the loads of the page it left.
    static QString withoutRefresh(const QString &html);

    // Where an activated link goes; MessageViewServices' openLink unless replaced (tests record).
    void setLinkOpener(std::function<void(const QUrl &)> opener);

    const std::optional<QString> &lastRendered() const { return m_lastRendered; }
    const std::optional<bool> &lastAllowedRemote() const { return m_lastAllowedRemote; }
    // Page loads started so far (each reload that was not skipped).
    int loadsStarted() const { return m_loadsStarted; }
    MessagePage &messagePage() const { return *m_page; }

private:
    void loadPage(quint64 load, const QString &html, bool allowsRemoteContent);

    MessagePage *m_page = nullptr;
    quint64 m_view = 0;
    quint64 m_load = 0;
    std::optional<QString> m_lastRendered;
    std::optional<bool> m_lastAllowedRemote;
    int m_loadsStarted = 0;
};

} // namespace ostrel
