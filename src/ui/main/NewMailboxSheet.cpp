/*
 * Lays out the new mailbox dialog and ties its widgets to a NewMailboxForm, which holds the input
 * and the rules. Typing writes the name into the form and refreshes the button, picking an entry
 * writes the parent, and "Create" hands over to the form, whose callback finishes the sheet. The
 * picker is filled from the form before the signals are connected.
 */
#include "ui/main/NewMailboxSheet.h"

#include <QtCore/QPointer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

NewMailboxSheet::NewMailboxSheet(MailModel &model, QUuid accountId, std::optional<MailboxRef> parent,
    std::function<void()> onFinish, QWidget *parentWidget)
    : SheetDialog(std::move(onFinish), parentWidget)
    , m_form(model, accountId, std::move(parent))
{
    setWindowTitle(QStringLiteral("New Mailbox"));
    QVBoxLayout *layout = stack(420, 14, 18);
    layout->addWidget(titleLabel(QStringLiteral("New Mailbox")));

    auto *fields = new QFormLayout;
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setPlaceholderText(QStringLiteral("Receipts"));
    fields->addRow(QStringLiteral("Name"), m_name);
    m_inside = new QComboBox(this);
    m_inside->setObjectName(QStringLiteral("inside"));
    fields->addRow(QStringLiteral("Inside"), m_inside);
    layout->addLayout(fields);
    const Buttons buttons = buttonRow(*layout, QStringLiteral("Create"));
    m_create = buttons.confirm;

    // The picker starts on the proposed parent; one the account does not offer shows no entry and is
    // still the one asked for.
    m_form.appear();
    // This entry carries no data, which the handler below reads as no parent. It must stay first,
    // as index 0 is selected when no parent is proposed.
    m_inside->addItem(m_form.topLevelTitle());
    for (const Mailbox &mailbox : m_form.candidateParents())
        m_inside->addItem(mailbox.name, mailbox.id);
    m_inside->setCurrentIndex(m_form.parentId ? m_inside->findData(*m_form.parentId) : 0);

    connect(m_name, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_form.name = text;
        update();
    });
    // activated comes only from the user's choice, so code that sets the index leaves parentId
    // alone.
    connect(m_inside, &QComboBox::activated, this, [this](int index) {
        const QVariant id = m_inside->itemData(index);
        m_form.parentId = id.isValid() ? std::optional<QString>(id.toString()) : std::nullopt;
    });
    connect(m_create, &QPushButton::clicked, this, &NewMailboxSheet::create);
    update();
}

// Hides QWidget::update() inside this class: a plain update() here sets the button's state and
// asks for no repaint.
void NewMailboxSheet::update()
{
    m_create->setEnabled(m_form.canCreate());
}

void NewMailboxSheet::create()
{
    const QPointer<NewMailboxSheet> self(this);
    // A sheet closed meanwhile is not finished again when the server answers late.
    m_form.create([self] {
        if (self)
            self->finish();
    });
    // Should the callback run before create() returns and the sheet be deleted with it, self is
    // null and no member may be touched. Otherwise this disables the button, as isWorking is now
    // set.
    if (self)
        update();
}

} // namespace ostrel
