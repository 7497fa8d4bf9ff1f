#pragma once
// The formatted editor of the Signatures tab, as the tab needs it: show an HTML text in a font and
// hand back the user's edits. The default is a rich-text box of the toolkit's own; the compose
// window's editor takes its place through setFactory().

#include <QtCore/QString>
#include <QtWidgets/QWidget>
#include <functional>

class QTextEdit;

namespace ostrel {

class SignatureEditor : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Replaces the text shown; emits nothing.
    virtual void setHtml(const QString &html) = 0;
    virtual QString html() const = 0;
    virtual void setEditorFont(const QFont &font) = 0;

    using Factory = std::function<SignatureEditor *(QWidget *parent)>;
    // Makes the editor every Signatures tab uses from now on; none returns to the default.
    static void setFactory(Factory factory);
    static SignatureEditor *create(QWidget *parent);

signals:
    // The user changed the text (the HTML as it now stands).
    void edited(const QString &html);
};

// The default: a rich-text box with a small bar for bold, italic and underline.
class PlainSignatureEditor : public SignatureEditor {
    Q_OBJECT
public:
    explicit PlainSignatureEditor(QWidget *parent = nullptr);
    void setHtml(const QString &html) override;
    QString html() const override;
    void setEditorFont(const QFont &font) override;

private:
    QTextEdit *m_text;
    QString m_lastHtml;
};

} // namespace ostrel
