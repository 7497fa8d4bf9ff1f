// A selection change in a long list, against the same change in a plain QListView, over the cached
// mailbox of 100,000 messages (the model holds 50,000 of them, 45,000 shown under the Primary
// category), offscreen. Each step selects one row further down the list, as Page Down does:
// - the window's side: the model's selection as the list hands it over (the selected keys and the
//   opened row), then the queued refresh of the toolbar and the rebuild of the menu bar that follow
//   it, each drawn;
// - the plain side: a QListView over the same rows' subjects, its current row set and drawn.
// Thread CPU time per step, the two sides in turns; prints min / median / max of each side over the
// steps, and for information the cost of one pass making the key of every shown row. The aim is a fixed limit, not a ratio: at most 1 ms per step for the window's side, whatever
// the length of the list.
#include "common/BenchTiming.h"
#include "common/CachedMailbox.h"
#include "common/MachineNote.h"

#include "app/ApplicationStyle.h"
#include "app/MailCommands.h"
#include "app/MailMenuBar.h"
#include "ui/main/MailToolbar.h"

#include <QtCore/QStringListModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenuBar>
#include <algorithm>
#include <vector>

using namespace ostrel;

namespace {

struct Spread {
    double min, median, max;
};

Spread spread(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return { times.front(), times[times.size() / 2], times.back() };
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ApplicationStyle::install(); // as the program does
    bench::CachedMailbox cache;
    if (!cache.prepare()) {
        std::fprintf(stderr, "the model did not load the cached Inbox\n");
        return 1;
    }
    MailModel &model = *cache.model;
    const QList<MessageItem> rows = model.visibleMessages().toList();
    if (rows.size() < 40000) {
        std::fprintf(stderr, "only %lld rows are shown\n", qlonglong(rows.size()));
        return 1;
    }

    // The window's side: the toolbar and the menu bar the main window shows over the model.
    QMainWindow window;
    auto *toolbar = new MailToolbar(model, &window);
    window.addToolBar(toolbar);
    MailMenuBar menus(window.menuBar(), model, cache.preferences, {});
    window.setCentralWidget(new QWidget(&window));
    window.resize(1180, 200);
    window.show();

    // The plain side: the same rows' subjects in a QListView.
    QStringList subjects;
    subjects.reserve(rows.size());
    for (const MessageItem &row : rows)
        subjects.append(row.email.displaySubject());
    QStringListModel plainRows(subjects);
    QListView plain;
    plain.setModel(&plainRows);
    plain.setUniformItemSizes(true);
    plain.resize(400, 600);
    plain.show();
    QCoreApplication::processEvents();

    const qsizetype count = rows.size();
    const int steps = 300;
    qsizetype row = 0;
    const auto windowStep = [&] {
        const MessageItem &item = rows.at(row);
        model.setSelectedMessageIds({ item.id() });
        model.setOpenedMessage(item);
        QCoreApplication::processEvents();
        return 0;
    };
    const auto plainStep = [&] {
        plain.selectionModel()->setCurrentIndex(plainRows.index(int(row)), QItemSelectionModel::ClearAndSelect);
        QCoreApplication::processEvents();
        return 0;
    };
    std::vector<double> windowTimes, plainTimes;
    // Warm-up: the first showing of each item's state and of the menus is not a step's cost.
    for (int step = 0; step < 5; ++step) {
        row = (step * 7919) % count;
        windowStep();
        plainStep();
    }
    for (int step = 0; step < steps; ++step) {
        // A page further down each step, wrapping round: late rows cost what early ones do.
        row = (count / 2 + qsizetype(step) * 151) % count;
        if (step % 2 == 0) {
            windowTimes.push_back(bench::microseconds(windowStep));
            plainTimes.push_back(bench::microseconds(plainStep));
        } else {
            plainTimes.push_back(bench::microseconds(plainStep));
            windowTimes.push_back(bench::microseconds(windowStep));
        }
        const QStringList selected = model.selectionIds();
        if (selected != QStringList { rows.at(row).id() }) {
            std::fprintf(stderr, "step %d: the model's selection is not row %lld\n", step, qlonglong(row));
            return 1;
        }
    }

    // For information: one pass over the shown rows making each row's key to find the selected one,
    // which each look-up of the selection cost when it was worked out that way.
    const QSet<QString> selectedKeys { rows.at(count / 2).id() };
    const auto keyPass = [&] {
        QStringList found;
        for (const MessageItem &item : rows)
            if (const QString key = item.id(); selectedKeys.contains(key))
                found.append(key);
        return found;
    };
    std::vector<double> passTimes;
    for (int pass = 0; pass < 21; ++pass)
        passTimes.push_back(bench::microseconds(keyPass));

    // For information: the toolbar's items and the menus worked out alone, on the last selection.
    const auto toolbarItems = [&] { return MailToolbarPresenter(model).items(); };
    const auto menuCommands = [&] { return MailCommands(model, cache.preferences, {}).menus(); };
    std::vector<double> itemTimes, menuTimes;
    for (int pass = 0; pass < 21; ++pass) {
        itemTimes.push_back(bench::microseconds(toolbarItems));
        menuTimes.push_back(bench::microseconds(menuCommands));
    }

    const Spread work = spread(windowTimes), base = spread(plainTimes);
    std::printf("rows shown: %lld\n", qlonglong(count));
    std::printf("selection change, toolbar and menus: min %7.0f  median %7.0f  max %7.0f us\n", work.min,
        work.median, work.max);
    std::printf("plain QListView selection change:    min %7.0f  median %7.0f  max %7.0f us\n", base.min,
        base.median, base.max);
    std::printf("median ratio %.2f; aim: median at most 1000 us for the window's side\n", work.median / base.median);
    std::printf("for information: the toolbar's items %.0f us, the menus %.0f us, one pass making every shown "
                "row's key %.0f us\n",
        spread(itemTimes).median, spread(menuTimes).median, spread(passTimes).median);
    bench::printMachine();
    return work.median <= 1000.0 ? 0 : 2;
}
