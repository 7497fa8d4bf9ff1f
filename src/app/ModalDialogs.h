#pragma once
// Dialogs that run an event loop of their own (file choosers, small prompts). Anything may
// happen in that loop: the message shown changes, a window closes, the dialog's parent goes and takes
// the dialog with it. So the dialogs are made on the heap and held by a guarded pointer, never on the
// stack under a parent that could delete them a second time, and an answer is given only when the
// dialog lived through its loop. The caller checks that it is itself still alive before it goes on.

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <optional>

class QDialog;
class QWidget;

namespace ostrel::ModalDialogs {

// Runs the dialog's loop; true when it was accepted and still exists. The dialog is not deleted.
bool accepted(QDialog *dialog);

// The file to save to; the chooser asks before an existing file is replaced.
std::optional<QString> saveFile(QWidget *parent, const QString &caption, const QString &proposedPath);
// An existing file, from `folder`, of the types `nameFilter` names (empty: any).
std::optional<QString> openFile(
    QWidget *parent, const QString &caption, const QString &folder, const QString &nameFilter = QString());
// Existing files, any number of them; empty when none was chosen.
QList<QUrl> openFiles(QWidget *parent);
// A folder, starting in `folder`; the accept button reads `acceptLabel` when one is given.
std::optional<QString> folder(
    QWidget *parent, const QString &caption, const QString &folder, const QString &acceptLabel = QString());

} // namespace ostrel::ModalDialogs
