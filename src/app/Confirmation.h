#pragma once
// The question asked before something is deleted or removed: window-modal over `parent`, with `title`
// as its text (it may name the item, and shows as written), `message` under it, the destructive button
// and "Cancel" (the default and Escape). It runs no event loop of its own; `finished` hears, once,
// whether the destructive button was the one pressed, whatever closed the box. The caller holds the box
// and deletes it (or sets Qt::WA_DeleteOnClose).

#include <QtCore/QString>
#include <functional>

class QMessageBox;
class QWidget;

namespace ostrel::Confirmation {

QMessageBox *ask(QWidget *parent, const QString &title, const QString &message, const QString &destructive,
    std::function<void(bool confirmed)> finished);

} // namespace ostrel::Confirmation
