#include "ui/message/MessageDetailView.h"

#include "app/FirstFrame.h"
#include "app/SymbolLabel.h"
#include "model/MailModel.h"
#include "ui/message/AttachmentPreviewPanel.h"
#include "ui/message/AttachmentStrip.h"
#include "ui/message/MessageBodyView.h"
#include "ui/message/MessageBusyBar.h"
#include "ui/message/MessageHeader.h"
#include "ui/message/RawHeadersPanel.h"
#include "ui/message/RawSourcePresenter.h"
#include "ui/message/ReadingPanePresenter.h"
#include "ui/message/RemoteContentBanner.h"
#include "ui/message/WebComponents.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>

namespace ostrel {

namespace {

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

} // namespace

MessageDetailView::MessageDetailView(MailModel &model, QWidget *parent)
    : QWidget(parent)
    , m_presenter(new ReadingPanePresenter(model, std::nullopt, this))
{
    build();
}

MessageDetailView::MessageDetailView(MailModel &model, MessageItem item, QWidget *parent)
    : QWidget(parent)
    , m_presenter(new ReadingPanePresenter(model, std::move(item), this))
{
    build();
}

MessageDetailView::~MessageDetailView() = default;

void MessageDetailView::setItem(const MessageItem &item)
{
    m_presenter->setItem(item);
}

void MessageDetailView::setComposeFactory(std::function<QWidget *(QWidget *)> make)
{
    m_makeCompose = std::move(make);
    refresh();
}

bool MessageDetailView::showsPlaceholder() const
{
    return m_pages->currentWidget() == m_column && m_body->currentWidget() == m_placeholder;
}

void MessageDetailView::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    // The pane is as narrow as its page lets it be: a message column 420 points, a draft what its compose
    // view needs, so that the columns beside it (or the window) give the draft its room rather than cut
    // off its right side, Send included.
    m_column = new QWidget(m_pages);
    m_column->setMinimumWidth(420);
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_top = new QVBoxLayout;
    m_top->setSpacing(0);
    column->addLayout(m_top);
    m_banner = new RemoteContentBanner(
        [this] { m_presenter->loadRemoteContent(); }, [this] { m_presenter->alwaysLoadRemoteContent(); }, m_column);
    column->addWidget(m_banner);
    m_body = new QStackedWidget(m_column);
    m_body->setAutoFillBackground(true);
    m_body->setBackgroundRole(QPalette::Base);
    // The spinner, the text and the placeholder cover the web view rather than hide it: the engine
    // holds back the work of a page out of sight (the page of the next message would load several
    // times slower, and a view's first page, readied before any message is shown, stay blank for
    // seconds once shown). With no message the column shows nothing but its body, which the
    // placeholder fills.
    static_cast<QStackedLayout *>(m_body->layout())->setStackingMode(QStackedLayout::StackAll);

    m_placeholder = new QWidget(m_body);
    m_placeholder->setAutoFillBackground(true);
    m_placeholder->setBackgroundRole(QPalette::Base);
    auto *center = new QVBoxLayout(m_placeholder);
    center->setSpacing(10);
    center->addStretch(1);
    center->addWidget(new SymbolLabel(
        QStringLiteral("envelope.open"), 44, QPalette::Text, SymbolLabel::tertiaryOpacity, m_placeholder));
    auto *title = new QLabel(ReadingPanePresenter::placeholderText(), m_placeholder);
    QFont large = font();
    large.setPointSizeF(12.5);
    large.setWeight(QFont::Medium);
    title->setFont(large);
    title->setForegroundRole(QPalette::PlaceholderText);
    title->setAlignment(Qt::AlignCenter);
    center->addWidget(title);
    center->addStretch(1);
    m_body->addWidget(m_placeholder);
    // The web view comes first in the stack when it is made (webView()).
    m_spinner = MessageBusyBar::centred(m_body);
    m_spinner->setAutoFillBackground(true);
    m_spinner->setBackgroundRole(QPalette::Base);
    m_body->addWidget(m_spinner);
    m_text = new QLabel(m_body);
    m_text->setAutoFillBackground(true);
    m_text->setBackgroundRole(QPalette::Base);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setContentsMargins(20, 20, 20, 20);
    m_text->setForegroundRole(QPalette::PlaceholderText);
    m_body->addWidget(m_text);
    column->addWidget(m_body, 1);
    // The preview shares the body's height: the body keeps its room when the pane is short.
    m_body->installEventFilter(this);
    m_preview = new AttachmentPreviewPanel(m_column);
    m_preview->onClose = [this] { m_presenter->setPreview(std::nullopt); };
    m_preview->onSave = [this] { m_presenter->savePreviewedFile(); };
    m_preview->readHeight = [this] { return m_presenter->previewHeight(); };
    m_preview->writeHeight = [this](double height) { m_presenter->setPreviewHeight(height); };
    column->addWidget(m_preview);
    m_pages->addWidget(m_column);

    connect(m_presenter, &ReadingPanePresenter::changed, this, &MessageDetailView::refresh);
    refresh();
    // The main window's pane readies its web view once the window is on screen with its first rows
    // (neither waits for the engine), so that the first message opened does not wait for the engine's
    // page process either.
    if (m_presenter->followsModel()) {
        // The web module first, on a turn of its own: the dynamic loader takes tens of milliseconds.
        if (WebComponents::loadsFromDisk())
            FirstFrame::afterSettling(window(), [] { WebComponents::load(); });
        QPointer<MessageDetailView> self(this);
        FirstFrame::afterSettling(window(), [self] {
            if (self)
                if (MessageBodyView *web = self->webView())
                    web->prepare();
        });
    }
}

MessageBodyView *MessageDetailView::webView()
{
    if (!m_web) {
        m_web = WebComponents::makeMessageView(m_body);
        if (!m_web)
            return nullptr;
        m_body->insertWidget(0, m_web);
        // Under the spinner and the text, as if it had been there from the start.
        m_web->lower();
        // Shown at once rather than by the layout's queued show: the engine starts no page of a view
        // out of sight, and the main thread may be busy for a while yet.
        if (m_body->isVisible())
            m_web->show();
    }
    return m_web;
}

void MessageDetailView::clearTop(QWidget *kept)
{
    if (kept)
        m_top->removeWidget(kept);
    for (QWidget *part : { static_cast<QWidget *>(m_header), m_headerDivider, static_cast<QWidget *>(m_rawHeaders),
             static_cast<QWidget *>(m_strip), m_stripDivider })
        if (part && part != kept) {
            // Out of sight at once: until it is deleted it would still paint under its successor.
            m_top->removeWidget(part);
            part->hide();
            part->deleteLater();
        }
    m_header = nullptr;
    m_headerDivider = nullptr;
    m_rawHeaders = nullptr;
    m_strip = nullptr;
    m_stripDivider = nullptr;
}

void MessageDetailView::rebuildTop(const MessageItem &item)
{
    // The raw headers of the same message stay as they are (loaded, scrolled, selected).
    const MessageRef ref { item.accountId, item.email.id };
    RawHeadersPanel *kept = m_rawHeaders && m_presenter->showsRawHeaders() && m_rawHeaders->presenter().ref() == ref
        ? m_rawHeaders
        : nullptr;
    clearTop(kept);
    m_header = new MessageHeader(*m_presenter, item, m_column);
    m_top->addWidget(m_header);
    m_headerDivider = divider(m_column);
    m_top->addWidget(m_headerDivider);
    if (m_presenter->showsRawHeaders()) {
        m_rawHeaders = kept ? kept : new RawHeadersPanel(m_presenter->model(), ref, m_column);
        m_top->addWidget(m_rawHeaders);
    }
    if (!m_presenter->attachments().isEmpty()) {
        m_strip = new AttachmentStrip(*m_presenter->attachmentStrip(), m_column);
        m_top->addWidget(m_strip);
        m_stripDivider = divider(m_column);
        m_top->addWidget(m_stripDivider);
    }
    // Shown now rather than by the layout's queued show: the layouts settle with the new parts in
    // place, so the web view below is not first stretched over the whole pane and shrunk back (each
    // resize of the web view costs the engine a layout of the page, while the next page waits).
    for (QWidget *part : { static_cast<QWidget *>(m_header), m_headerDivider, static_cast<QWidget *>(m_rawHeaders),
             static_cast<QWidget *>(m_strip), m_stripDivider })
        if (part)
            part->show();
    m_topFor = item;
    m_topWithRawHeaders = m_presenter->showsRawHeaders();
}

int MessageDetailView::previewRoom(int space, int bodyMinimum)
{
    return std::max(0, std::max(space / 2, space - bodyMinimum));
}

bool MessageDetailView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_body && event->type() == QEvent::Resize) {
        const int space = m_body->height() + (m_preview->isVisibleTo(m_column) ? m_preview->height() : 0);
        // Enough of the body for a dozen lines of text, or half of the space when there is less.
        m_preview->setRoom(previewRoom(space, 12 * fontMetrics().lineSpacing()));
    }
    return QWidget::eventFilter(watched, event);
}

void MessageDetailView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The chips and links take their colours when made: a new palette (light to dark) makes them anew.
    if (event->type() == QEvent::PaletteChange && m_topFor)
        rebuildTop(*m_topFor);
}

void MessageDetailView::refresh()
{
    const ReadingPanePresenter::Content content = m_presenter->content();
    if (content == ReadingPanePresenter::Content::compose && m_makeCompose) {
        if (!m_compose) {
            m_compose = m_makeCompose(m_pages);
            m_pages->addWidget(m_compose);
        }
        m_pages->setCurrentWidget(m_compose);
        return;
    }
    if (m_compose && content != ReadingPanePresenter::Content::compose) {
        m_pages->removeWidget(m_compose);
        m_compose->deleteLater();
        m_compose = nullptr;
    }
    const std::optional<MessageItem> item = m_presenter->shown();
    m_pages->setCurrentWidget(m_column);
    m_placeholder->setVisible(!item);
    if (!item) {
        if (m_topFor) {
            clearTop(nullptr);
            m_topFor.reset();
        }
        m_banner->setVisible(false);
        m_spinner->setVisible(false);
        m_preview->setVisible(false);
        m_body->setCurrentWidget(m_placeholder);
        return;
    }
    if (m_topFor != item || m_topWithRawHeaders != m_presenter->showsRawHeaders())
        rebuildTop(*item);
    else if (m_header)
        m_header->refresh();
    const std::optional<QString> html = m_presenter->html();
    m_banner->setVisible(m_presenter->showsBanner());
    const ReadingPanePresenter::Body body = m_presenter->body(html);
    switch (body) {
    case ReadingPanePresenter::Body::web:
        if (MessageBodyView *web = webView()) {
            web->reload(*html, m_presenter->remoteAllowed());
            m_body->setCurrentWidget(web);
        } else {
            m_text->setText(WebComponents::error());
            m_body->setCurrentWidget(m_text);
        }
        break;
    case ReadingPanePresenter::Body::spinner:
        // Made while the body is on its way, under the spinner, with an empty page: the engine and its
        // page process start meanwhile. On the next turn, once the body has been asked for: the first
        // view holds the main thread while the engine starts.
        if (!m_web)
            QTimer::singleShot(0, this, [this] {
                if (MessageBodyView *web = webView())
                    web->prepare();
            });
        m_body->setCurrentWidget(m_spinner);
        break;
    case ReadingPanePresenter::Body::text:
        m_text->setText(m_presenter->bodyText());
        m_body->setCurrentWidget(m_text);
        break;
    }
    // The stacked pages all stay shown (see build()): the busy bar, whose animation repaints the
    // pane many times a second, is hidden whenever nothing loads.
    m_spinner->setVisible(body == ReadingPanePresenter::Body::spinner);
    if (const std::optional<AttachmentPreviewState> &preview = m_presenter->preview()) {
        m_preview->display(*preview);
        m_preview->setVisible(true);
    } else {
        m_preview->setVisible(false);
    }
}

} // namespace ostrel
