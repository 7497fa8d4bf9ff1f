// The main window over a cache of 100,000 messages in one mailbox, offscreen: selecting the mailbox
// until the list has painted its first rows, against the model's own load of that page (selecting
// with no window until visibleMessages and visibleSections hold the page). Each time is taken at the
// moment its condition comes true (the paint, the model's notice), not when the event loop next looks.
// Wall-clock medians of interleaved runs; prints the ratio, the target is at most 1.5.
#include "common/CachedMailbox.h"

#include "ui/main/MainWindow.h"
#include "ui/main/MessageListModel.h"
#include "ui/main/MessageListView.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace ostrel;

namespace {

// The time of the list's first paint that shows message rows.
class PaintWatch : public QObject {
public:
    PaintWatch(QListView &list, const MessageListModel &rows, const QElapsedTimer &clock)
        : m_rows(rows)
        , m_clock(clock)
    {
        list.viewport()->installEventFilter(this);
    }
    std::optional<double> paintedAt;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_rows.messageRowCount() > 0 && !paintedAt)
            paintedAt = m_clock.nsecsElapsed() / 1000.0;
        return false;
    }

private:
    const MessageListModel &m_rows;
    const QElapsedTimer &m_clock;
};

// With BENCH_TRACE set, how long each kind of event took while a window round was being measured.
class TracingApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool tracing = false;
    bool paintTracing = false;
    std::map<std::string, std::pair<double, int>> spent;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!tracing && event->type() == QEvent::Paint && paintTracing) {
            QElapsedTimer timer;
            timer.start();
            const bool result = QApplication::notify(receiver, event);
            auto &entry = spent[std::string("paint ") + receiver->metaObject()->className() + " "
                + receiver->objectName().toStdString()];
            entry.first += timer.nsecsElapsed() / 1000.0;
            entry.second += 1;
            return result;
        }
        if (!tracing)
            return QApplication::notify(receiver, event);
        QElapsedTimer timer;
        timer.start();
        const std::string key
            = std::string(receiver->metaObject()->className()) + " " + std::to_string(int(event->type()));
        tracing = false; // only the outermost event is counted
        const bool result = QApplication::notify(receiver, event);
        tracing = true;
        auto &entry = spent[key];
        entry.first += timer.nsecsElapsed() / 1000.0;
        entry.second += 1;
        return result;
    }
};

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TracingApplication app(argc, argv);
    const bool trace = qEnvironmentVariableIsSet("BENCH_TRACE");
    bench::CachedMailbox cache;
    if (!cache.prepare()) {
        std::fprintf(stderr, "the model did not load the cached Inbox\n");
        return 1;
    }
    // Two models over the one cache: one alone, one behind a main window that stays on screen, as the
    // user's window does while they pick mailboxes.
    MailModel &alone = *cache.model;
    std::unique_ptr<MailModel> shownModel = cache.startModel();
    if (!shownModel) {
        std::fprintf(stderr, "the second model did not load the cached Inbox\n");
        return 1;
    }
    MailModel &model = *shownModel;
    const SidebarSelection inbox = *alone.selection();
    QElapsedTimer clock;
    std::optional<double> pageAt;
    for (MailModel *each : { &alone, &model })
        QObject::connect(each, &MailModel::changed, [&, each](MailModel::Property property) {
            if (property == MailModel::Property::visibleSections && !pageAt && !each->visibleMessages().isEmpty()
                && each->selection() == inbox)
                pageAt = clock.nsecsElapsed() / 1000.0;
        });
    const auto deselect = [&](MailModel &which) {
        which.setSelection(std::nullopt);
        bench::spinUntil([&] { return !which.isLoadingList(); });
        QCoreApplication::processEvents();
    };
    MainWindow window(model, cache.preferences);
    window.setStartsModel(false);
    window.resize(1180, 760);
    window.show();
    QCoreApplication::processEvents();

    std::vector<double> windowTimes, modelTimes, rowsTimes;
    const int rounds = 31;
    for (int i = -2; i < rounds; ++i) {
        // The model alone.
        deselect(alone);
        pageAt.reset();
        clock.start();
        alone.setSelection(inbox);
        bench::spinUntil([&] { return pageAt.has_value(); });
        const double modelTime = *pageAt;
        bench::spinUntil([&] { return bench::CachedMailbox::fullyLoaded(alone); });

        // The same with the window.
        deselect(model);
        PaintWatch watch(*window.messageList()->list(), *window.messageList()->listModel(), clock);
        pageAt.reset();
        app.tracing = trace;
        app.paintTracing = trace;
        clock.start();
        model.setSelection(inbox);
        bench::spinUntil([&] { return watch.paintedAt.has_value(); });
        app.tracing = false;
        app.paintTracing = false;
        const double windowTime = *watch.paintedAt;
        const double rowsTime = pageAt.value_or(0);
        bench::spinUntil([&] { return bench::CachedMailbox::fullyLoaded(model); });
        QCoreApplication::processEvents();
        if (i >= 0) {
            modelTimes.push_back(modelTime);
            windowTimes.push_back(windowTime);
            rowsTimes.push_back(rowsTime);
        }
    }
    const double shown = median(windowTimes), loaded = median(modelTimes);
    std::printf("select mailbox until rows painted: %9.0f us   model's own page load: %9.0f us   ratio %.2f "
                "(target <= 1.5)\n",
        shown, loaded, shown / loaded);
    if (trace)
        for (const auto &[key, entry] : app.spent)
            std::printf("  %-50s %8.0f us in %d events\n", key.c_str(), entry.first / rounds, entry.second / rounds);
    std::printf("  of which the page reached the model with the window open at %.0f us\n", median(rowsTimes));
    return 0;
}
