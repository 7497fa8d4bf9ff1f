/*
 * Stacks the format bar, a thin line and the web editor in one column and joins them through one
 * controller, which carries the bar's commands to the page. The controller is created first
 * because both the bar and the editor are built on it.
 */
#include "ui/compose/RichTextEditor.h"

#include "ui/compose/ComposeEditor.h"
#include "ui/compose/ComposeFormatBar.h"
#include "ui/compose/RichTextController.h"

#include <QtWidgets/QFrame>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

RichTextEditor::RichTextEditor(const QString &html, const QFont &font, QWidget *parent)
    : QWidget(parent)
    , m_controller(new RichTextController(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A signature has nothing to attach: the bar leaves its attach button out.
    m_formatBar = new ComposeFormatBar(*m_controller, {});
    layout->addWidget(m_formatBar);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setForegroundRole(QPalette::Mid);
    line->setFixedHeight(1);
    layout->addWidget(line);
    QWidget *shown = nullptr;
    // The editor and the widget to place come back separately: `shown` goes into the layout either
    // way, while m_editor may be null.
    m_editor
        = ComposeEditor::make(*m_controller, html, ComposeEditor::Options { font, false, true, false }, this, &shown);
    layout->addWidget(shown, 1);
    if (m_editor)
        connect(m_editor, &ComposeEditor::htmlChanged, this, &RichTextEditor::htmlChanged);
}

RichTextEditor::~RichTextEditor() = default;

QString RichTextEditor::html() const
{
    // Without an editor this is a null string, not the HTML given to the constructor.
    return m_editor ? m_editor->html() : QString();
}

void RichTextEditor::setHtml(const QString &html)
{
    if (m_editor)
        m_editor->setHtml(html);
}

QCoro::Task<std::optional<QString>> RichTextEditor::currentHTML()
{
    return m_controller->currentHTML();
}

} // namespace ostrel
