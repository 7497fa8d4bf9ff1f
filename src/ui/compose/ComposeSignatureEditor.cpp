/*
 * Lets a signature be edited with the same format bar and web editor that messages use, both
 * driven through one controller. The text is kept in m_html: setHtml() writes it there before the
 * page, and typing updates it and emits edited(). The page itself is made only in setEditorFont(),
 * so until then html() answers from the kept copy.
 */
#include "ui/compose/ComposeSignatureEditor.h"

#include "app/LaterDeletion.h"
#include "ui/compose/ComposeEditor.h"
#include "ui/compose/ComposeFormatBar.h"
#include "ui/compose/RichTextController.h"

#include <QtWidgets/QVBoxLayout>

namespace ostrel {

ComposeSignatureEditor::ComposeSignatureEditor(QWidget *parent)
    : SignatureEditor(parent)
    , m_controller(new RichTextController(this))
    , m_bar(new ComposeFormatBar(
          *m_controller, [] {}, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar);
}

void ComposeSignatureEditor::install()
{
    SignatureEditor::setFactory([](QWidget *parent) { return new ComposeSignatureEditor(parent); });
}

void ComposeSignatureEditor::setHtml(const QString &html)
{
    m_html = html;
    if (m_editor)
        m_editor->setHtml(html);
}

QString ComposeSignatureEditor::html() const
{
    return m_html;
}

void ComposeSignatureEditor::setEditorFont(const QFont &font)
{
    // The same font is let through when no editor came of the last try, so the page is attempted
    // again.
    if (m_font == font && m_editor)
        return;
    m_font = font;
    if (m_shown)
        LaterDeletion::remove(m_shown);
    ComposeEditor::Options options;
    options.font = font;
    options.allowsRemoteImages = true;
    options.checksSpelling = true;
    options.takesFocusOnLoad = true;
    m_editor = ComposeEditor::make(*m_controller, m_html, options, this, &m_shown);
    if (m_editor)
        connect(m_editor, &ComposeEditor::htmlChanged, this, [this](const QString &html) {
            // A page that reports the text already held, such as one just loaded by setHtml(),
            // counts as no edit.
            if (html == m_html)
                return;
            m_html = html;
            emit edited(html);
        });
    layout()->addWidget(m_shown);
}

} // namespace ostrel
