#include "ui/compose/ComposeEditor.h"

#include "app/MailMenuBar.h"
#include "ui/message/WebComponents.h"

#include <QtWidgets/QLabel>

namespace ostrel {

ComposeEditor *ComposeEditor::make(
    RichTextController &controller, const QString &html, const Options &options, QWidget *parent, QWidget **shown)
{
    ComposeEditor *editor = WebComponents::makeComposeEditor(controller, html, options, parent);
    if (editor) {
        // Its page is one editable element: the menu keys typed into it stay there.
        MailMenuBar::markTextField(editor);
        *shown = editor;
        return editor;
    }
    auto *notice = new QLabel(WebComponents::error(), parent);
    notice->setTextFormat(Qt::PlainText);
    notice->setWordWrap(true);
    notice->setAlignment(Qt::AlignCenter);
    notice->setForegroundRole(QPalette::PlaceholderText);
    *shown = notice;
    return nullptr;
}

} // namespace ostrel
