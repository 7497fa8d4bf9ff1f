#pragma once
// A rich-text editor on its own: the format bar over the web editor page, with a controller of its own.
// The settings window embeds it to edit a signature; it edits any HTML fragment and reports each change
// 300 ms after the last edit, or at once through currentHTML().

#include <QCoroTask>
#include <QtGui/QFont>
#include <QtWidgets/QWidget>
#include <optional>

namespace ostrel {

class ComposeFormatBar;
class RichTextController;
class ComposeEditor;

class RichTextEditor : public QWidget {
    Q_OBJECT
public:
    // `font` is the editor's base font (the compose font for a signature).
    RichTextEditor(const QString &html, const QFont &font, QWidget *parent = nullptr);
    ~RichTextEditor() override;

    // The HTML as the page last reported it.
    QString html() const;
    // Replaces the content (reloads the page unless the page holds this very text).
    void setHtml(const QString &html);
    // The page's HTML this moment, without waiting for its pause; none when the page cannot give it.
    QCoro::Task<std::optional<QString>> currentHTML();

    RichTextController &controller() const { return *m_controller; }
    ComposeFormatBar *formatBar() const { return m_formatBar; }
    // Null when the web module cannot be had (a notice says so in its place).
    ComposeEditor *editor() const { return m_editor; }

signals:
    void htmlChanged(const QString &html);

private:
    RichTextController *m_controller;
    ComposeFormatBar *m_formatBar;
    ComposeEditor *m_editor;
};

} // namespace ostrel
