#pragma once
// The editor of a message body in the compose window and the signature editor. The web page behind it
// lives in the web module (WebComponents makes editors); the program sees only this. A body the
// program changes itself goes in by setHtml; the page's own changes come out as htmlChanged.

#include <QtGui/QFont>
#include <QtWidgets/QWidget>

#include <functional>

namespace ostrel {

class RichTextController;

struct ComposeEditorOptions {
    QFont font;
    bool allowsRemoteImages = false;
    bool checksSpelling = true;
    bool takesFocusOnLoad = false;
};

class ComposeEditor : public QWidget {
    Q_OBJECT
public:
    using Options = ComposeEditorOptions;
    using QWidget::QWidget;

    // An editor driven by `controller` (WebComponents makes it). When the web module cannot be had,
    // null, and `*shown` is a notice that says why; `*shown` is what goes in the layout either way.
    static ComposeEditor *make(
        RichTextController &controller, const QString &html, const Options &options, QWidget *parent, QWidget **shown);

    // The body as the page last reported it or as it was last handed in.
    virtual const QString &html() const = 0;
    // The program changed the body: the page is loaded anew unless it reported this very text.
    virtual void setHtml(const QString &html) = 0;
    // The body was read from the page by other means: it is what the page shows, no reload is due.
    virtual void notePublished(const QString &html) = 0;
    // Turns the page's spelling checks on or off as it stands, and for later reloads.
    virtual void setChecksSpelling(bool checks) = 0;

    // Runs `script` in the page; `done` gets its result, or an invalid value when the page goes first.
    // Without a page, nothing runs and `done` is not called.
    virtual bool runScript(const QString &script, std::function<void(const QVariant &)> done = {}) = 0;
    // Gives the page the keyboard focus.
    virtual void focusPage() = 0;

signals:
    // The page reported a new body.
    void htmlChanged(const QString &html);
};

} // namespace ostrel
