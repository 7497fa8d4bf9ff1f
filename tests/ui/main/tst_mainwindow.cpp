// The main window over two seeded accounts: it starts the model, shows both trees and the favourites,
// fills the list from a selection, narrows it by a search, opens a message, follows settings, and the
// executable starts and quits. Saves the window in light and dark palettes when screenshots are on.
#include "Screenshots.h"
#include "SeededMail.h"

#include "core/MailDate.h"
#include "core/Uuid.h"
#include "ui/main/AboutCategoriesSheet.h"
#include "ui/main/CategoryBar.h"
#include "ui/main/ContentPresenter.h"
#include "ui/main/DisclosureChevrons.h"
#include "ui/main/MailboxSidebar.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MessageListModel.h"
#include "ui/main/MessageListToolbar.h"
#include "ui/main/MessageListView.h"
#include "ui/main/MessageRowDelegate.h"
#include "ui/main/SearchField.h"
#include "ui/main/SidebarModel.h"
#include "ui/main/StatusFooter.h"

#include <QtCore/QProcess>
#include <QtTest/QtTest>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>

using namespace ostrel;
using modeltest::ModelFixture;

namespace {

QStringList titles(const SidebarModel &sidebar, const QModelIndex &parent = {}, const QString &indent = {})
{
    QStringList lines;
    for (int row = 0; row < sidebar.rowCount(parent); ++row) {
        const QModelIndex index = sidebar.index(row, 0, parent);
        QString line = indent + index.data().toString();
        if (index.data(SidebarModel::CountRole).isValid())
            line += QLatin1Char(' ') + index.data(SidebarModel::CountRole).toString();
        lines << line;
        lines << titles(sidebar, index, indent + QStringLiteral("  "));
    }
    return lines;
}

// A surface grabbed with its kept pictures on or off (`keeps` switches them). With them on it is grabbed
// twice, the second time from the pictures the first grab made, and both must look the same.
QImage grabbedKeeping(QWidget *surface, bool keeping, const std::function<void(bool)> &keeps)
{
    keeps(keeping);
    QImage first = surface->grab().toImage();
    if (keeping)
        [&] { QCOMPARE(surface->grab().toImage(), first); }();
    return first;
}

// After a change (the first grab makes the new pictures), then in the dark palette: drawn from pictures
// as drawn directly.
void looksTheSameChangedAndDark(const std::function<QImage(bool)> &drawn)
{
    drawn(true);
    QCOMPARE(drawn(true), drawn(false));
    test::useDarkPalette(true);
    QCoreApplication::processEvents();
    QCOMPARE(drawn(true), drawn(false));
    test::useDarkPalette(false);
}

// The most times one window update painted `watched`: a widget is drawn once per update.
class PaintsPerUpdate : public QObject {
public:
    PaintsPerUpdate(QWidget &window, QWidget &watched)
        : m_window(window)
        , m_watched(watched)
    {
        qApp->installEventFilter(this);
    }
    int most = 0;

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (object == &m_window && event->type() == QEvent::UpdateRequest) {
            m_paints = 0;
        } else if (object == &m_watched && event->type() == QEvent::Paint) {
            most = qMax(most, ++m_paints);
        }
        return false;
    }

private:
    QWidget &m_window;
    QWidget &m_watched;
    int m_paints = 0;
};

// Shows the window over a model the test has started itself.
bool showOverStartedModel(MainWindow &window)
{
    window.setStartsModel(false);
    window.resize(1280, 800);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void startsWithBothAccountsAndFillsTheList()
    {
        test::SeededMail seeded;
        MailModel &model = seeded.fixture.make();
        MainWindow window(model, seeded.fixture.preferences);
        window.resize(1280, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The window starts the model itself.
        QVERIFY(ModelFixture::waitFor([&] { return model.accounts().size() == 2; }));
        QVERIFY(modeltest::settleList(model));
        QVERIFY(window.presenter().sheet() == std::nullopt);

        const SidebarModel &sidebar = *window.sidebar()->sidebarModel();
        // Each account lists its mailboxes once it has signed in, the one perhaps after the other.
        QVERIFY2(ModelFixture::waitFor([&] {
            const QStringList shown = titles(sidebar);
            return shown.contains(QStringLiteral("  Projects"))
                && shown.indexOf(QRegularExpression(QStringLiteral("^  Family( \\d+)?$"))) >= 0;
        }),
            qPrintable(titles(sidebar).join('\n')));
        const QStringList lines = titles(sidebar);
        QCOMPARE(lines.first(), QStringLiteral("Favorites"));
        QVERIFY(lines.at(1).startsWith(QStringLiteral("  All Mailboxes ")));
        QVERIFY(lines.contains(QStringLiteral("Work")));
        QVERIFY(lines.contains(QStringLiteral("Personal")));
        // A child mailbox sits under its parent in the account's tree (and, as a favourite, at the top).
        QVERIFY2(lines.indexOf(QRegularExpression(QStringLiteral("^    Harbour Bridge( \\d+)?$")))
                > lines.indexOf(QStringLiteral("  Projects")),
            qPrintable(lines.join('\n')));

        // Choosing the Work inbox in the tree fills the list with its messages.
        const QModelIndex inbox
            = sidebar.indexOf(SidebarSelection::mailbox({ seeded.work.id, QStringLiteral("w-inbox") }));
        QVERIFY(inbox.isValid());
        window.sidebar()->tree()->setCurrentIndex(inbox);
        QVERIFY(model.selection() == SidebarSelection::mailbox({ seeded.work.id, QStringLiteral("w-inbox") }));
        QVERIFY(modeltest::settleList(model));
        MessageListModel &list = *window.messageList()->listModel();
        QVERIFY(list.messageRowCount() > 20);
        QCOMPARE(list.kind(0), MessageListModel::Kind::header);
        QVERIFY(window.windowTitle().startsWith(QStringLiteral("Inbox")));

        // Clicking a row selects it in the model and opens it.
        int first = 0;
        while (!list.item(first))
            ++first;
        const QString key = list.item(first)->id();
        QListView *view = window.messageList()->list();
        view->scrollTo(list.index(first));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(list.index(first)).center());
        QCOMPARE(model.selectedMessageIds(), QSet<QString> { key });
        QVERIFY(ModelFixture::waitFor([&] { return model.openedMessage() && model.openedMessage()->id() == key; }));

        saveScreens(window, QStringLiteral("main-window"));

        // A search narrows the list to the matching rows.
        const qsizetype before = list.messageRowCount();
        window.searchField()->edit()->setText(QStringLiteral("parcel"));
        QCOMPARE(model.searchText(), QStringLiteral("parcel"));
        QVERIFY(ModelFixture::waitFor([&] { return list.messageRowCount() > 0 && list.messageRowCount() < before; }));
        for (int row = 0; row < list.rowCount(); ++row)
            if (const MessageItem *item = list.item(row))
                QVERIFY2(item->email.preview->contains(QStringLiteral("parcel")),
                    qPrintable(item->email.subject.value_or("")));
        saveScreens(window, QStringLiteral("main-window-search"));

        // Closing an account's section turns its chevron to the right, and the section stays closed.
        const QModelIndex work = sidebar.indexOfKey(QStringLiteral("account:") + uuidText(seeded.work.id));
        QVERIFY(work.isValid());
        QTreeView *tree = window.sidebar()->tree();
        QVERIFY(tree->isExpanded(work));
        tree->collapse(work);
        const QString section = sidebar.node(work)->key();
        QVERIFY(window.sidebar()->chevrons()->isTurning(section));
        tree->viewport()->repaint(); // the turning chevron paints
        QTRY_VERIFY(window.sidebar()->chevrons()->angle(section, false) < 60
            || !window.sidebar()->chevrons()->isTurning(section));
        test::saveScreenshot(window.sidebar(), QStringLiteral("main-sidebar-turning"));
        QTRY_VERIFY(!window.sidebar()->chevrons()->isTurning(section));
        QCOMPARE(window.sidebar()->chevrons()->angle(section, tree->isExpanded(work)), 0.0);
        QVERIFY(seeded.fixture.preferences.collapsedAccounts().contains(seeded.work.id));
        tree->expand(work);
        QTRY_VERIFY(!window.sidebar()->chevrons()->isTurning(section));
        QCOMPARE(window.sidebar()->chevrons()->angle(section, tree->isExpanded(work)), 90.0);
        QVERIFY(!seeded.fixture.preferences.collapsedAccounts().contains(seeded.work.id));
    }

    void categoryBarAndSentMailbox()
    {
        test::SeededMail seeded;
        seeded.fixture.preferences.setShowMailCategories(true);
        MailModel &model = seeded.start(SidebarSelection::allMailboxes());
        MainWindow window(model, seeded.fixture.preferences);
        QVERIFY(showOverStartedModel(window));
        QVERIFY(window.messageList()->categoryBar()->isVisible());
        saveScreens(window, QStringLiteral("main-window-categories"));

        model.setSelection(SidebarSelection::mailbox({ seeded.work.id, QStringLiteral("w-sent") }));
        QVERIFY(modeltest::settleList(model));
        QVERIFY(!window.messageList()->categoryBar()->isVisible());
        saveScreens(window, QStringLiteral("main-window-sent"));

        // The bar's counts follow the mailbox shown: those of one inbox differ from all inboxes' and
        // come back as they were, through a mailbox without the bar.
        CategoryBar &bar = *window.messageList()->categoryBar();
        const auto shown = [&](const SidebarSelection &selection) {
            model.setSelection(selection);
            [&] {
                QVERIFY(modeltest::settleList(model));
                QTRY_VERIFY(window.messageList()->updatesEnabled());
            }();
            QCoreApplication::processEvents();
            return bar.isVisible() ? bar.grab().toImage() : QImage();
        };
        const SidebarSelection workInbox = SidebarSelection::mailbox({ seeded.work.id, QStringLiteral("w-inbox") });
        const QImage all = shown(SidebarSelection::allMailboxes());
        const QImage inbox = shown(workInbox);
        QVERIFY(!all.isNull() && !inbox.isNull());
        QVERIFY(all != inbox);
        QVERIFY(shown(SidebarSelection::mailbox({ seeded.work.id, QStringLiteral("w-sent") })).isNull());
        QCOMPARE(shown(SidebarSelection::allMailboxes()), all);
        QCOMPARE(shown(workInbox), inbox);

        // The buttons move with the counts while the column is held, as while a mailbox loads: let go,
        // the bar is drawn once, around them, not a second time under them.
        QWidget &held = *window.messageList()->parentWidget();
        held.setUpdatesEnabled(false);
        model.setSelection(SidebarSelection::allMailboxes());
        QVERIFY(modeltest::settleList(model));
        QCoreApplication::processEvents();
        PaintsPerUpdate paints(window, bar);
        held.setUpdatesEnabled(true);
        QTRY_VERIFY(paints.most > 0);
        QCoreApplication::processEvents();
        QCOMPARE(paints.most, 1);
        QCOMPARE(bar.grab().toImage(), all);
    }

    void categoryBarInANarrowColumn()
    {
        test::SeededMail seeded;
        seeded.fixture.preferences.setShowMailCategories(true);
        MailModel &model = seeded.start(SidebarSelection::allMailboxes());
        MainWindow window(model, seeded.fixture.preferences);
        QVERIFY(showOverStartedModel(window));
        // The column keeps its own minimum whatever the bar's buttons need.
        QCOMPARE(window.messageList()->minimumSizeHint().width(), 300);

        CategoryBar &bar = *window.messageList()->categoryBar();
        const QList<QAbstractButton *> buttons = bar.buttons();
        const int natural = bar.sizeHint().width();
        const auto placed = [&](int width) {
            bar.resize(width, bar.height());
            QList<int> widths;
            int right = 0;
            for (QAbstractButton *button : buttons) {
                // In order, apart, never wider than with the title whole.
                [&] {
                    QVERIFY(button->x() > right);
                    QVERIFY(button->width() <= button->sizeHint().width());
                }();
                right = button->geometry().right();
                widths << button->width();
            }
            return std::pair(widths, right);
        };
        QList<int> whole;
        for (QAbstractButton *button : buttons)
            whole << button->sizeHint().width();
        QCOMPARE(placed(natural).first, whole);
        QCOMPARE(placed(natural + 200).first, whole);
        // Narrower, the titles give way and the buttons still fit inside the bar's padding.
        for (const int width : { natural - 40, 320, 300 }) {
            const auto [widths, right] = placed(width);
            QVERIFY2(right < width - 8 + 1, qPrintable(QString::number(width)));
            QVERIFY(widths != whole);
        }
        test::saveScreenshot(&bar, QStringLiteral("main-categorybar-narrow"));
        // So narrow that no title can show a letter: images and counts remain.
        const QList<int> least = placed(60).first;
        for (int i = 0; i < buttons.size(); ++i)
            QVERIFY(least[i] < whole[i]);
        QCOMPARE(placed(natural).first, whole);
    }

    void categoryBarDrawsItsButtons()
    {
        test::SeededMail seeded;
        seeded.fixture.preferences.setShowMailCategories(true);
        MailModel &model = seeded.start(SidebarSelection::allMailboxes());
        MainWindow window(model, seeded.fixture.preferences);
        QVERIFY(showOverStartedModel(window));
        QTRY_VERIFY(window.messageList()->updatesEnabled());
        CategoryBar &bar = *window.messageList()->categoryBar();
        QVERIFY(bar.isVisible());
        // The bar draws its buttons with itself, in one picture copied into the window's pixels: on
        // screen each button looks as it does drawn on its own, and the gap after it is the bar's.
        const auto matches = [&] {
            bar.repaint();
            const QPoint at = bar.mapTo(&window, QPoint(0, 0));
            const QImage shown = window.screen()
                                     ->grabWindow(window.winId(), at.x(), at.y(), bar.width(), bar.height())
                                     .toImage()
                                     .convertToFormat(QImage::Format_RGB32);
            for (QAbstractButton *button : bar.buttons()) {
                const QImage alone = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
                QCOMPARE(shown.copy(button->geometry()), alone);
                const QPoint gap(button->geometry().right() + 2, button->geometry().center().y());
                QCOMPARE(shown.pixelColor(gap), bar.palette().color(QPalette::Window));
            }
        };
        matches();
        QVERIFY(!QTest::currentTestFailed());
        // Another category shown moves the tint and the wider title: the picture follows.
        const QImage before = bar.grab().toImage();
        const QList<MailCategory> &categories = MailCategory::allCases();
        model.setCategory(categories.at((categories.indexOf(model.category()) + 1) % categories.size()));
        QVERIFY(modeltest::settleList(model));
        QTRY_VERIFY(window.messageList()->updatesEnabled());
        QVERIFY(bar.grab().toImage() != before);
        matches();
        QVERIFY(!QTest::currentTestFailed());
        test::useDarkPalette(true);
        QCoreApplication::processEvents();
        matches();
        test::useDarkPalette(false);
    }

    void rowsDrawnFromPicturesLookTheSame()
    {
        test::SeededMail seeded;
        MailModel &model = seeded.start();
        MainWindow window(model, seeded.fixture.preferences);
        QVERIFY(showOverStartedModel(window));
        QListView *view = window.messageList()->list();
        auto *rows = qobject_cast<MessageRowDelegate *>(view->itemDelegate());
        QVERIFY(rows);
        QTRY_VERIFY(window.messageList()->updatesEnabled());
        const auto drawn = [&](bool cached) {
            return grabbedKeeping(view->viewport(), cached, [&](bool keeps) { rows->setCachesRows(keeps); });
        };
        QCOMPARE(drawn(true), drawn(false));
        QVERIFY(rows->cachedRowCount() > 3);
        // In the window the pictures are copied straight into its pixels: what it shows is the same.
        const QImage direct = drawn(false).convertToFormat(QImage::Format_RGB32);
        rows->setCachesRows(true);
        QWidget &surface = *view->viewport();
        const QPoint at = surface.mapTo(&window, QPoint(0, 0));
        for (int time = 0; time < 2; ++time) { // the first paint makes the pictures, the second copies them
            surface.repaint();
            QCOMPARE(window.screen()
                         ->grabWindow(window.winId(), at.x(), at.y(), surface.width(), surface.height())
                         .toImage()
                         .convertToFormat(QImage::Format_RGB32),
                direct);
        }

        // A row whose message changes is drawn anew: read, flagged and selected rows, then the other palette.
        MessageListModel &list = *window.messageList()->listModel();
        int first = 0;
        while (!list.item(first))
            ++first;
        const MessageItem item = *list.item(first);
        model.setSelectedMessageIds({ item.id() });
        QCoro::waitFor(model.setFlag({ item.id() }, FlagColor::red));
        QCoro::waitFor(model.markRead({ item.id() }, item.email.isUnread()));
        QTRY_VERIFY(list.item(first) && list.item(first)->email.isUnread() != item.email.isUnread()
            && list.item(first)->email.flagColor());
        looksTheSameChangedAndDark(drawn);
    }

    void sidebarDrawnFromPicturesLooksTheSame()
    {
        test::SeededMail seeded;
        MailModel &model = seeded.start();
        MainWindow window(model, seeded.fixture.preferences);
        QVERIFY(showOverStartedModel(window));
        MailboxSidebar &sidebar = *window.sidebar();
        const auto drawn = [&](bool cached) {
            return grabbedKeeping(
                sidebar.tree()->viewport(), cached, [&](bool keeps) { sidebar.setCachesRows(keeps); });
        };
        QCOMPARE(drawn(true), drawn(false));
        // Another mailbox selected, then the dark palette: the rows that changed are drawn anew.
        const std::optional<SidebarSelection> inbox = model.selection();
        SidebarModel &rows = *sidebar.sidebarModel();
        for (int row = 0; row < rows.rowCount() && model.selection() == inbox; ++row) {
            const QModelIndex account = rows.index(row, 0);
            for (int child = 0; child < rows.rowCount(account) && model.selection() == inbox; ++child) {
                const SidebarNode *node = rows.node(rows.index(child, 0, account));
                if (node && node->tag && node->tag != inbox)
                    model.setSelection(*node->tag);
            }
        }
        QVERIFY(model.selection() != inbox);
        QCoreApplication::processEvents();
        looksTheSameChangedAndDark(drawn);
    }

    void rowStampLeavesOutAMissingDate()
    {
        test::SeededMail seeded;
        MailModel &model = seeded.start();
        MainWindow window(model, seeded.fixture.preferences);
        auto *rows = qobject_cast<MessageRowDelegate *>(window.messageList()->list()->itemDelegate());
        QVERIFY(rows);
        // A message with neither a received nor a sent date sorts as the oldest but shows no date.
        Email email;
        QCOMPARE(rows->stamp(email), QString());
        email.sentAt = model.clock().now();
        QCOMPARE(rows->stamp(email), MailDate::shared().listStamp(*email.sentAt, model.clock().now()));
        email.receivedAt = email.sentAt->addDays(-400);
        QCOMPARE(rows->stamp(email), MailDate::shared().listStamp(*email.receivedAt, model.clock().now()));
    }

    void scrollBarOnlyForRowsThatOverflow()
    {
        test::SeededMail seeded;
        MailModel &model = seeded.start();
        MainWindow window(model, seeded.fixture.preferences);
        window.setStartsModel(false);
        // Tall enough for the few drafts, not for the inbox.
        window.resize(1280, 1600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QListView *view = window.messageList()->list();
        MessageListModel &list = *window.messageList()->listModel();
        const auto show = [&](const QString &mailbox) {
            model.setSelection(SidebarSelection::mailbox({ seeded.work.id, mailbox }));
            [&] {
                QVERIFY(modeltest::settleList(model));
                QTRY_VERIFY(window.messageList()->updatesEnabled());
            }();
            QCoreApplication::processEvents();
        };
        // The rows are as wide as the room beside the bar when there is one, else the list's width,
        // whichever mailbox (an empty one among them) came before.
        const auto rowsAsWideAsTheList = [&] {
            const int width
                = view->width() - (view->verticalScrollBar()->isVisible() ? view->verticalScrollBar()->width() : 0);
            QCOMPARE(view->viewport()->width(), width);
            for (int row = 0; row < list.rowCount(); ++row)
                QCOMPARE(view->visualRect(list.index(row)).width(), width);
        };
        // What the screen shows under the last row is the list's own background, not rows left there
        // by the longer list before.
        const auto clearUnderTheRows = [&] {
            const QWidget &surface = *view->viewport();
            const int below = view->visualRect(list.index(list.rowCount() - 1)).bottom() + 1;
            QVERIFY(below < surface.height() - 40);
            const QPoint at = surface.mapTo(&window, QPoint(0, below));
            const QImage shown
                = window.screen()
                      ->grabWindow(window.winId(), at.x(), at.y(), surface.width(), surface.height() - below)
                      .toImage()
                      .convertToFormat(QImage::Format_RGB32);
            QImage clear(shown.size(), QImage::Format_RGB32);
            clear.fill(surface.palette().color(QPalette::Base));
            QVERIFY(shown == clear);
        };
        for (const QString &mailbox :
            { QStringLiteral("w-inbox"), QStringLiteral("w-trash"), QStringLiteral("w-drafts"),
                QStringLiteral("w-trash"), QStringLiteral("w-inbox"), QStringLiteral("w-drafts") }) {
            show(mailbox);
            const bool empty = mailbox == QLatin1String("w-trash");
            QCOMPARE(list.messageRowCount() == 0, empty);
            if (empty)
                continue;
            const bool overflows = view->verticalScrollBar()->maximum() > 0;
            QCOMPARE(overflows, mailbox == QLatin1String("w-inbox"));
            QCOMPARE(view->verticalScrollBar()->isVisible(), overflows);
            rowsAsWideAsTheList();
            if (!overflows)
                clearUnderTheRows();
        }
    }

    void listPagesFoldsAndOpens()
    {
        test::SeededMail seeded;
        MailModel &model = seeded.start();
        QList<std::pair<QString, std::optional<MessageRef>>> opened;
        MainWindowActions actions;
        actions.openWindow = [&](const QString &id, const std::optional<MessageRef> &ref) {
            opened.append({ id, ref });
        };
        MainWindow window(model, seeded.fixture.preferences, actions);
        QVERIFY(showOverStartedModel(window));
        MessageListModel &list = *window.messageList()->listModel();
        QListView *view = window.messageList()->list();

        // Scrolling to the end asks the model for the next page.
        const int first = list.messageRowCount();
        QCOMPARE(qint64(first), MailModel::pageSize);
        QVERIFY(model.totalInMailbox().value_or(0) > first);
        view->scrollToBottom();
        QVERIFY(ModelFixture::waitFor([&] { return list.messageRowCount() > first; }));
        QVERIFY(modeltest::settleList(model));

        // A click on a section header folds it; its rows leave the list.
        view->scrollToTop();
        QCoreApplication::processEvents();
        QCOMPARE(list.kind(0), MessageListModel::Kind::header);
        const DateGroup top = list.group(0);
        const qsizetype inTop = list.sectionCount(0);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(list.index(0)).center());
        QVERIFY(model.isCollapsed(top));
        QCOMPARE(list.kind(1), MessageListModel::Kind::header);
        QCOMPARE(list.sectionCount(0), inTop);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(list.index(0)).center());
        QVERIFY(!model.isCollapsed(top));

        // A double click opens the message in a window of its own.
        const QRect row = view->visualRect(list.index(1));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row.center());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, row.center());
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().first, QStringLiteral("ostrel-message"));
        QCOMPARE(opened.first().second, list.item(1)->ref());
    }

    void sheetsAlertsAndMenus()
    {
        test::SeededMail seeded;
        MailModel &model = seeded.start();
        MainWindow window(model, seeded.fixture.preferences);
        QVERIFY(showOverStartedModel(window));

        // The sheet host builds one dialog per sheet; a late finish of a replaced sheet closes nothing.
        QList<std::function<void()>> finishes;
        window.setSheetHost([&](const MailboxSheet &sheet, std::function<void()> finish) {
            finishes << finish;
            auto *dialog = new QDialog;
            dialog->setObjectName(sheet.id());
            return dialog;
        });
        QVERIFY(window.handleNotice(QStringLiteral("OstrelNewMailbox")));
        QVERIFY(window.currentSheet());
        QCOMPARE(window.currentSheet()->objectName(), MailboxSheet::newMailbox(seeded.work.id, std::nullopt).id());
        QVERIFY(window.handleNotice(QStringLiteral("OstrelAddAccount")));
        QCOMPARE(window.currentSheet()->objectName(), QStringLiteral("add"));
        finishes.first()();
        QVERIFY(window.presenter().sheet() == MailboxSheet::addAccount());
        window.currentSheet()->reject();
        QVERIFY(!window.presenter().sheet());
        QVERIFY(!window.handleNotice(QStringLiteral("Unknown")));

        // "Mail Error" shows the model's text and clears it when dismissed.
        model.setErrorMessage(QStringLiteral("The server refused the move."));
        QVERIFY(window.errorAlert());
        QCOMPARE(window.errorAlert()->text(), QStringLiteral("The server refused the move."));
        test::saveScreenshot(window.errorAlert(), QStringLiteral("main-error-alert"));
        window.errorAlert()->buttons().first()->click();
        QVERIFY(!model.errorMessage());

        // The filter menu narrows the list and names what it filters by.
        QToolButton *filter = window.listToolbar()->filterButton();
        QAction *unread = nullptr;
        for (QAction *action : filter->menu()->actions())
            if (action->text() == QStringLiteral("Unread"))
                unread = action;
        QVERIFY(unread);
        unread->trigger();
        QCOMPARE(model.filters(), MessageFilters(MessageFilters::unread));
        QCOMPARE(filter->text(), QStringLiteral("Filter: Unread"));
        QVERIFY(modeltest::settleList(model));
        for (const MessageItem &item : model.visibleMessages())
            QVERIFY(item.email.isUnread());

        // About Categories explains the last week of the loaded list.
        emit window.listToolbar()->aboutCategoriesRequested();
        auto *about = window.findChild<AboutCategoriesSheet *>();
        QVERIFY(about);
        QCOMPARE(about->summaries().size(), 4);
        QVERIFY(about->summaries().first().startsWith(QStringLiteral("In the last week, Ostrel categorized ")));
        QVERIFY(!about->resetButton()->isEnabled());
        if (!test::screenshotFolder().isEmpty()) {
            test::saveScreenshot(about, QStringLiteral("main-aboutcategories"));
            test::useDarkPalette(true);
            test::saveScreenshot(about, QStringLiteral("main-aboutcategories-dark"));
            test::useDarkPalette(false);
        }
        about->accept();
    }

    void executableStartsAndExits()
    {
        QTemporaryDir home;
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("OSTREL_QUIT_AFTER_MS"), QStringLiteral("1500"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        process.setProcessEnvironment(env);
        process.start(qEnvironmentVariable("OSTREL_BINARY"), {});
        QVERIFY(process.waitForStarted());
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }

private:
    static void saveScreens(MainWindow &window, const QString &name)
    {
        if (test::screenshotFolder().isEmpty())
            return;
        // The toolbar's items come a turn of the event loop after the model's change, and their
        // places one turn later.
        const auto toolbarShown = [&] {
            auto *bar = window.findChild<QToolBar *>(QStringLiteral("mailToolbar"));
            if (!bar || bar->actions().isEmpty())
                return false;
            QWidget *first = bar->widgetForAction(bar->actions().first());
            return first && first->isVisible();
        };
        QVERIFY(QTest::qWaitFor(toolbarShown));
        test::saveScreenshot(&window, name);
        test::useDarkPalette(true);
        QCoreApplication::processEvents();
        QVERIFY(QTest::qWaitFor(toolbarShown));
        test::saveScreenshot(&window, name + QStringLiteral("-dark"));
        test::useDarkPalette(false);
        QCoreApplication::processEvents();
    }
};

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
