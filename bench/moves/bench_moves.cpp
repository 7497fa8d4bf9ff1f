// Moving many messages at once, against a Dovecot of its own (its ports moved by 23000): an IMAP
// account whose mailbox "Bulk" holds 45,000 messages, every one of them loaded in the main window
// (offscreen, date sections and categories on) from a cache written beforehand, as earlier sessions
// leave it. A run of 5,000 rows in the middle of the list is selected in the list, as a click and a
// Shift+click select it, and the toolbar's Delete moves them to Trash. The mailbox is not the Inbox,
// which the IDLE watcher watches: what the account makes of the server's news of the move is another
// matter, not timed here. The figure is the longest stall of the main
// thread (the longest gap between turns of a 1 ms timer) from the command until the rows have left the
// window's list and the list is drawn without them. Beside it, under the same probe, a plain QListView
// over the same rows' subjects removes the same 5,000 rows (one removeRows) and draws itself again
// (median of three). The machine's load average and the cores the process may run on are printed
// beside the figures. Exits 1 when the stall is above 100 ms, or when the server does not hold the
// 5,000 messages in Trash and the other 40,000 in "Bulk" afterwards.

#include "common/BenchTiming.h"
#include "common/MachineNote.h"
#include "common/MainThreadStall.h"
#include "common/DovecotAccount.h"
#include "common/ServerDovecot.h"

#include "core/AccountList.h"
#include "core/Keychain.h"
#include "core/MailLog.h"
#include "core/Uuid.h"
#include "imap/IMAPBackend.h"
#include "model/MailModel.h"
#include "platform/MemorySecretStore.h"
#include "platform/UserDefaults.h"
#include "preferences/Preferences.h"
#include "store/MailStore.h"
#include "ui/main/MailToolbar.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MessageListModel.h"
#include "ui/main/MessageListView.h"

#include <QCoroTask>
#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QStringListModel>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>
#include <cstdio>
#include <functional>

using namespace ostrel;
using bench::spin;
using bench::StallProbe;

namespace {

constexpr int offset = 23000;
constexpr quint16 imapPort = 10143 + offset;
constexpr int loaded = 45000;
const QString folderName = QStringLiteral("Bulk");
constexpr int moved = 5000;
constexpr double stallLimit = 100;
// How long the list is watched after the rows left it: its layout and drawing follow in later turns.
constexpr int drawnAfterMs = 300;

void runFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    spin([&] { return timer.elapsed() >= ms; });
}

// The cache as earlier sessions leave it: the mailboxes and every envelope of the folder, its previews
// refined.
QCoro::Task<qsizetype> writeCache(AccountCredentials credentials, QString path)
{
    IMAPBackend backend(credentials);
    co_await backend.openSession();
    const QList<Mailbox> mailboxes = co_await backend.listMailboxes();
    const QStringList ids = co_await backend.allIds(folderName, 100000);
    const QString accountId = uuidText(credentials.id);
    std::unique_ptr<MailStore> store = co_await MailStore::open(path);
    co_await store->save(mailboxes, accountId);
    for (qsizetype from = 0; from < ids.size(); from += 5000) {
        QList<Email> emails = co_await backend.envelopes(ids.mid(from, 5000));
        for (Email &email : emails)
            email.refinedPreview = email.preview.value_or(email.subject.value_or(QString()));
        co_await store->save(emails, accountId);
    }
    co_await backend.close();
    co_return ids.size();
}

QCoro::Task<std::pair<qsizetype, qsizetype>> serverCounts(AccountCredentials credentials)
{
    IMAPBackend backend(credentials);
    co_await backend.openSession();
    const qsizetype left = (co_await backend.allIds(folderName, 100000)).size();
    const qsizetype trash = (co_await backend.allIds(QStringLiteral("Trash"), 100000)).size();
    co_await backend.close();
    co_return std::pair { left, trash };
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    MailLog::setDirectoryOverride(folder.filePath(QStringLiteral("logs")));
    Keychain::setStore(std::make_shared<MemorySecretStore>());
    bench::ServerDovecot server(offset);

    QElapsedTimer preparing;
    preparing.start();
    const qint64 newest = QDateTime::currentSecsSinceEpoch() - 60;
    bench::ServerDovecot::runAsServerUser(
        { QStringLiteral("python3"), bench::ServerDovecot::fixtures() + QStringLiteral("imap-fill.py"),
            QStringLiteral("maildir"), server.maildir(QStringLiteral("alice")), folderName, QString::number(loaded),
            QString::number(newest), QStringLiteral("60") });
    const AccountCredentials credentials = bench::dovecotAlice(offset);
    const QString path = folder.filePath(QStringLiteral("mail.sqlite"));
    const qsizetype cached = QCoro::waitFor(writeCache(credentials, path));
    if (cached != loaded)
        qFatal("the server listed %lld messages, not %d", qlonglong(cached), loaded);
    std::printf("%s of %d messages written and cached in %.1f s\n", qPrintable(folderName), loaded,
        preparing.nsecsElapsed() / 1e9);
    std::fflush(stdout);

    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    Preferences preferences(*defaults);
    preferences.setCheckInterval(MailCheckInterval::manually);
    preferences.setShowMailCategories(true);
    preferences.setGroupMessagesByDate(true);
    AccountList::save({ credentials }, *defaults);
    MailLog log(folder.filePath(QStringLiteral("log")), Clock::system());
    MailModelServices services;
    services.preferences = &preferences;
    services.accountDefaults = defaults.get();
    services.openStore = [path]() { return MailStore::open(path); };
    services.log = &log;
    auto model = std::make_unique<MailModel>(services);
    auto window = std::make_unique<MainWindow>(*model, preferences);
    window->resize(1280, 800);
    window->show();

    MessageListModel &list = *window->messageList()->listModel();
    QListView &view = *window->messageList()->list();
    // The account comes online on its Inbox; the folder is then chosen in the sidebar.
    const auto connected = [&] {
        const MailModel::AccountPointer owner = model->accounts().value(0);
        return owner && owner->isConnected() && !owner->isConnectingOn(owner->backend()) && !model->isLoadingList();
    };
    if (!spin(connected, 600000))
        qFatal("the account did not come online");
    model->setSelection(SidebarSelection::mailbox(model->accounts().value(0)->ref(folderName)));
    const bool ready = spin([&] { return connected() && model->messages().size() == loaded; }, 600000);
    if (!ready)
        qFatal("the window did not list the %d cached messages (%lld listed)", loaded,
            qlonglong(model->messages().size()));
    // What the connection started behind the list (push, counts) settles first.
    runFor(2000);
    const int shownBefore = list.messageRowCount();
    if (shownBefore < moved * 2)
        qFatal("only %d rows are shown", shownBefore);

    // A run of 5,000 rows from the middle of the list, as a click and a Shift+click select it.
    int first = 0;
    for (int shown = 0, row = 0; row < list.rowCount(); ++row)
        if (list.item(row) && shown++ == shownBefore / 3) {
            first = row;
            break;
        }
    int last = first;
    for (int taken = 0; last < list.rowCount(); ++last)
        if (list.item(last) && ++taken == moved)
            break;
    view.selectionModel()->select(
        QItemSelection(list.index(first), list.index(last)), QItemSelectionModel::ClearAndSelect);
    if (!spin([&] { return model->selectionIds().size() == moved; }, 10000))
        qFatal("%lld rows are selected, not %d", qlonglong(model->selectionIds().size()), moved);
    // The selected rows still listed, counted again only after the list changed (so that the
    // benchmark's own looking costs the window next to nothing).
    const QStringList selected = model->selectionIds();
    bool listChanged = true;
    qsizetype stillListed = moved;
    QObject::connect(&list, &QAbstractItemModel::modelReset, &list, [&] { listChanged = true; });
    QObject::connect(&list, &QAbstractItemModel::rowsRemoved, &list, [&] { listChanged = true; });
    const auto listed = [&] {
        if (std::exchange(listChanged, false)) {
            stillListed = 0;
            for (const QString &key : selected)
                stillListed += list.rowOf(key) >= 0;
        }
        return stillListed;
    };
    runFor(500);

    QStringList plainRows;
    plainRows.reserve(shownBefore);
    for (int row = 0; row < list.rowCount(); ++row)
        if (const MessageItem *item = list.item(row))
            plainRows.append(item->email.displaySubject());

    // The plain list: the same rows' subjects, the same run removed; measured before the command,
    // while the window is idle.
    double plainStall = 0;
    {
        StallProbe plainProbe;
        std::vector<double> plainStalls;
        for (int round = 0; round < 3; ++round) {
            QStringListModel plainModel;
            plainModel.setStringList(plainRows);
            QListView plain;
            plain.setUniformItemSizes(true);
            plain.setModel(&plainModel);
            plain.resize(view.size());
            plain.show();
            const int plainFirst = shownBefore / 3;
            plain.scrollTo(plainModel.index(plainFirst));
            plain.selectionModel()->select(
                QItemSelection(plainModel.index(plainFirst), plainModel.index(plainFirst + moved - 1)),
                QItemSelectionModel::ClearAndSelect);
            runFor(500);
            plainProbe.reset();
            plainModel.removeRows(plainFirst, moved);
            runFor(drawnAfterMs);
            plainStalls.push_back(plainProbe.longest());
        }
        plainStall = bench::median(plainStalls);
    }

    // For information: one copy of the loaded rows, which every change of the list made while the
    // rows were shared with the list on screen.
    std::vector<double> copies;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer copying;
        copying.start();
        QList<MessageItem> copy = model->messages();
        copy.detach();
        copies.push_back(copying.nsecsElapsed() / 1e6);
    }
    std::printf("one copy of the %lld loaded rows: %.1f ms (median of 5)\n", qlonglong(model->messages().size()),
        bench::median(copies));
    std::fflush(stdout);

    QAction *remove = nullptr;
    for (QAction *action : window->findChild<MailToolbar *>()->actions())
        if (action->text() == QLatin1String("Delete"))
            remove = action;
    if (!remove || !remove->isEnabled())
        qFatal("the toolbar offers no Delete");
    if (qEnvironmentVariableIntValue("BENCH_TRACE") > 0) {
        std::printf("deleting\n");
        std::fflush(stdout);
        runFor(qEnvironmentVariableIntValue("BENCH_TRACE_PAUSE"));
    }
    StallProbe probe;
    QElapsedTimer timer;
    timer.start();
    remove->trigger();
    if (!spin([&] { return listed() == 0; }, 600000))
        qFatal("the rows did not leave the list (%lld of them listed)", qlonglong(listed()));
    const double leftAfter = timer.nsecsElapsed() / 1e6;
    runFor(drawnAfterMs);
    const double stall = probe.longest();

    const auto [left, trash] = QCoro::waitFor(serverCounts(credentials));
    const bool serverOk = left == loaded - moved && trash == moved;

    std::printf("Delete of %d selected rows of %d loaded (%d shown under Primary), IMAP on Dovecot:\n", moved, loaded,
        shownBefore);
    std::printf("  rows left the list %.0f ms after the command\n", leftAfter);
    std::printf("  longest main-thread stall from the command until the list is drawn without them: %.1f ms "
                "(limit %.0f) %s\n",
        stall, stallLimit, stall <= stallLimit ? "ok" : "MISSED");
    std::printf("  plain QListView removing the same %d rows and drawing, baseline: %.1f ms (median of 3); ratio "
                "%.2f\n",
        moved, plainStall, stall / plainStall);
    std::printf("  on the server: %lld in %s, %lld in Trash %s\n", qlonglong(left), qPrintable(folderName),
        qlonglong(trash), serverOk ? "ok" : "WRONG");
    bench::printMachine();

    window.reset();
    model.reset();
    server.stop();
    Keychain::setStore(nullptr);
    return stall <= stallLimit && serverOk ? 0 : 1;
}
