#pragma once
// The reading pane: one received message with its header, optional raw headers, attachments, the
// remote-content banner, the body and the attachment preview.
//
// In the main window it has no message of its own: it follows MailModel::openedMessage, and while
// MailModel::inlineCompose holds a draft it shows the widget made by the compose factory in its place
// (the host, which knows the compose view, sets the factory). A message window gives it its own
// message; it then never shows the inline draft.

#include "core/MessageItem.h"

#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace ostrel {

class AttachmentPreviewPanel;
class AttachmentStrip;
class MessageBodyView;
class MailModel;
class MessageHeader;
class RawHeadersPanel;
class ReadingPanePresenter;
class RemoteContentBanner;

class MessageDetailView : public QWidget {
    Q_OBJECT
public:
    explicit MessageDetailView(MailModel &model, QWidget *parent = nullptr);
    MessageDetailView(MailModel &model, MessageItem item, QWidget *parent = nullptr);
    ~MessageDetailView() override;

    ReadingPanePresenter &presenter() const { return *m_presenter; }
    void setItem(const MessageItem &item);
    // Makes the inline compose editor; called each time an inline draft starts, the widget is deleted
    // when it ends.
    void setComposeFactory(std::function<QWidget *(QWidget *parent)> make);

    // The parts on screen now (none when not shown), for the host and for tests.
    MessageHeader *header() const { return m_header; }
    RawHeadersPanel *rawHeaders() const { return m_rawHeaders; }
    AttachmentStrip *strip() const { return m_strip; }
    RemoteContentBanner *banner() const { return m_banner; }
    // The body's web view. It is made when a message's body first needs it (the web engine's page
    // costs the first frame of a window dearly); asking for it here makes it when it is not yet. Null
    // when the web module cannot be loaded (the body then shows why).
    MessageBodyView *webView();
    AttachmentPreviewPanel *previewPanel() const { return m_preview; }
    QWidget *composeWidget() const { return m_compose; }
    bool showsPlaceholder() const;

    // The room the attachment preview gets when the body and the preview share `space` pixels in
    // height: half of it, or all but `bodyMinimum` when that is more.
    static int previewRoom(int space, int bodyMinimum);

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void refresh();
    void rebuildTop(const MessageItem &item);
    // Takes the header, the raw headers (but `kept`) and the attachment strip away.
    void clearTop(QWidget *kept);

    ReadingPanePresenter *m_presenter;
    std::function<QWidget *(QWidget *)> m_makeCompose;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_placeholder = nullptr;
    QWidget *m_column = nullptr;
    QWidget *m_compose = nullptr;
    QVBoxLayout *m_top = nullptr;
    MessageHeader *m_header = nullptr;
    QWidget *m_headerDivider = nullptr;
    RawHeadersPanel *m_rawHeaders = nullptr;
    AttachmentStrip *m_strip = nullptr;
    QWidget *m_stripDivider = nullptr;
    RemoteContentBanner *m_banner = nullptr;
    QStackedWidget *m_body = nullptr;
    MessageBodyView *m_web = nullptr;
    QWidget *m_spinner = nullptr;
    QLabel *m_text = nullptr;
    AttachmentPreviewPanel *m_preview = nullptr;
    std::optional<MessageItem> m_topFor;
    bool m_topWithRawHeaders = false;
};

} // namespace ostrel
