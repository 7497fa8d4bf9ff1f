#pragma once
// The main window: the sidebar, the message list and the reading pane side by side, the toolbar with
// the list's menus and the search field, a slot under the three columns for the undo-send banner, the
// window's one sheet and its two alerts. Its behaviour lives in ContentPresenter.
//
// Hooks for the parts built elsewhere: setReadingPane() takes the reading pane (the window shows a
// placeholder until then), toolbarArea() takes the main toolbar's items, setUndoSendBanner() the
// banner, setSheetHost() builds the sheet for a MailboxSheet value, and the context-menu signals carry
// right clicks on messages, mailboxes and accounts.

#include "core/Mailbox.h"
#include "core/MailboxRef.h"
#include "ui/main/MailboxSheet.h"
#include "ui/main/MainWindowActions.h"

#include <QtCore/QPointer>
#include <QtCore/QUuid>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMessageBox>
#include <functional>

class QSplitter;
class QToolBar;

namespace ostrel {

class ContentPresenter;
class MailModel;
class MailboxSidebar;
class MessageListToolbar;
class MessageListView;
class Preferences;
class SearchField;

class MainWindow : public QMainWindow {
    Q_OBJECT
    // The sidebar column, hidden and shown from the View menu; all three columns show at first.
    Q_PROPERTY(bool sidebarVisible READ isSidebarVisible WRITE setSidebarVisible)
public:
    MainWindow(MailModel &model, Preferences &preferences, MainWindowActions actions = {}, QWidget *parent = nullptr);
    ~MainWindow() override;

    ContentPresenter &presenter() const { return *m_presenter; }
    MailboxSidebar *sidebar() const { return m_sidebar; }
    MessageListView *messageList() const { return m_list; }
    SearchField *searchField() const { return m_search; }
    MessageListToolbar *listToolbar() const { return m_listToolbar; }
    QSplitter *splitter() const { return m_splitter; }

    // The third column; the window takes ownership and drops the one before.
    void setReadingPane(QWidget *pane);
    QWidget *readingPane() const { return m_readingPane; }
    // Where the main toolbar's own items go, before the search field.
    QWidget *toolbarArea() const { return m_toolbarArea; }
    // Under all three columns; shown and hidden by its owner.
    void setUndoSendBanner(QWidget *banner);
    // Builds the dialog of a sheet; `finish` closes that sheet (and only that one).
    using SheetHost = std::function<QDialog *(const MailboxSheet &sheet, std::function<void()> finish)>;
    void setSheetHost(SheetHost host) { m_sheetHost = std::move(host); }
    QDialog *currentSheet() const { return m_sheetDialog; }

    bool isSidebarVisible() const;
    void setSidebarVisible(bool visible);

    // The model starts the first time the window is shown, unless a test turns it off first.
    void setStartsModel(bool starts) { m_startsModel = starts; }
    // The menu commands' notices ("OstrelShowSettings", "OstrelAddAccount", "OstrelNewMailbox"); false
    // for a name the window does not answer.
    bool handleNotice(const QString &name);

    // The alerts currently up, for tests; null when none.
    QMessageBox *errorAlert() const { return m_errorAlert; }
    QMessageBox *archiveAlert() const { return m_archiveAlert; }

signals:
    void messageContextMenuRequested(const QString &messageKey, const QPoint &globalPosition);
    void mailboxContextMenuRequested(
        const ostrel::MailboxRef &ref, const ostrel::Mailbox &mailbox, bool isFavorite, const QPoint &globalPosition);
    void accountContextMenuRequested(const QUuid &accountId, const QPoint &globalPosition);

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void queueTitle();
    void updateTitle();
    void showSheet();
    void openSheetOnceExposed();
    void openSheet(bool remap = false);
    void queueSheetCheck();
    void keepSheetOver();
    void showErrorAlert();
    void showArchiveAlert();
    void showAboutCategories();

    MailModel &m_model;
    Preferences &m_preferences;
    ContentPresenter *m_presenter = nullptr;
    QSplitter *m_splitter = nullptr;
    MailboxSidebar *m_sidebar = nullptr;
    MessageListView *m_list = nullptr;
    QWidget *m_readingPane = nullptr;
    QWidget *m_bannerSlot = nullptr;
    QToolBar *m_toolbar = nullptr;
    QWidget *m_toolbarArea = nullptr;
    MessageListToolbar *m_listToolbar = nullptr;
    SearchField *m_search = nullptr;
    SheetHost m_sheetHost;
    QPointer<QDialog> m_sheetDialog;
    QString m_sheetId;
    bool m_sheetWaitsForExposure = false;
    bool m_sheetHeld = false;
    bool m_sheetToRestore = false;
    bool m_sheetCheckQueued = false;
    int m_sheetPlacements = 0;
    // The program's window the user was in when this one's native window was made anew.
    QPointer<QWidget> m_frontWindow;
    QPointer<QMessageBox> m_errorAlert;
    QPointer<QMessageBox> m_archiveAlert;
    bool m_startsModel = true;
    bool m_titlePending = false;
    bool m_shown = false;
    bool m_started = false;
};

} // namespace ostrel
