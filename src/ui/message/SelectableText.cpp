/*
 * Sets up a read-only plain text view in the system's fixed font and fills it only when the text
 * differs from the last one given.
 */
#include "ui/message/SelectableText.h"

#include <QtGui/QFontDatabase>
#include <QtWidgets/QScrollBar>

namespace ostrel {

SelectableText::SelectableText(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    // Comes after setReadOnly(), which sets interaction flags of its own and would drop selection
    // by keyboard.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFrameShape(QFrame::NoFrame);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(9.25);
    setFont(font);
    setViewportMargins(0, 0, 0, 0);
    document()->setDocumentMargin(10);
    setContentsMargins(4, 0, 4, 0);
}

void SelectableText::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    setPlainText(text);
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

} // namespace ostrel
