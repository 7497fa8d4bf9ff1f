/*
 * Gives sheets their common layout pieces and one way to close. Cancel and reject() both lead to
 * finish(), which runs the presenter's action before hiding the dialog. The confirm button is
 * returned without a handler, for the caller to connect.
 */
#include "ui/main/SheetDialog.h"

#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

SheetDialog::SheetDialog(std::function<void()> onFinish, QWidget *parent)
    : QDialog(parent)
    , m_onFinish(std::move(onFinish))
{
    setWindowModality(Qt::WindowModal);
}

void SheetDialog::finish()
{
    // The finishing action may delete this sheet; the guarded pointer tells whether members may
    // still be touched afterwards.
    const QPointer<SheetDialog> self(this);
    if (!m_finished) {
        // Set before the call, so that an action that closes the sheet again does not run twice.
        m_finished = true;
        if (m_onFinish)
            m_onFinish();
    }
    // The base class is named because the sheet's own reject() would call finish() again without
    // end.
    if (self)
        QDialog::reject();
}

QVBoxLayout *SheetDialog::stack(int width, int spacing, int margin)
{
    setFixedWidth(width);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(spacing);
    layout->setContentsMargins(margin, margin, margin, margin);
    return layout;
}

QLabel *SheetDialog::titleLabel(const QString &text)
{
    auto *label = new QLabel(text, this);
    QFont font = label->font();
    font.setPointSizeF(15);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("title"));
    return label;
}

SheetDialog::Buttons SheetDialog::buttonRow(QBoxLayout &into, const QString &confirmTitle)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto *confirm = new QPushButton(confirmTitle, this);
    cancel->setObjectName(QStringLiteral("cancel"));
    confirm->setObjectName(QStringLiteral("confirm"));
    // Otherwise Cancel would become the default button while it has the focus, and Return would
    // press it.
    cancel->setAutoDefault(false);
    confirm->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(confirm);
    into.addLayout(row);
    connect(cancel, &QPushButton::clicked, this, &SheetDialog::finish);
    return { cancel, confirm };
}

} // namespace ostrel
