/*
 * Runs file choosers modally and returns their answers as optionals or a list. The openers
 * configure a chooser on the heap and pass it on to a shared helper, which runs it, reads the
 * selection and deletes it. Being cancelled and being destroyed during the loop both come back as
 * no answer.
 */
#include "app/ModalDialogs.h"

#include <QtCore/QPointer>
#include <QtWidgets/QFileDialog>

namespace ostrel::ModalDialogs {

namespace {

// Runs the chooser's loop and reads its answer while it still exists; deletes it afterwards.
template <class Dialog, class Answer> auto answer(Dialog *made, Answer read) -> std::optional<decltype(read(*made))>
{
    // Turns null if the dialog is destroyed while its loop runs, for instance along with its
    // parent. The delete below then does nothing instead of freeing it twice.
    const QPointer<Dialog> dialog(made);
    std::optional<decltype(read(*made))> result;
    if (accepted(dialog))
        result = read(*dialog);
    delete dialog.data();
    return result;
}

// Three cases give none: no accepted answer, an empty selection, and a first path that is empty.
std::optional<QString> firstFile(QFileDialog *dialog)
{
    const std::optional<QStringList> files
        = answer(dialog, [](QFileDialog &chooser) { return chooser.selectedFiles(); });
    if (!files || files->isEmpty() || files->first().isEmpty())
        return std::nullopt;
    return files->first();
}

} // namespace

bool accepted(QDialog *dialog)
{
    const QPointer<QDialog> guard(dialog);
    if (!guard)
        return false;
    // The result is kept in a local because the dialog itself may be gone once exec returns; the
    // guard is tested again before the result counts.
    const int result = guard->exec();
    return guard && result == QDialog::Accepted;
}

std::optional<QString> saveFile(QWidget *parent, const QString &caption, const QString &proposedPath)
{
    auto *dialog = new QFileDialog(parent, caption, proposedPath);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // Lets the user type a name that does not exist yet.
    dialog->setFileMode(QFileDialog::AnyFile);
    return firstFile(dialog);
}

std::optional<QString> openFile(
    QWidget *parent, const QString &caption, const QString &folder, const QString &nameFilter)
{
    auto *dialog = new QFileDialog(parent, caption, folder);
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (!nameFilter.isEmpty())
        dialog->setNameFilter(nameFilter);
    return firstFile(dialog);
}

QList<QUrl> openFiles(QWidget *parent)
{
    auto *dialog = new QFileDialog(parent);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    // A cancelled chooser has no value, which becomes an empty list here.
    return answer(dialog, [](QFileDialog &chooser) { return chooser.selectedUrls(); }).value_or(QList<QUrl>());
}

std::optional<QString> folder(
    QWidget *parent, const QString &caption, const QString &folder, const QString &acceptLabel)
{
    auto *dialog = new QFileDialog(parent, caption, folder);
    dialog->setFileMode(QFileDialog::Directory);
    // Files are left out of the listing, since only a folder can be the answer.
    dialog->setOption(QFileDialog::ShowDirsOnly);
    if (!acceptLabel.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, acceptLabel);
    return firstFile(dialog);
}

} // namespace ostrel::ModalDialogs
