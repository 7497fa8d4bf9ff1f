#pragma once
// The web view that shows one received message: the message HTML inside a fixed display page, no
// script, every load but data: URLs blocked unless remote content is allowed (failing closed when
// the rules cannot be had), and no navigation away from the message: a link the user activates goes
// to the desktop, any other navigation after the page's own load is cancelled (MessagePage), so the
// message can neither reload itself nor a frame of its own. The page is reloaded only when its
// HTML or its permission changes, so repeated updates keep the scroll position.

#include "ui/message/MessageBodyView.h"

#include <QtCore/QPointer>
#include <QtGui/QPalette>
#include <QtWebEngineWidgets/QWebEngineView>

class QWebEngineLoadingInfo;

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
    // Gives a view that has shown nothing yet an empty page in the palette's colours, so that the
    // engine's page process runs and has drawn once before the first message comes (a new view's
    // first page takes seconds). Not counted as a load; the next reload loads whatever it is given.
    void prepare();

    // The display page: the fixed head (877 characters), the message HTML unchanged, "\n</body></html>".
    static QString displayPage(const QString &html);
    // A message without an HTML body (its text in the preformatted block) on a dark palette: the page
    // takes the palette's base and text colours instead of white, with the style sheet for them
    // first in the body. HTML bodies keep the white page their senders designed them for.
    static QString displayPage(const QString &html, const QPalette &palette);
    static bool isPlainText(const QString &html);
    static const QString &pageHead();
    // The message HTML with every refresh instruction (<meta http-equiv="refresh">) made inert: a
    // refresh would start a navigation that, though cancelled, stops the loads of the page it left.
    // The page refuses what gets past this; the srcdoc frames go too (withoutSourceDocuments), and
    // the message's frames are sandboxed (withSandboxedFrames).
    static QString withoutRefresh(const QString &html);
    // The message HTML with every iframe sandboxed, and object and embed elements (which may hold a
    // document but take no sandbox) made inert. What a frame holds cannot be treated here (a data:
    // address may hide it): in a sandboxed frame, and in every frame inside it however deep, the
    // engine ignores refresh instructions, so no document there reloads or leaves itself.
    static QString withSandboxedFrames(const QString &html);
    // The message HTML with no srcdoc attribute: the document of such a frame is made, and remade by
    // a refresh inside it, without a navigation the page could refuse. Text and attribute values
    // read as before.
    static QString withoutSourceDocuments(const QString &html);

    // Whether the engine takes the page's text directly (its content limit), rather than through the
    // message scheme's handler.
    static bool fitsInContent(const QByteArray &page);

    // Where an activated link goes; MessageViewServices' openLink unless replaced (tests record).
    void setLinkOpener(std::function<void(const QUrl &)> opener);

    const std::optional<QString> &lastRendered() const { return m_lastRendered; }
    const std::optional<bool> &lastAllowedRemote() const { return m_lastAllowedRemote; }
    // Page loads started so far (each reload that was not skipped).
    int loadsStarted() const { return m_loadsStarted; }
    // True while a page is loading or waits for the one before it to end.
    bool isLoading() const { return m_loading || m_next.has_value(); }
    MessagePage &messagePage() const { return *m_page; }

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void childEvent(QChildEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A page waiting for the engine to end the load before it.
    struct Next {
        quint64 load = 0;
        QByteArray page;
        bool allowsRemoteContent = false;
    };
    void loadPage(quint64 load, const QString &html, bool allowsRemoteContent);
    void startNext();
    void loadingChanged(const QWebEngineLoadingInfo &info);

    MessagePage *m_page = nullptr;
    std::optional<Next> m_next;
    bool m_loading = false; // whether the engine has a load of the view's it has not ended yet
    bool m_loadBegan = false; // whether the engine has reported that load's start
    quint64 m_view = 0;
    quint64 m_load = 0;
    std::optional<QString> m_lastRendered;
    std::optional<bool> m_lastAllowedRemote;
    bool m_lastDark = false;
    // Whether the last page was given to the engine while the view was out of sight (a window not
    // yet shown): the engine keeps such a page blank for seconds once it is shown, so it is given
    // again then.
    bool m_loadedHidden = false;
    // Where the keyboard focus was before it last came into the view.
    QPointer<QWidget> m_focusBefore;
    int m_loadsStarted = 0;
};

// The program's message body view: one HTMLMessageView filling it.
class WebMessageBodyView final : public MessageBodyView {
    Q_OBJECT
public:
    explicit WebMessageBodyView(QWidget *parent = nullptr);

    void reload(const QString &html, bool allowsRemoteContent) override;
    void prepare() override;
    HTMLMessageView *view() const { return m_view; }
    // The web view inside a body view made by WebComponents.
    static HTMLMessageView *of(MessageBodyView *body);

private:
    HTMLMessageView *m_view;
};

} // namespace ostrel
