/*
 * Shows the rename dialog and passes its input to a RenameMailboxForm, which decides whether the
 * name may be sent. Each edit updates the form first and then the button, and a press starts the
 * rename, whose callback finishes the sheet.
 */
#include "ui/main/RenameMailboxSheet.h"

#include <QtCore/QPointer>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

RenameMailboxSheet::RenameMailboxSheet(
    MailModel &model, MailboxRef ref, QString currentName, std::function<void()> onFinish, QWidget *parent)
    : SheetDialog(std::move(onFinish), parent)
    , m_form(model, std::move(ref), std::move(currentName))
{
    setWindowTitle(QStringLiteral("Rename Mailbox"));
    QVBoxLayout *layout = stack(380, 14, 18);
    layout->addWidget(titleLabel(QStringLiteral("Rename Mailbox")));
    auto *fields = new QFormLayout;
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("name"));
    fields->addRow(QStringLiteral("Name"), m_name);
    layout->addLayout(fields);
    m_rename = buttonRow(*layout, QStringLiteral("Rename")).confirm;

    // appear() has to come first, as it copies the current name into the form for the field to
    // show. The button therefore starts disabled: an unchanged name cannot be renamed.
    m_form.appear();
    m_name->setText(m_form.name);
    m_rename->setEnabled(m_form.canRename());
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_form.name = text;
        m_rename->setEnabled(m_form.canRename());
    });
    connect(m_rename, &QPushButton::clicked, this, &RenameMailboxSheet::rename);
}

void RenameMailboxSheet::rename()
{
    // The rename may outlast the sheet, so the callback holds a guarded pointer that turns null
    // when the sheet is deleted.
    const QPointer<RenameMailboxSheet> self(this);
    m_form.rename([self] {
        if (self)
            self->finish();
    });
}

} // namespace ostrel
