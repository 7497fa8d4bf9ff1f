#pragma once
// The Signatures tab's "Formatted" editor as the program has it: the compose window's format bar over
// its web editor, sharing one controller of their own for the tab's life. The HTML it hands back is the
// page's body, never a whole document. The format bar's attach button does nothing here.

#include "ui/settings/SignatureEditor.h"

#include <QtGui/QFont>
#include <optional>

namespace ostrel {

class ComposeFormatBar;
class RichTextController;
class ComposeEditor;

class ComposeSignatureEditor : public SignatureEditor {
    Q_OBJECT
public:
    explicit ComposeSignatureEditor(QWidget *parent = nullptr);

    // Makes this the editor of every Signatures tab from now on.
    static void install();

    void setHtml(const QString &html) override;
    QString html() const override;
    // The page is made with the first font given (the tab gives it at once) and anew for another.
    void setEditorFont(const QFont &font) override;

    ComposeFormatBar *formatBar() const { return m_bar; }
    ComposeEditor *editor() const { return m_editor; }

private:
    RichTextController *m_controller;
    ComposeFormatBar *m_bar;
    ComposeEditor *m_editor = nullptr;
    // The editor, or the notice in its place when the web module cannot be had.
    QWidget *m_shown = nullptr;
    QString m_html;
    std::optional<QFont> m_font;
};

} // namespace ostrel
