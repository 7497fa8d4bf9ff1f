/*
 * Builds a warning box with a destructive button and a Cancel button, shows it and returns at
 * once; the answer comes later through the callback.
 */
#include "app/Confirmation.h"

#include "app/PlainText.h"

#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace ostrel::Confirmation {

QMessageBox *ask(QWidget *parent, const QString &title, const QString &message, const QString &destructive,
    std::function<void(bool confirmed)> finished)
{
    QMessageBox *box = PlainText::messageBox(QMessageBox::Warning, title, title, parent);
    // Cleared because the caller owns the box and may still use the pointer after it has closed.
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    if (!message.isEmpty())
        box->setInformativeText(PlainText::forAutoText(message));
    QPushButton *confirm = box->addButton(destructive, QMessageBox::DestructiveRole);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    // Connected before open(). Any way of closing other than the destructive button leaves
    // clickedButton() different from confirm, so the callback gets false.
    QObject::connect(
        box, &QMessageBox::finished, box, [box, confirm, finished] { finished(box->clickedButton() == confirm); });
    box->open();
    return box;
}

} // namespace ostrel::Confirmation
