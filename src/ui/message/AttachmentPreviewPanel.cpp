/*
 * Shows one attachment file in a viewer picked by its MIME type, under a header and two resize
 * handles. display() passes the state on to PreviewContent, which swaps its viewer only when the
 * path changes. The height is kept outside the panel: readHeight supplies it, writeHeight stores
 * it after each drag step, and applyHeight() caps it at the room last given to setRoom(). A drag
 * runs through beginDrag(), drag() and endDrag(), called by whichever handle was pressed.
 */
#include "ui/message/AttachmentPreviewPanel.h"

#include "app/SymbolIcons.h"
#include "ui/message/MessageBodyView.h"
#include "ui/message/MessageBusyBar.h"
#include "ui/message/WebComponents.h"

#include <QtCore/QFile>
#include <QtCore/QMimeDatabase>
#include <QtGui/QImageReader>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtPdf/QPdfDocument>
#include <QtPdfWidgets/QPdfView>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

namespace {

// 4 MiB, or 4194304 bytes. It bounds what is read for both the HTML and the text viewer; a longer
// file shows only its beginning.
constexpr qint64 textPreviewLimit = 4 * 1024 * 1024;

// A 7-pixel strip that turns vertical drags into height changes, measured from the press.
class ResizeHandle final : public QWidget {
public:
    ResizeHandle(AttachmentPreviewPanel &panel, QWidget *parent)
        : QWidget(parent)
        , m_panel(panel)
    {
        setFixedHeight(7);
        setCursor(Qt::SizeVerCursor);
        setToolTip(QStringLiteral("Drag to resize the preview"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(0, height() / 2, width(), height() / 2);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // Global coordinates, because the handle itself moves as the panel changes height; a
        // position relative to the handle would shift under the pointer.
        m_origin = event->globalPosition().y();
        m_panel.beginDrag();
    }
    // Screen y grows downward, so origin minus current makes an upward drag positive: pressed at
    // 700 and now at 650 gives 50. Mouse tracking is off by default, so moves arrive only while a
    // button is held.
    void mouseMoveEvent(QMouseEvent *event) override { m_panel.drag(m_origin - event->globalPosition().y()); }
    void mouseReleaseEvent(QMouseEvent *) override { m_panel.endDrag(); }

private:
    AttachmentPreviewPanel &m_panel;
    double m_origin = 0;
};

} // namespace

// The content area: reloads only when the file changes.
class PreviewContent final : public QStackedWidget {
public:
    explicit PreviewContent(QWidget *parent)
        : QStackedWidget(parent)
    {
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Base);
        m_spinner = MessageBusyBar::centred(this);
        m_none = new QLabel(AttachmentPreviewPanel::cannotPreview(), this);
        m_none->setAlignment(Qt::AlignCenter);
        m_none->setForegroundRole(QPalette::PlaceholderText);
        addWidget(m_spinner);
        addWidget(m_none);
    }

    // Without a path this shows the spinner or the sentence; with a new path it builds a viewer.
    // The order of the branches matters: a PDF that fails to load ends in the first one, and HTML
    // is tested before plain text because text/html also inherits text/plain.
    void display(const AttachmentPreviewState &state)
    {
        if (!state.path) {
            // Forgetting the path makes the same file load again when it comes back; otherwise the
            // comparison below would return early and leave the spinner or the sentence on screen.
            m_path.reset();
            setCurrentWidget(state.isLoading ? m_spinner : m_none);
            m_showing = state.isLoading ? QStringLiteral("spinner") : QStringLiteral("none");
            return;
        }
        // Repeated states for the same file end here, so the viewer keeps its scroll position and
        // the file is not read again.
        if (m_path == state.path)
            return;
        m_path = state.path;
        clearViewer();
        const QMimeType type = QMimeDatabase().mimeTypeForFile(*state.path);
        // A file of a kind shown here that will not open (a broken PDF, an image that does not decode)
        // gets the sentence too, never an empty viewer.
        QImage image;
        if (type.name().startsWith(QStringLiteral("image/"))) {
            QImageReader reader(*state.path);
            // Applies the orientation stored in the image, so that photos taken with a turned
            // camera stand upright.
            reader.setAutoTransform(true);
            image = reader.read();
        }
        auto *document = type.inherits(QStringLiteral("application/pdf")) ? new QPdfDocument(this) : nullptr;
        if (document && document->load(*state.path) != QPdfDocument::Error::None) {
            delete document;
            document = nullptr;
            setCurrentWidget(m_none);
            m_showing = QStringLiteral("none");
        } else if (document) {
            auto *view = new QPdfView(this);
            view->setDocument(document);
            view->setPageMode(QPdfView::PageMode::MultiPage);
            view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
            // The document now belongs to the view and is deleted with it when clearViewer() drops
            // the viewer.
            document->setParent(view);
            setViewer(view, QStringLiteral("pdf"));
        } else if (!image.isNull()) {
            auto *label = new QLabel;
            label->setAlignment(Qt::AlignCenter);
            label->setPixmap(QPixmap::fromImage(image));
            auto *scroll = new QScrollArea(this);
            scroll->setWidget(label);
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            setViewer(scroll, QStringLiteral("image"));
        } else if (type.inherits(QStringLiteral("text/html"))) {
            // A null view means the web components are not available. The reason is then shown as
            // plain text in a label, which is reported as “none” but is still registered as the
            // viewer, so the next file removes it.
            if (MessageBodyView *view = WebComponents::makeMessageView(this)) {
                QFile file(*state.path);
                file.open(QIODevice::ReadOnly);
                view->reload(QString::fromUtf8(file.read(textPreviewLimit)), false);
                setViewer(view, QStringLiteral("html"));
            } else {
                auto *text = new QLabel(WebComponents::error(), this);
                text->setTextFormat(Qt::PlainText);
                text->setWordWrap(true);
                text->setAlignment(Qt::AlignCenter);
                setViewer(text, QStringLiteral("none"));
            }
        } else if (type.inherits(QStringLiteral("text/plain"))) {
            auto *text = new QPlainTextEdit(this);
            text->setReadOnly(true);
            text->setFrameShape(QFrame::NoFrame);
            QFile file(*state.path);
            file.open(QIODevice::ReadOnly);
            text->setPlainText(QString::fromUtf8(file.read(textPreviewLimit)));
            setViewer(text, QStringLiteral("text"));
        } else {
            setCurrentWidget(m_none);
            m_showing = QStringLiteral("none");
        }
    }

    QString m_showing = QStringLiteral("none");

private:
    // removeWidget() only takes the page out of the stack and leaves it alive, so it must be
    // deleted too. deleteLater() puts that off until control is back in the event loop.
    void clearViewer()
    {
        if (m_viewer) {
            removeWidget(m_viewer);
            m_viewer->deleteLater();
            m_viewer = nullptr;
        }
    }
    // Expects clearViewer() to have run: it overwrites m_viewer, and a viewer still held there
    // would stay in the stack.
    void setViewer(QWidget *viewer, const QString &kind)
    {
        m_viewer = viewer;
        addWidget(viewer);
        setCurrentWidget(viewer);
        m_showing = kind;
    }

    QWidget *m_spinner;
    QLabel *m_none;
    QWidget *m_viewer = nullptr;
    std::optional<QString> m_path;
};

AttachmentPreviewPanel::AttachmentPreviewPanel(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("attachmentPreview"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new ResizeHandle(*this, this));
    auto *header = new QWidget(this);
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Window);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(14, 6, 14, 6);
    row->setSpacing(8);
    auto *eye = new QLabel(header);
    eye->setPixmap(SymbolIcons::icon(QStringLiteral("eye")).pixmap(12, 12));
    row->addWidget(eye);
    m_name = new QLabel(header);
    // The name comes from the message, so any tags in it are shown as typed and not rendered.
    m_name->setTextFormat(Qt::PlainText);
    QFont medium = font();
    medium.setPointSizeF(9.25);
    medium.setWeight(QFont::Medium);
    m_name->setFont(medium);
    row->addWidget(m_name);
    row->addStretch(1);
    auto *save = new QPushButton(QStringLiteral("Save to Downloads"), header);
    save->setFont(medium);
    // The callback is looked up at each click, so it may be set after construction or left empty.
    connect(save, &QPushButton::clicked, this, [this] {
        if (onSave)
            onSave();
    });
    row->addWidget(save);
    auto *close = new QToolButton(header);
    close->setAutoRaise(true);
    close->setIcon(SymbolIcons::icon(QStringLiteral("xmark")));
    close->setToolTip(QStringLiteral("Close preview"));
    connect(close, &QToolButton::clicked, this, [this] {
        if (onClose)
            onClose();
    });
    row->addWidget(close);
    column->addWidget(header);
    column->addWidget(new ResizeHandle(*this, this));
    m_content = new PreviewContent(this);
    // The stretch gives the content all the height that the handles and the header leave.
    column->addWidget(m_content, 1);
}

void AttachmentPreviewPanel::display(const AttachmentPreviewState &state)
{
    m_name->setText(state.name);
    m_content->display(state);
    // Read on each display, so a height stored elsewhere in the meantime takes effect here.
    // Without a readHeight callback the panel keeps its present height.
    if (readHeight)
        applyHeight(readHeight());
}

// Only the layout changes, never the stored height: stored at 600, a room of 400 lays the panel
// out at 400, and a later room of 800 brings back 600.
void AttachmentPreviewPanel::setRoom(int room)
{
    m_room = room;
    applyHeight(readHeight ? readHeight() : double(QFrame::height()));
}

void AttachmentPreviewPanel::applyHeight(double stored)
{
    setFixedHeight(int(std::min(stored, double(m_room))));
}

QString AttachmentPreviewPanel::showing() const
{
    return m_content->m_showing;
}

// With 600 stored and 400 on screen the drag starts from 400, so the first pixel down already
// shrinks the panel instead of using up 200 pixels unseen.
void AttachmentPreviewPanel::beginDrag()
{
    // From the height on screen, which is less than the stored one while the pane is short of room.
    m_heightAtDragStart = std::min(readHeight ? readHeight() : double(QFrame::height()), double(QFrame::height()));
}

// `dy` is the whole distance since the press, not a step since the last move, so it is added to
// the fixed start height. From 300, moves reported as 20 and then 50 give 320 and then 350. The
// stored value may exceed the room; only the layout is capped.
void AttachmentPreviewPanel::drag(double dy)
{
    const double start
        = m_heightAtDragStart ? *m_heightAtDragStart : (readHeight ? readHeight() : double(QFrame::height()));
    const double next = draggedHeight(start, dy);
    if (writeHeight)
        writeHeight(next);
    applyHeight(next);
}

// Clearing the start makes a drag() without a beginDrag() fall back to the stored or current
// height.
void AttachmentPreviewPanel::endDrag()
{
    m_heightAtDragStart.reset();
}

} // namespace ostrel
