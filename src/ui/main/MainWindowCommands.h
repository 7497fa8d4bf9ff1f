#pragma once
// Puts the main window's commands into its frame: the toolbar's items, the undo-send banner under the
// three columns, the sheets of the mailbox and account menus, the context menus of messages,
// mailboxes and accounts, and the row keys of the message list.

#include "core/Mailbox.h"
#include "ui/main/MailboxSheet.h"
#include "ui/main/MainWindowActions.h"

#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <functional>
#include <optional>

class QDialog;
class QMenu;

namespace ostrel {

class MailModel;
class MainWindow;

class MainWindowCommands : public QObject {
    Q_OBJECT
public:
    // Builds the dialogs of the sheets this folder does not own (the account form, the settings);
    // none shows nothing.
    using OtherSheets = std::function<QDialog *(const MailboxSheet &sheet, std::function<void()> finish)>;

    // Installs everything on `window`; the object belongs to the window.
    static MainWindowCommands *install(MainWindow &window, MailModel &model, MainWindowActions actions);

    // The sheet for a MailboxSheet value: the mailbox sheets and the account information here, the
    // rest from `otherSheets`.
    QDialog *sheet(const MailboxSheet &sheet, std::function<void()> finish) const;
    void setOtherSheets(OtherSheets host) { m_otherSheets = std::move(host); }

    // Where an export is saved: a save panel proposing the name; replaceable for tests.
    using ChooseFile = std::function<std::optional<QUrl>(const QString &proposedName)>;
    void setChooseFile(ChooseFile choose) { m_chooseFile = std::move(choose); }

    // The menus as they would open now (for tests); each is shown at a right click.
    QMenu *messageMenu(const QString &key);
    QMenu *mailboxMenu(const MailboxRef &ref, const Mailbox &mailbox, bool isFavorite);
    QMenu *accountMenu(const QUuid &accountId);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MainWindowCommands(MainWindow &window, MailModel &model, MainWindowActions actions);
    void raise(const MailboxSheet &sheet) const;

    MainWindow &m_window;
    MailModel &m_model;
    MainWindowActions m_actions;
    OtherSheets m_otherSheets;
    ChooseFile m_chooseFile;
};

} // namespace ostrel
