/*
 * Supplies the signature editor: create() asks the installed factory first and otherwise makes a
 * rich-text box with three style buttons. The box reports a change only when the new fragment
 * differs from m_lastHtml, which setHtml() and the textChanged handler both keep up to date and
 * html() returns.
 */
#include "ui/settings/SignatureEditor.h"

#include "preferences/SignatureFragment.h"

#include <QtGui/QAction>
#include <QtGui/QTextCharFormat>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

namespace {

SignatureEditor::Factory &factory()
{
    static SignatureEditor::Factory made;
    return made;
}

} // namespace

void SignatureEditor::setFactory(Factory made)
{
    factory() = std::move(made);
}

SignatureEditor *SignatureEditor::create(QWidget *parent)
{
    // A factory that returns null also ends in the default editor.
    if (factory())
        if (SignatureEditor *editor = factory()(parent))
            return editor;
    return new PlainSignatureEditor(parent);
}

PlainSignatureEditor::PlainSignatureEditor(QWidget *parent)
    : SignatureEditor(parent)
    , m_text(new QTextEdit(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QToolBar(this);
    bar->setIconSize(QSize(16, 16));
    // Each button sets one property on an empty format and merges it, so other styles stay as they
    // are. The new value is the opposite of the current format's.
    const auto addStyle = [this, bar](const QString &text, const QString &tip, auto apply) {
        QAction *action = bar->addAction(text);
        action->setToolTip(tip);
        connect(action, &QAction::triggered, this, [this, apply] {
            QTextCharFormat format;
            apply(format, m_text->currentCharFormat());
            m_text->mergeCurrentCharFormat(format);
        });
        return action;
    };
    QFont bold = font();
    bold.setBold(true);
    addStyle(QStringLiteral("B"), QStringLiteral("Bold"), [](QTextCharFormat &f, const QTextCharFormat &now) {
        // Any weight above normal counts as bold: 600 or 700 goes to 400, and 400 goes to 700.
        f.setFontWeight(now.fontWeight() > QFont::Normal ? QFont::Normal : QFont::Bold);
    })->setFont(bold);
    addStyle(QStringLiteral("I"), QStringLiteral("Italic"),
        [](QTextCharFormat &f, const QTextCharFormat &now) { f.setFontItalic(!now.fontItalic()); });
    addStyle(QStringLiteral("U"), QStringLiteral("Underline"),
        [](QTextCharFormat &f, const QTextCharFormat &now) { f.setFontUnderline(!now.fontUnderline()); });
    layout->addWidget(bar);
    m_text->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_text);
    connect(m_text, &QTextEdit::textChanged, this, [this] {
        // The box rewrites any HTML it is given in its own dialect; only the user's edits count. Its
        // HTML is a whole document: the signature is its body.
        const QString now = m_text->toPlainText().isEmpty() ? QString() : signatureFragment(m_text->toHtml());
        if (now == m_lastHtml)
            return;
        // Stored before emitting, so a slot that calls html() gets the text it was just sent.
        m_lastHtml = now;
        emit edited(now);
    });
}

void PlainSignatureEditor::setHtml(const QString &html)
{
    // Blocking the box's signals skips the textChanged handler, so m_lastHtml must be worked out
    // here from what the box made of the HTML; otherwise a later signal could pass for an edit
    // with the content unchanged.
    const QSignalBlocker quiet(m_text);
    m_text->setHtml(html);
    m_lastHtml = m_text->toPlainText().isEmpty() ? QString() : signatureFragment(m_text->toHtml());
}

QString PlainSignatureEditor::html() const
{
    return m_lastHtml;
}

void PlainSignatureEditor::setEditorFont(const QFont &font)
{
    m_text->document()->setDefaultFont(font);
}

} // namespace ostrel
