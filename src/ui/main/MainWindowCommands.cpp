/*
 * Connects the parts of the main window to the model and turns its signals and keys into commands.
 * The constructor does the wiring once; after that the code runs only when the window calls back.
 * A right click builds a fresh menu from the model's present state, and a menu entry that needs a
 * dialog goes through raise() to the presenter, while the dialog itself is built in sheet()
 * through the host given to the window. Row keys arrive through an event filter on the list view.
 */
#include "ui/main/MainWindowCommands.h"

#include "app/MenuBuilder.h"
#include "app/ModalDialogs.h"
#include "model/MailModel.h"
#include "preferences/Preferences.h"
#include "ui/main/AccountInfoSheet.h"
#include "ui/main/ConfirmSheet.h"
#include "ui/main/ContentPresenter.h"
#include "ui/main/FlagImages.h"
#include "ui/main/MailToolbar.h"
#include "ui/main/MailboxMenus.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MessageActionsMenu.h"
#include "ui/main/MessageListModel.h"
#include "ui/main/MessageListView.h"
#include "ui/main/MessageSwipeActions.h"
#include "ui/main/NewMailboxSheet.h"
#include "ui/main/RenameMailboxSheet.h"
#include "ui/main/UndoSendBanner.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLayout>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>

namespace ostrel {

// The caller need not keep or delete the result: the constructor makes the window its parent, so
// Qt destroys it with the window.
MainWindowCommands *MainWindowCommands::install(MainWindow &window, MailModel &model, MainWindowActions actions)
{
    return new MainWindowCommands(window, model, std::move(actions));
}

MainWindowCommands::MainWindowCommands(MainWindow &window, MailModel &model, MainWindowActions actions)
    : QObject(&window)
    , m_window(window)
    , m_model(model)
    , m_actions(std::move(actions))
{
    auto *toolbar = new MailToolbar(model, window.toolbarArea());
    // The toolbar area must already have a layout by now, as the pointer is used unchecked.
    window.toolbarArea()->layout()->addWidget(toolbar);

    auto *banner = new UndoSendBanner(model);
    window.setUndoSendBanner(banner);
    banner->follow();

    window.setSheetHost(
        [this](const MailboxSheet &value, std::function<void()> finish) { return sheet(value, std::move(finish)); });

    // The chooser holds a QPointer because mailboxMenu() hands copies of it to its menu; the
    // pointer reads as null once the window is gone.
    m_chooseFile = [window = QPointer<MainWindow>(&window)](const QString &proposed) -> std::optional<QUrl> {
        // Application-modal, not a sheet of the window.
        const std::optional<QString> path = ModalDialogs::saveFile(window, QString(), proposed);
        // No path means nothing was chosen, which is passed on as an empty optional rather than an
        // empty URL.
        if (!path)
            return std::nullopt;
        return QUrl::fromLocalFile(*path);
    };

    connect(&window, &MainWindow::messageContextMenuRequested, this,
        [this](const QString &key, const QPoint &at) { messageMenu(key)->popup(at); });
    connect(&window, &MainWindow::mailboxContextMenuRequested, this,
        [this](const MailboxRef &ref, const Mailbox &mailbox, bool isFavorite, const QPoint &at) {
            mailboxMenu(ref, mailbox, isFavorite)->popup(at);
        });
    connect(&window, &MainWindow::accountContextMenuRequested, this, [this](const QUuid &accountId, const QPoint &at) {
        // Unlike the other two menus this one can be null, when the account has left the model.
        if (QMenu *menu = accountMenu(accountId))
            menu->popup(at);
    });

    // As a filter this object sees each key before the list view does, so a key it handles never
    // reaches the view's own navigation.
    window.messageList()->list()->installEventFilter(this);
}

// Only records the request in the presenter; no dialog is made here.
void MainWindowCommands::raise(const MailboxSheet &sheet) const
{
    m_window.presenter().setSheet(sheet);
}

// Exactly one branch takes `finish`, so it can be moved in each. Renaming, deleting and erasing
// dereference the mailbox reference and so need a sheet that carries one; a new mailbox takes the
// optional as it is.
QDialog *MainWindowCommands::sheet(const MailboxSheet &sheet, std::function<void()> finish) const
{
    switch (sheet.kind()) {
    case MailboxSheet::Kind::newMailbox:
        return new NewMailboxSheet(m_model, sheet.accountId(), sheet.ref(), std::move(finish), &m_window);
    case MailboxSheet::Kind::renameMailbox:
        return new RenameMailboxSheet(m_model, *sheet.ref(), sheet.name(), std::move(finish), &m_window);
    case MailboxSheet::Kind::deleteMailbox:
        return new ConfirmSheet(
            ConfirmSheet::deleting(m_model, *sheet.ref(), sheet.name()), std::move(finish), &m_window);
    case MailboxSheet::Kind::eraseMailbox:
        return new ConfirmSheet(
            ConfirmSheet::erasing(m_model, *sheet.ref(), sheet.name()), std::move(finish), &m_window);
    case MailboxSheet::Kind::accountInfo:
        return new AccountInfoSheet(m_model, sheet.accountId(), std::move(finish), &m_window);
    case MailboxSheet::Kind::editAccount:
    case MailboxSheet::Kind::addAccount:
    case MailboxSheet::Kind::settings:
        break;
    }
    // The kinds that leave the switch by `break` end here, and without a host set the result is
    // null.
    return m_otherSheets ? m_otherSheets(sheet, std::move(finish)) : nullptr;
}

namespace {

QMenu *built(QWidget *parent, const QList<MenuEntry> &entries)
{
    auto *menu = new QMenu(parent);
    // Each right click makes a new menu parented to the window; without this attribute closed
    // menus would pile up until the window goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    MenuBuilder::fill(*menu, entries, FlagImages::menuEntryImage);
    return menu;
}

} // namespace

QMenu *MainWindowCommands::messageMenu(const QString &key)
{
    MessageActionsMenu::OpenWindow open;
    // Stays empty when the program supplied no opener, so the menu can tell that windows cannot be
    // opened. The lambda copies the function and widens the MessageRef to the optional that
    // openWindow takes.
    if (m_actions.openWindow)
        open = [openWindow = m_actions.openWindow](
                   const QString &identifier, const MessageRef &message) { openWindow(identifier, message); };
    return built(&m_window, MessageActionsMenu(m_model, key, open).entries());
}

QMenu *MainWindowCommands::mailboxMenu(const MailboxRef &ref, const Mailbox &mailbox, bool isFavorite)
{
    return built(&m_window,
        MailboxMenu(
            m_model, ref, mailbox, isFavorite, [this](const MailboxSheet &sheet) { raise(sheet); }, m_chooseFile)
            .entries());
}

QMenu *MainWindowCommands::accountMenu(const QUuid &accountId)
{
    const MailModel::AccountPointer account = m_model.account(accountId);
    if (!account)
        return nullptr;
    return built(
        &m_window, AccountMenu(m_model, account, [this](const MailboxSheet &sheet) { raise(sheet); }).entries());
}

// Returning false leaves the key to the list view; otherwise the result of handleKey() decides
// whether the view still gets it.
bool MainWindowCommands::eventFilter(QObject *watched, QEvent *event)
{
    // With one row selected the row keys act on it alone, as a swipe would: the current row, which is
    // the selected one, never a row the user does not see selected. With several selected they act on
    // all of them, as the Message menu does.
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *list = qobject_cast<QListView *>(watched);
    const auto *key = static_cast<QKeyEvent *>(event);
    // The keypad flag is masked out, so Delete on the keypad counts as a plain key, while
    // Shift+Delete or Ctrl+Delete is left to the view.
    if (!list || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    const auto *rows = qobject_cast<const MessageListModel *>(list->model());
    if (!rows)
        return false;
    const QItemSelectionModel *selection = list->selectionModel();
    QModelIndex current = list->currentIndex();
    if (m_model.selectedMessageIds().size() > 1) {
        // The swipe actions need one message to start from: the current row's if it has one, else
        // one of the selected messages. The set holds at least two here, so cbegin() can be
        // dereferenced. The keys acted on come from selectionIds(), not from this message.
        const MessageItem *item = rows->item(current.row());
        const std::optional<MessageItem> first
            = item ? std::optional(*item) : m_model.message(*m_model.selectedMessageIds().cbegin());
        if (!first)
            return false;
        return MessageSwipeActions(m_model, *first, [](const MailModel &model) {
            return model.selectionIds();
        }).handleKey(QKeySequence(key->key()));
    }
    // The current row can differ from the selected one. If row 5 is current but only row 2 is
    // selected, row 2 is used; with no selected row, or several in the view, the index becomes
    // invalid and the key passes on.
    if (!selection->isSelected(current)) {
        const QModelIndexList selected = selection->selectedIndexes();
        current = selected.size() == 1 ? selected.first() : QModelIndex();
    }
    if (!current.isValid())
        return false;
    const MessageItem *item = rows->item(current.row());
    if (!item)
        return false;
    return MessageSwipeActions(m_model, *item).handleKey(QKeySequence(key->key()));
}

} // namespace ostrel
