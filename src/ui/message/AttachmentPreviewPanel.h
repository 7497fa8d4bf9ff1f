#pragma once
// The preview of an attachment along the bottom of the reading pane: two grab bars that resize it
// (between 140 and 900 pixels while dragging), a header with the name, "Save to Downloads" and a close
// button, and the file itself: an image, a PDF, text, or HTML in the blocked message view. It is laid
// out at the stored height, or at the room its pane leaves it when that is less.

#include "ui/message/AttachmentPreviewState.h"

#include <QtWidgets/QFrame>
#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;

namespace ostrel {

class PreviewContent;

class AttachmentPreviewPanel : public QFrame {
    Q_OBJECT
public:
    explicit AttachmentPreviewPanel(QWidget *parent = nullptr);

    void display(const AttachmentPreviewState &state);
    std::function<void()> onClose;
    std::function<void()> onSave;
    std::function<double()> readHeight;
    std::function<void(double)> writeHeight;

    // The new height for a drag of `dy` (upward positive) from `start`: kept within 140 and 900.
    static double draggedHeight(double start, double dy) { return std::min(900.0, std::max(140.0, start + dy)); }
    // The most height the pane can give the panel; the stored height is kept for a larger pane.
    void setRoom(int room);
    // What the content area shows: "spinner", "text", "image", "pdf", "html", "none".
    QString showing() const;
    static QString cannotPreview() { return QStringLiteral("This attachment cannot be previewed."); }

    void beginDrag();
    void drag(double dy);
    void endDrag();

private:
    // Lays the panel out at `stored`, or at the room when that is less.
    void applyHeight(double stored);

    QLabel *m_name;
    PreviewContent *m_content;
    std::optional<double> m_heightAtDragStart;
    int m_room = 900;
};

} // namespace ostrel
