/*
 * Words the question for deleting or emptying a mailbox and shows it as a sheet. The two factories
 * pack the texts and a closure into a Content, the constructor lays that out, and confirm() runs
 * the closure before finishing. The closure only hands the work to MessageCommands, together with
 * the mailbox reference it holds by value.
 */
#include "ui/main/ConfirmSheet.h"

#include "model/MailModel.h"
#include "ui/main/MessageCommands.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

namespace {

QString quotedQuestion(const QString &verb, const QString &name)
{
    return verb + QStringLiteral(" \u201C") + name + QStringLiteral("\u201D?");
}

} // namespace

ConfirmSheet::Content ConfirmSheet::deleting(MailModel &model, const MailboxRef &ref, const QString &name)
{
    // The closure is kept in the sheet's content and may outlive the model; the guarded pointer
    // then reads null and confirming starts nothing.
    QPointer<MailModel> target(&model);
    return { quotedQuestion(QStringLiteral("Delete"), name),
        QStringLiteral("The mailbox and the messages that live only in it are removed from the server. "
                       "This cannot be undone."),
        QStringLiteral("Delete"), true, [target, ref] {
            if (target)
                MessageCommands::start(*target, [ref](MailModel &m) { return m.deleteMailbox(ref); });
        } };
}

ConfirmSheet::Content ConfirmSheet::erasing(MailModel &model, const MailboxRef &ref, const QString &name)
{
    QPointer<MailModel> target(&model);
    return { quotedQuestion(QStringLiteral("Empty"), name),
        QStringLiteral("Every message in this mailbox is permanently erased from the server. This cannot be undone."),
        QStringLiteral("Empty"), true, [target, ref] {
            if (target)
                MessageCommands::start(*target, [ref](MailModel &m) { return m.eraseContents(ref); });
        } };
}

ConfirmSheet::ConfirmSheet(Content content, std::function<void()> onFinish, QWidget *parent)
    : SheetDialog(std::move(onFinish), parent)
    , m_content(std::move(content))
{
    // The parameter has been moved from by now, so everything below reads the member.
    setWindowTitle(m_content.title);
    QVBoxLayout *layout = stack(420, 12, 18);
    layout->addWidget(titleLabel(m_content.title));
    auto *message = new QLabel(m_content.message, this);
    message->setObjectName(QStringLiteral("message"));
    // Left to itself, QLabel guesses the format and would render text that looks like markup as
    // rich text.
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    QFont font = message->font();
    font.setPointSizeF(12);
    message->setFont(font);
    message->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(message);
    const Buttons buttons = buttonRow(*layout, m_content.confirmTitle);
    if (m_content.isDestructive)
        buttons.confirm->setProperty("destructive", true);
    connect(buttons.confirm, &QPushButton::clicked, this, &ConfirmSheet::confirm);
}

void ConfirmSheet::confirm()
{
    // Calling an empty std::function would throw; content without an action just closes the sheet.
    if (m_content.onConfirm)
        m_content.onConfirm();
    finish();
}

} // namespace ostrel
