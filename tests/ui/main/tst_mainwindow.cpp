// The main window over two seeded accounts: it starts the model, shows both trees and the favourites,
// fills the list from a selection, narrows it by a search, opens a message, follows settings, and the
// executable starts and quits. Saves the window in light and dark palettes when screenshots are on.
#include "Screenshots.h"
#include "SeededMail.h"
#include "ShownText.h"
#include "TestMain.h"

#include "core/AvatarPalette.h"
#include "jmap/JMAPError.h"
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
#include "app/ElidedLabel.h"

#include <QtCore/QProcess>
#include <QtTest/QtTest>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QTreeView>

using namespace ostrel;
using modeltest::ModelFixture;

namespace {

// How long a wait for the window may take on a loaded machine, in milliseconds.
constexpr int patience = 30000;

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

// Shows the window over a model the test has started itself.
bool showOverStartedModel(MainWindow &window)
{
    window.setStartsModel(false);
    window.resize(1280, 800);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

// The seeded mail started on one of the work account's mailboxes, its window on screen with the list.
struct ShownMailbox {
    explicit ShownMailbox(const QString &mailbox)
        : model(seeded.start(SidebarSelection::mailbox({ seeded.work.id, mailbox })))
    {
    }
    bool show() { return showOverStartedModel(window); }

    test::SeededMail seeded;
    MailModel &model;
    MainWindow window { model, seeded.fixture.preferences };
    QListView &view = *window.messageList()->list();
    const MessageListModel &list = *window.messageList()->listModel();
};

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
        QVERIFY(test::eventually([&] { return model.accounts().size() == 2; }));
        QVERIFY(test::settled(model));
        QVERIFY(window.presenter().sheet() == std::nullopt);

        const SidebarModel &sidebar = *window.sidebar()->sidebarModel();
        // Each account lists its mailboxes once it has signed in, the one perhaps after the other.
        QVERIFY2(test::eventually([&] {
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
        QVERIFY(test::settled(model));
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
        QVERIFY(test::eventually([&] { return model.openedMessage() && model.openedMessage()->id() == key; }));

        saveScreens(window, QStringLiteral("main-window"));

        // A search narrows the list to the matching rows.
        const qsizetype before = list.messageRowCount();
        window.searchField()->edit()->setText(QStringLiteral("parcel"));
        QCOMPARE(model.searchText(), QStringLiteral("parcel"));
        QVERIFY(test::eventually([&] { return list.messageRowCount() > 0 && list.messageRowCount() < before; }));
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
        QTRY_VERIFY_WITH_TIMEOUT(window.sidebar()->chevrons()->angle(section, false) < 60
                || !window.sidebar()->chevrons()->isTurning(section),
            patience);
        test::saveScreenshot(window.sidebar(), QStringLiteral("main-sidebar-turning"));
        QTRY_VERIFY_WITH_TIMEOUT(!window.sidebar()->chevrons()->isTurning(section), patience);
        QCOMPARE(window.sidebar()->chevrons()->angle(section, tree->isExpanded(work)), 0.0);
        QVERIFY(seeded.fixture.preferences.collapsedAccounts().contains(seeded.work.id));
        tree->expand(work);
        QTRY_VERIFY_WITH_TIMEOUT(!window.sidebar()->chevrons()->isTurning(section), patience);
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
        QVERIFY(test::settled(model));
        QVERIFY(!window.messageList()->categoryBar()->isVisible());
        saveScreens(window, QStringLiteral("main-window-sent"));

        // The bar's counts follow the mailbox shown: those of one inbox differ from all inboxes' and
        // come back as they were, through a mailbox without the bar.
        CategoryBar &bar = *window.messageList()->categoryBar();
        const auto shown = [&](const SidebarSelection &selection) {
            model.setSelection(selection);
            [&] { QVERIFY(test::settled(model)); }();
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
        // Short of room for every title, none is cut to a stub: the shown category's stays whole, the
        // others leave theirs out; choosing another category moves the whole title with it.
        const MailCategory first = model.category();
        for (const MailCategory &chosen : { first, MailCategory::allCases().last(), first }) {
            model.setCategory(chosen);
            const int shown = int(MailCategory::allCases().indexOf(chosen));
            const QList<int> widths = placed(natural - 40).first;
            for (int i = 0; i < buttons.size(); ++i)
                QCOMPARE(widths[i], i == shown ? buttons[i]->sizeHint().width() : least[i]);
        }
        QCOMPARE(placed(natural).first, whole);
    }

    void categoryBarDrawsItsButtons()
    {
        test::SeededMail seeded;
        seeded.fixture.preferences.setShowMailCategories(true);
        MailModel &model = seeded.start(SidebarSelection::allMailboxes());
        MainWindow window(model, seeded.fixture.preferences);
        QVERIFY(showOverStartedModel(window));
        CategoryBar &bar = *window.messageList()->categoryBar();
        QVERIFY(bar.isVisible());
        // On screen each button looks as it does drawn on its own, and the gap after it is the bar's.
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
        QVERIFY(test::settled(model));
        QVERIFY(bar.grab().toImage() != before);
        matches();
        QVERIFY(!QTest::currentTestFailed());
        test::useDarkPalette(true);
        QCoreApplication::processEvents();
        matches();
        test::useDarkPalette(false);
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
            [&] { QVERIFY(test::settled(model)); }();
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

    // Another mailbox, a filter or a search shows its list from the top, wherever the list before was
    // scrolled to.
    void aNewListStartsAtItsTop()
    {
        test::SeededMail seeded;
        MailModel &model = seeded.start();
        MainWindow window(model, seeded.fixture.preferences);
        QVERIFY(showOverStartedModel(window));
        QScrollBar &bar = *window.messageList()->list()->verticalScrollBar();
        const auto scrolledDown = [&] {
            bar.setValue(bar.maximum() / 2);
            QVERIFY(bar.value() > 0);
        };
        const auto shownFromTheTop = [&](const char *what) {
            QVERIFY(test::settled(model));
            QCoreApplication::processEvents();
            QVERIFY2(bar.maximum() > 0, what);
            QVERIFY2(bar.value() == 0, what);
        };

        scrolledDown();
        model.setSelection(SidebarSelection::mailbox({ seeded.personal.id, QStringLiteral("p-inbox") }));
        shownFromTheTop("another mailbox");

        scrolledDown();
        model.setFilters(MessageFilters(MessageFilters::read));
        shownFromTheTop("a filter");

        scrolledDown();
        window.searchField()->edit()->setText(QStringLiteral("the"));
        QTest::keyClick(window.searchField()->edit(), Qt::Key_Return);
        shownFromTheTop("a search");
    }

    // A list without date sections has rows of one height; the loading row at its end keeps its own.
    void flatListRowHeights()
    {
        ShownMailbox shown(QStringLiteral("w-archive"));
        QVERIFY(shown.show());
        MailModel &model = shown.model;
        QListView &view = shown.view;
        const MessageListModel &list = shown.list;
        const auto heights = [&] {
            QList<int> found;
            for (int row = 0; row < list.rowCount(); ++row)
                found << view.visualRect(list.index(row)).height();
            return found;
        };
        const QList<int> rows = heights();
        QVERIFY(rows.size() > 3);
        QCOMPARE(rows.count(rows.first()), rows.size());
        // Measured as the loading row comes: a load of the model's own may take it away again.
        QList<int> loading;
        const QMetaObject::Connection measure = connect(&list, &QAbstractItemModel::rowsInserted, this, [&] {
            if (list.kind(list.rowCount() - 1) == MessageListModel::Kind::loading)
                loading = heights();
        });
        // A load of the model's own that ends before the row comes clears the flag again: set it anew.
        const auto loadingRowCame = [&] {
            if (!model.isLoadingList())
                model.setIsLoadingList(true);
            return !loading.isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(loadingRowCame(), patience);
        disconnect(measure);
        QCOMPARE(loading.mid(0, rows.size()), rows);
        QVERIFY(loading.last() < rows.first());
        model.setIsLoadingList(false);
        QTRY_COMPARE_WITH_TIMEOUT(list.rowCount(), rows.size(), patience);
        QCOMPARE(heights(), rows);
    }

    // New mail arriving while the list shows its top is shown; a list scrolled down keeps its rows where
    // they were.
    void newMailAtTheTopStaysInView()
    {
        // The archive is listed without date sections: its first row is a message.
        ShownMailbox shown(QStringLiteral("w-archive"));
        QVERIFY(shown.show());
        test::SeededMail &seeded = shown.seeded;
        MailModel &model = shown.model;
        QListView &view = shown.view;
        const MessageListModel &list = shown.list;
        QVERIFY(view.verticalScrollBar()->maximum() > 0);
        QCOMPARE(list.kind(0), MessageListModel::Kind::message);
        int arrived = 0;
        const auto arrive = [&] {
            Email email(QStringLiteral("new-%1").arg(++arrived));
            email.blobId = email.id + QStringLiteral("-blob");
            email.threadId = email.id;
            email.mailboxIds = JMAPSet { { QStringLiteral("w-archive"), true } };
            email.from
                = QList<EmailAddress> { EmailAddress(QStringLiteral("Nils"), QStringLiteral("nils@example.org")) };
            email.subject = QStringLiteral("Just in %1").arg(arrived);
            email.receivedAt = seeded.fixture.clock.now().addSecs(arrived);
            seeded.workServer->serverEmails.prepend(email);
            model.reloadList();
            [&] { QVERIFY(test::settled(model)); }();
            QCoreApplication::processEvents();
            return email.id;
        };

        const QString first = arrive();
        QCOMPARE(list.item(0)->email.id, first);
        QCOMPARE(view.verticalScrollBar()->value(), 0);
        QCOMPARE(view.indexAt(QPoint(10, 2)).row(), 0);

        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
        const QModelIndex top = view.indexAt(QPoint(10, 2));
        const QString topKey = list.item(top.row())->id();
        const int offset = view.visualRect(top).top();
        arrive();
        const QModelIndex stillTop = view.indexAt(QPoint(10, 2));
        QCOMPARE(list.item(stillTop.row())->id(), topKey);
        QVERIFY(qAbs(view.visualRect(stillTop).top() - offset) <= view.visualRect(stillTop).height());
    }

    // The first message opened after start, before the accounts have connected, shows its body once
    // its server can be asked, and its row stays highlighted through the lists the start loads.
    void firstMessageOpenedAfterStart()
    {
        test::SeededMail seeded;
        // The cache holds the rows, not their bodies: no mail is kept for offline reading, and the
        // first start's cleaner previews, which would keep the whole bodies they fetch, get none.
        seeded.fixture.preferences.setOfflineCacheEnabled(false);
        seeded.workServer->withholdsBodies = true;
        seeded.personalServer->withholdsBodies = true;
        seeded.start();
        // Started again over the cache the first start filled; the servers answer only when let.
        seeded.fixture.model.reset();
        QCoreApplication::processEvents();
        seeded.workServer->sessionGate.isOpen = false;
        seeded.personalServer->sessionGate.isOpen = false;
        seeded.workServer->withholdsBodies = false;
        seeded.personalServer->withholdsBodies = false;
        MailModel &model = seeded.fixture.make();
        MainWindow window(model, seeded.fixture.preferences);
        window.resize(1280, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QListView &view = *window.messageList()->list();
        const MessageListModel &list = *window.messageList()->listModel();
        // The cached rows listed.
        QVERIFY(test::eventually([&] { return list.messageRowCount() > 0 && !model.isLoadingList(); }));
        QCoreApplication::processEvents();
        int first = list.rowCount() - 1;
        while (!list.item(first))
            --first;
        const QString key = list.item(first)->id();
        view.scrollTo(list.index(first));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(list.index(first)).center());
        QVERIFY(test::eventually([&] { return model.openedMessage() && model.openedMessage()->id() == key; }));
        QVERIFY(test::eventually([&] { return !model.isLoadingMessage(); }));
        QVERIFY(!model.openedMessage()->email.bodyValues);

        seeded.workServer->sessionGate.open();
        seeded.personalServer->sessionGate.open();
        QVERIFY(test::eventually([&] {
            return model.openedMessage() && model.openedMessage()->id() == key
                && model.openedMessage()->email.bodyValues;
        }));
        QVERIFY(test::settled(model));
        QCOMPARE(model.selectedMessageIds(), QSet<QString> { key });
        const int row = list.rowOf(key);
        QVERIFY(row >= 0);
        QVERIFY(view.selectionModel()->isSelected(list.index(row)));
        // Drawn highlighted: the selection's fill beside the unread dot, not the list's own colour.
        view.scrollTo(list.index(row));
        const QRect rect = view.visualRect(list.index(row));
        const QImage shown = view.viewport()->grab().toImage();
        QVERIFY(shown.pixelColor(rect.left() + 6, rect.center().y()) != view.palette().color(QPalette::Base));
    }

    // The user scrolls a long cached Inbox and picks a row while the servers do not answer; when the
    // connections then fail (the servers stopped answering) the accounts show offline and the list
    // keeps its rows, its place and its selection.
    void accountGoingOfflineKeepsTheListInPlace()
    {
        test::SeededMail seeded;
        MailModel &first = seeded.start();
        // Every message of the work account cached, as after paging through it or reading it offline.
        modeltest::run(first.store()->save(seeded.workServer->serverEmails, uuidText(seeded.work.id)));
        seeded.fixture.model.reset();
        QCoreApplication::processEvents();
        for (const auto &server : { seeded.workServer, seeded.personalServer }) {
            server->sessionGate.isOpen = false;
            server->sessionFailure = std::make_exception_ptr(JMAPError::transport(QStringLiteral("Timed out")));
        }
        MailModel &model = seeded.fixture.make();
        MainWindow window(model, seeded.fixture.preferences);
        window.resize(1280, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The cached rows listed, then the work Inbox picked.
        QListView &view = *window.messageList()->list();
        const MessageListModel &list = *window.messageList()->listModel();
        QVERIFY(test::eventually([&] { return list.messageRowCount() > 0 && !model.isLoadingList(); }));
        model.setSelection(SidebarSelection::mailbox({ seeded.work.id, QStringLiteral("w-inbox") }));
        QVERIFY(test::eventually([&] { return list.messageRowCount() > 0 && !model.isLoadingList(); }));
        QVERIFY(test::settled(model));
        const int rows = list.messageRowCount();
        QVERIFY2(rows > int(MailModel::pageSize), qPrintable(QString::number(rows)));
        QCoreApplication::processEvents();
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() * 3 / 4);
        QCoreApplication::processEvents();
        QModelIndex picked = view.indexAt(view.viewport()->rect().center());
        while (picked.isValid() && !list.item(picked.row()))
            picked = list.index(picked.row() + 1);
        QVERIFY(picked.isValid());
        const QString key = list.item(picked.row())->id();
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(picked).center());
        QVERIFY(test::eventually([&] { return model.selectedMessageIds() == QSet<QString> { key }; }));
        const int scrolled = view.verticalScrollBar()->value();
        int fewest = rows;
        const QMetaObject::Connection watch = connect(&model, &MailModel::changed, this, [&] {
            fewest = std::min(fewest, int(model.visibleMessages().size()));
        });

        seeded.workServer->sessionGate.open();
        seeded.personalServer->sessionGate.open();
        QVERIFY(test::eventually([&] {
            return std::all_of(model.accounts().cbegin(), model.accounts().cend(),
                [](const MailModel::AccountPointer &account) { return account->status().label() == u"Offline"; });
        }));
        QVERIFY(test::settled(model));
        QCoreApplication::processEvents();
        disconnect(watch);
        QCOMPARE(fewest, rows);
        QCOMPARE(list.messageRowCount(), rows);
        QCOMPARE(view.verticalScrollBar()->value(), scrolled);
        QCOMPARE(model.selectionIds(), QStringList { key });
        QVERIFY(view.selectionModel()->isSelected(list.index(list.rowOf(key))));
        QCOMPARE(view.selectionModel()->selectedIndexes().size(), 1);
    }

    // In Sent each row shows the picture of the person it names, the recipient, not the sender.
    void sentRowsPictureTheRecipient()
    {
        ShownMailbox sent(QStringLiteral("w-sent"));
        QVERIFY(sent.show());
        QListView &view = sent.view;
        const MessageListModel &list = sent.list;
        const QImage shown = view.viewport()->grab().toImage();
        const auto colour = [](const EmailAddress &address) {
            const AvatarColor c = AvatarPalette::color(address.email);
            return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue));
        };
        const auto distance = [](const QColor &a, const QColor &b) {
            return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
        };
        int checked = 0;
        for (int row = 0; row < list.rowCount(); ++row) {
            const MessageItem *item = list.item(row);
            const QRect rect = view.visualRect(list.index(row));
            if (!item || !view.viewport()->rect().contains(rect))
                continue;
            const QColor recipient = colour(item->email.to->first()), sender = colour(item->email.from->first());
            if (distance(recipient, sender) < 60)
                continue;
            // The picture's disc, left of its initials, halfway down.
            const QColor drawn = shown.pixelColor(rect.left() + 4 + 6 + 8 + 7 + 4, rect.top() + 3 + 4 + 1 + 15);
            QVERIFY2(distance(drawn, recipient) < distance(drawn, sender), qPrintable(item->email.displaySubject()));
            ++checked;
        }
        QVERIFY(checked > 0);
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
        QVERIFY(test::eventually([&] { return list.messageRowCount() > first; }));
        QVERIFY(test::settled(model));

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
        // An error raised while another window of the program is active shows over that window; closing
        // that window unanswered takes the alert along and counts the error as seen.
        {
            auto *other = new QWidget;
            other->resize(320, 200);
            other->show();
            other->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(other));
            model.setErrorMessage(QStringLiteral("The contact could not be saved."));
            QVERIFY(window.errorAlert());
            QCOMPARE(window.errorAlert()->parentWidget(), other);
            delete other;
            QTRY_VERIFY(!model.errorMessage());
            QVERIFY(!window.errorAlert());
        }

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
        QVERIFY(test::settled(model));
        for (const MessageItem &item : model.visibleMessages())
            QVERIFY(item.email.isUnread());

        // About Categories explains the last week of the loaded list.
        emit window.listToolbar()->aboutCategoriesRequested();
        auto *about = window.findChild<AboutCategoriesSheet *>();
        QVERIFY(about);
        QCOMPARE(about->summaries().size(), 4);
        QVERIFY(about->summaries().first().startsWith(QStringLiteral("In the last week, Ostrel categorized ")));
        QVERIFY(!about->resetButton()->isEnabled());
        // Every text follows a palette switched while the sheet is open: light on dark, dark on light.
        const auto textsStandOut = [about](bool dark) {
            for (const QLabel *label : about->findChildren<QLabel *>()) {
                if (label->text().isEmpty())
                    continue;
                const int text = label->palette().color(QPalette::WindowText).lightness();
                const int window = about->palette().color(QPalette::Window).lightness();
                if (dark ? text < window + 50 : text > window - 50)
                    return false;
            }
            return true;
        };
        QVERIFY(textsStandOut(false));
        test::useDarkPalette(true);
        QTRY_VERIFY(textsStandOut(true));
        test::useDarkPalette(false);
        QTRY_VERIFY(textsStandOut(false));
        if (!test::screenshotFolder().isEmpty()) {
            test::saveScreenshot(about, QStringLiteral("main-aboutcategories"));
            test::useDarkPalette(true);
            test::saveScreenshot(about, QStringLiteral("main-aboutcategories-dark"));
            test::useDarkPalette(false);
        }
        about->accept();
    }

    // Text from servers and senders (an account's name and offline reason, a sender's name, an error
    // sentence) shows as written in the status footer, About Categories and the "Mail Error" alert:
    // never as markup, a link, an image or a shortcut mark.
    void outsideTextShowsAsWritten_data() { test::hostileTextRows(); }
    void outsideTextShowsAsWritten()
    {
        QFETCH(QString, text);
        ModelFixture fixture;
        MailModel &model = fixture.make();
        AccountCredentials credentials = modeltest::jmapCredentials(QStringLiteral("me@example.org"));
        credentials.displayName = text;
        auto account = modeltest::memoryAccount(credentials, {});
        account->setStatus(MailAccount::Status::offline(text));
        model.setAccounts({ account });
        Email email(QStringLiteral("m1"));
        email.receivedAt = fixture.clock.now().addSecs(-3600);
        email.from = QList<EmailAddress> { EmailAddress { text, QStringLiteral("deals@shop.example") } };
        fixture.preferences.setSenderCategories({ { QStringLiteral("deals@shop.example"), MailCategory::promotions } });
        model.setMessages({ MessageItem(credentials.id, email) });

        StatusFooter footer(model);
        AboutCategoriesSheet about(model, fixture.preferences);
        MainWindow window(model, fixture.preferences, {});
        window.setStartsModel(false);
        window.show();
        model.setErrorMessage(text);
        QVERIFY(QTest::qWaitFor([&] { return window.errorAlert() && window.errorAlert()->isVisible(); }, patience));
        const QStringList wrong = test::wronglyShown({ &footer, &about, window.errorAlert() }, text);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
        window.errorAlert()->buttons().first()->click();
    }

    // A status line longer than the footer is cut with "…" and shown whole when hovered; a line that
    // fits is drawn whole, and hovering it shows the footer's own help tag (the accounts' push state).
    void footerCutsALongLineWithAnEllipsis()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        auto account
            = modeltest::memoryAccount(modeltest::jmapCredentials(QStringLiteral("me@example.org")), {});
        model.setAccounts({ account });
        const QString line = QStringLiteral("Downloading 1,204 messages of “Projects/Archive 2025” for offline reading");
        model.setProgressNote(line);
        StatusFooter footer(model);
        const ElidedLabel &label = *footer.label();
        const auto hovered = [&] {
            QToolTip::hideText();
            const QPoint at(4, label.height() / 2);
            QHelpEvent help(QEvent::ToolTip, at, label.mapToGlobal(at));
            QApplication::sendEvent(const_cast<ElidedLabel *>(&label), &help);
            return QToolTip::text();
        };

        footer.resize(200, footer.sizeHint().height());
        footer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&footer));
        QCOMPARE(footer.text(), line);
        QVERIFY(label.isElided());
        const QString shown = label.shownText();
        QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
        QVERIFY(line.startsWith(shown.chopped(1)));
        QVERIFY(label.fontMetrics().horizontalAdvance(shown) <= label.contentsRect().width());
        QCOMPARE(hovered(), line);
        test::saveScreenshot(&footer, QStringLiteral("main-footer-cut"));

        footer.resize(1200, footer.height());
        QTRY_VERIFY(!label.isElided());
        QCOMPARE(label.shownText(), line);
        QCOMPARE(hovered(), footer.toolTip());
        QToolTip::hideText();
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
        QVERIFY(QTest::qWaitFor(toolbarShown, patience));
        test::saveScreenshot(&window, name);
        test::useDarkPalette(true);
        QCoreApplication::processEvents();
        QVERIFY(QTest::qWaitFor(toolbarShown, patience));
        test::saveScreenshot(&window, name + QStringLiteral("-dark"));
        test::useDarkPalette(false);
        QCoreApplication::processEvents();
    }
};

OSTREL_TEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
