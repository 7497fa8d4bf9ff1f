#include "ui/main/MainWindow.h"

#include "app/FirstFrame.h"
#include "app/PlainText.h"
#include "app/WindowPlacement.h"
#include "model/AccountWatch.h"
#include "model/MailModel.h"
#include "model/ModelTask.h"
#include "preferences/Preferences.h"
#include "ui/main/AboutCategoriesSheet.h"
#include "ui/main/ContentPresenter.h"
#include "ui/main/Fonts.h"
#include "ui/main/MailboxSidebar.h"
#include "ui/main/MainWindowCommands.h"
#include "ui/main/MessageListToolbar.h"
#include "ui/main/MessageListView.h"
#include "ui/main/SearchField.h"
#include "ui/main/SystemColors.h"

#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>
#include <memory>

namespace ostrel {

namespace {

// The third column until the reading pane is plugged in.
QWidget *placeholderPane(QWidget *parent)
{
    auto *pane = new QWidget(parent);
    pane->setObjectName(QStringLiteral("readingPanePlaceholder"));
    auto *layout = new QVBoxLayout(pane);
    auto *label = new QLabel(QStringLiteral("No Message Selected"), pane);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(Fonts::system(15, QFont::Medium));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, SystemColors::tertiary(palette));
    label->setPalette(palette);
    layout->addWidget(label);
    return pane;
}

} // namespace

MainWindow::MainWindow(MailModel &model, Preferences &preferences, MainWindowActions actions, QWidget *parent)
    : QMainWindow(parent)
    , m_model(model)
    , m_preferences(preferences)
{
    m_presenter = new ContentPresenter(model, preferences, actions, this);

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_splitter = new QSplitter(Qt::Horizontal, central);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    m_sidebar = new MailboxSidebar(model, preferences, actions, m_splitter);
    m_list = new MessageListView(model, preferences, actions, m_splitter);
    m_readingPane = placeholderPane(m_splitter);
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_list);
    m_splitter->addWidget(m_readingPane);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 0);
    m_splitter->setStretchFactor(2, 1);
    m_splitter->setSizes({ 220, 440, 520 });
    layout->addWidget(m_splitter, 1);
    m_bannerSlot = new QWidget(central);
    m_bannerSlot->setObjectName(QStringLiteral("undoSendSlot"));
    auto *bannerLayout = new QVBoxLayout(m_bannerSlot);
    bannerLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_bannerSlot);
    setCentralWidget(central);

    m_toolbar = addToolBar(QStringLiteral("Toolbar"));
    m_toolbar->setObjectName(QStringLiteral("mainToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_listToolbar = new MessageListToolbar(model, preferences, m_list->presenter(), m_toolbar);
    m_toolbar->addWidget(m_listToolbar);
    auto *spacer = new QWidget(m_toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(spacer);
    m_toolbarArea = new QWidget(m_toolbar);
    m_toolbarArea->setObjectName(QStringLiteral("toolbarArea"));
    auto *areaLayout = new QHBoxLayout(m_toolbarArea);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    areaLayout->setSpacing(2);
    m_toolbar->addWidget(m_toolbarArea);
    m_search = new SearchField(model, m_toolbar);
    m_search->setMaximumWidth(360);
    m_toolbar->addWidget(m_search);

    connect(m_listToolbar, &MessageListToolbar::aboutCategoriesRequested, this, &MainWindow::showAboutCategories);
    connect(m_list, &MessageListView::contextMenuRequested, this, &MainWindow::messageContextMenuRequested);
    connect(m_sidebar, &MailboxSidebar::mailboxContextMenuRequested, this, &MainWindow::mailboxContextMenuRequested);
    connect(m_sidebar, &MailboxSidebar::accountContextMenuRequested, this, &MainWindow::accountContextMenuRequested);
    connect(m_presenter, &ContentPresenter::sheetChanged, this, &MainWindow::showSheet);
    connect(&m_model, &MailModel::changed, this, [this](MailModel::Property p) {
        switch (p) {
        case MailModel::Property::errorMessage:
            showErrorAlert();
            break;
        case MailModel::Property::missingArchive:
            showArchiveAlert();
            break;
        case MailModel::Property::selection:
        case MailModel::Property::accounts:
        case MailModel::Property::searchText:
        case MailModel::Property::totalInMailbox:
        case MailModel::Property::visibleSections:
        case MailModel::Property::isLoadingList:
        case MailModel::Property::progressNote:
            queueTitle();
            break;
        default:
            break;
        }
    });
    // The unread count of the title is the mailbox's: it follows the accounts' mailbox counts.
    new AccountWatch(
        m_model, { MailAccount::Property::mailboxes }, [this] { queueTitle(); }, this);
    updateTitle();

    // The commands: the toolbar's items, the undo-send banner, the sheets, the context menus and the
    // list's row keys.
    MainWindowCommands::install(*this, model, actions);
}

MainWindow::~MainWindow()
{
    delete m_sheetDialog.data();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Watched for as long as it is shown: a sheet opens once it is exposed, and comes back over it when
    // it is mapped again.
    if (windowHandle())
        windowHandle()->installEventFilter(this);
    // A draft that waited while no main window was open (a link, a send that failed) opens once this
    // window is on screen: a window of its own opens over this one, not under it.
    if (!std::exchange(m_shown, true))
        FirstFrame::after(this, [this] { m_presenter->routeWaitingDraft(); });
    if (m_started || !m_startsModel)
        return;
    m_started = true;
    // A sheet the start brings (the first account's) is made once the window's first frame is out:
    // that frame does not show it.
    m_sheetHeld = true;
    FirstFrame::after(this, [this] {
        m_sheetHeld = false;
        showSheet();
    });
    QPointer<ContentPresenter> presenter(m_presenter);
    launch(m_model, [presenter]() -> QCoro::Task<> {
        if (presenter)
            co_await presenter->start();
    });
}

void MainWindow::setReadingPane(QWidget *pane)
{
    if (!pane || pane == m_readingPane)
        return;
    const QList<int> sizes = m_splitter->sizes();
    QWidget *old = m_splitter->replaceWidget(2, pane);
    delete old;
    m_readingPane = pane;
    m_splitter->setSizes(sizes);
}

bool MainWindow::isSidebarVisible() const
{
    return !m_sidebar->isHidden();
}

void MainWindow::setSidebarVisible(bool visible)
{
    m_sidebar->setVisible(visible);
}

void MainWindow::setUndoSendBanner(QWidget *banner)
{
    m_bannerSlot->layout()->addWidget(banner);
}

bool MainWindow::handleNotice(const QString &name)
{
    if (name == QLatin1String("OstrelShowSettings"))
        m_presenter->showSettings();
    else if (name == QLatin1String("OstrelAddAccount"))
        m_presenter->addAccount();
    else if (name == QLatin1String("OstrelNewMailbox"))
        m_presenter->newMailbox();
    else
        return false;
    return true;
}

void MainWindow::queueTitle()
{
    // Counting the unread rows of a long list once per turn of the event loop is enough.
    if (m_titlePending)
        return;
    m_titlePending = true;
    QMetaObject::invokeMethod(
        this, [this] { updateTitle(); }, Qt::QueuedConnection);
}

void MainWindow::updateTitle()
{
    m_titlePending = false;
    const QString title = m_model.listTitle();
    const QString subtitle = m_model.listSubtitle();
    // The desktop's title bars have no subtitle line: it follows the title.
    setWindowTitle(subtitle.isEmpty() ? title : title + QStringLiteral(" — ") + subtitle);
}

void MainWindow::showSheet()
{
    if (m_sheetHeld)
        return;
    const std::optional<MailboxSheet> &sheet = m_presenter->sheet();
    const QString id = sheet ? sheet->id() : QString();
    if (m_sheetDialog && id == m_sheetId)
        return; // the same sheet stays up with what was typed in it
    if (m_sheetDialog) {
        QDialog *old = m_sheetDialog;
        m_sheetDialog = nullptr;
        old->disconnect(this);
        old->close();
        old->deleteLater();
    }
    m_sheetId = id;
    if (!sheet || !m_sheetHost)
        return;
    QPointer<ContentPresenter> presenter(m_presenter);
    QDialog *dialog = m_sheetHost(*sheet, [presenter, id] {
        if (presenter)
            presenter->finishSheet(id);
    });
    if (!dialog)
        return;
    m_sheetDialog = dialog;
    // A sheet, not a drawer: Qt::Dialog | Qt::Sheet would make the type Qt::Drawer, which the X11
    // window managers take for a utility window of the program's group, free to stack under this one.
    dialog->setParent(this, (dialog->windowFlags() & ~Qt::WindowType_Mask) | Qt::Sheet);
    dialog->setWindowModality(Qt::WindowModal);
    // Its moves, and this window's, are watched: it is kept over this window (keepSheetOver).
    dialog->installEventFilter(this);
    // A sheet dismissed by the window system leaves no sheet either.
    connect(dialog, &QDialog::finished, this, [presenter, id] {
        if (presenter)
            presenter->finishSheet(id);
    });
    openSheetOnceExposed();
}

void MainWindow::openSheetOnceExposed()
{
    QWindow *handle = windowHandle();
    if (handle && handle->isExposed()) {
        m_sheetWaitsForExposure = false;
        openSheet();
        return;
    }
    // A sheet opened before its window is on screen cannot be placed over it: the window manager
    // puts it on its own, at a corner of the screen. It opens once the window is exposed.
    m_sheetWaitsForExposure = true;
}

void MainWindow::openSheet(bool remap)
{
    QDialog *sheet = m_sheetDialog;
    if (!sheet)
        return;
    // Back over a window made anew, the sheet is mapped again, so that the window manager learns which
    // window it now belongs to.
    if (remap && sheet->isVisible())
        sheet->hide();
    // The window manager keeps a window above the one it is transient for and places it over that
    // one: the sheet names this window's native window as it is now (it may have been made anew since
    // the sheet was made). A sheet not yet open takes this window from its parent as it opens: asking
    // for its native window before would make this window's children native windows of their own,
    // which stay unpainted once the window composes its content with OpenGL.
    if (QWindow *own = sheet->windowHandle())
        own->setTransientParent(windowHandle());
    // Centred on where this window is now as far as the program knows; keepSheetOver places it again
    // should the window manager's word on either window come later.
    if (!sheet->isVisible()) {
        if (!sheet->testAttribute(Qt::WA_Resized))
            sheet->adjustSize();
        WindowPlacement::placeOver(sheet, this);
        sheet->open();
    } else if (!WindowPlacement::liesOver(sheet, this)) {
        WindowPlacement::placeOver(sheet, this);
    }
    sheet->raise();
    sheet->activateWindow();
}

void MainWindow::queueSheetCheck()
{
    if (!m_sheetDialog || m_sheetCheckQueued)
        return;
    m_sheetCheckQueued = true;
    QMetaObject::invokeMethod(this, &MainWindow::keepSheetOver, Qt::QueuedConnection);
}

void MainWindow::keepSheetOver()
{
    m_sheetCheckQueued = false;
    QDialog *sheet = m_sheetDialog;
    // Where a window is, Qt learns from the window manager after the window is mapped and exposed: a
    // sheet placed from what was known before (this window where it was asked to be, not where it was
    // put; either frame not yet known) can open beside this window or off the screen. Each word of
    // the window manager on either window checks the sheet again; a window manager that keeps moving
    // the sheet elsewhere is given up on after a few tries, until this window moves.
    if (!sheet || !sheet->isVisible() || !windowHandle() || !windowHandle()->isExposed()
        || WindowPlacement::liesOver(sheet, this) || m_sheetPlacements >= 3)
        return;
    ++m_sheetPlacements;
    WindowPlacement::placeOver(sheet, this);
}

bool MainWindow::event(QEvent *event)
{
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
        m_sheetPlacements = 0;
        queueSheetCheck();
    }
    // This window's native window is made anew when a child first needs another kind of surface (the
    // reading pane's web view, made once the window has settled), its children's with it, and the
    // window manager maps this one last, over an open sheet: once it is back on screen, the sheet
    // comes back over it.
    if (event->type() == QEvent::WinIdChange && m_shown) {
        if (QWindow *handle = windowHandle()) {
            handle->installEventFilter(this);
            m_sheetToRestore = true;
        }
        // So does another window of the program the user was in (a compose window a link opened).
        QWidget *active = QApplication::activeWindow();
        if (active && active != this && active != m_sheetDialog && active->isVisible())
            m_frontWindow = active;
    }
    return QMainWindow::event(event);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_sheetDialog.data()
        && (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show))
        queueSheetCheck();
    if (event->type() == QEvent::Expose && watched == windowHandle()) {
        if (!windowHandle()->isExposed()) {
            m_sheetToRestore = true;
        } else {
            const bool waiting = std::exchange(m_sheetWaitsForExposure, false);
            const bool restore = std::exchange(m_sheetToRestore, false);
            if ((waiting || restore) && m_sheetDialog)
                QMetaObject::invokeMethod(
                    this, [this, restore] { openSheet(restore); }, Qt::QueuedConnection);
            if (QPointer<QWidget> front = std::exchange(m_frontWindow, nullptr); restore && front)
                QMetaObject::invokeMethod(
                    this,
                    [front] {
                        if (front && front->isVisible()) {
                            front->raise();
                            front->activateWindow();
                        }
                    },
                    Qt::QueuedConnection);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::showErrorAlert()
{
    const std::optional<QString> text = m_presenter->errorAlert();
    if (!text) {
        if (m_errorAlert)
            m_errorAlert->close();
        return;
    }
    if (m_errorAlert) {
        m_errorAlert->setText(*text);
        return;
    }
    // The alert shows over the window the user acts in: a main window shows its own, and an error from
    // another window of the program (contacts, calendar, an editor) shows over that window, once.
    QWidget *over = this;
    QWidget *active = QApplication::activeWindow();
    if (active && !qobject_cast<MainWindow *>(active) && active->window() != window()) {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *main = qobject_cast<MainWindow *>(top); main && main->isVisible()) {
                if (main != this)
                    return;
                break;
            }
        over = active;
    }
    QMessageBox *alert = PlainText::messageBox(QMessageBox::Warning, QStringLiteral("Mail Error"), *text, over);
    alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    QPointer<ContentPresenter> presenter(m_presenter);
    const auto answered = std::make_shared<bool>(false);
    connect(alert, &QMessageBox::finished, this, [presenter, answered] {
        *answered = true;
        if (presenter)
            presenter->dismissError();
    });
    // Closing the window it shows over takes the alert along unanswered: the error counts as seen. The
    // alert is still being destroyed when it says so, so the dismissal (which may show the next error in
    // its place) waits for the next turn of the event loop.
    if (over != this)
        connect(alert, &QObject::destroyed, this, [this, presenter, answered] {
            if (*answered)
                return;
            QMetaObject::invokeMethod(
                this,
                [presenter] {
                    if (presenter)
                        presenter->dismissError();
                },
                Qt::QueuedConnection);
        });
    m_errorAlert = alert;
    alert->open();
}

void MainWindow::showArchiveAlert()
{
    const std::optional<QString> text = m_presenter->archiveAlert();
    if (!text) {
        if (m_archiveAlert) {
            QMessageBox *alert = m_archiveAlert;
            m_archiveAlert = nullptr;
            alert->close();
        }
        return;
    }
    if (m_archiveAlert) {
        m_archiveAlert->setText(*text);
        return;
    }
    QMessageBox *alert
        = PlainText::messageBox(QMessageBox::Question, QStringLiteral("No Archive Mailbox"), *text, this);
    alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *create = alert->addButton(QStringLiteral("Create Archive"), QMessageBox::AcceptRole);
    alert->setDefaultButton(create);
    QPointer<ContentPresenter> presenter(m_presenter);
    connect(alert, &QMessageBox::finished, this, [presenter, alert, create] {
        if (!presenter)
            return;
        if (alert->clickedButton() == create)
            presenter->createArchive();
        else
            presenter->cancelArchive();
    });
    m_archiveAlert = alert;
    alert->open();
}

void MainWindow::showAboutCategories()
{
    auto *sheet = new AboutCategoriesSheet(m_model, m_preferences, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

} // namespace ostrel
