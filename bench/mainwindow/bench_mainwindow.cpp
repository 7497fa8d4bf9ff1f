// The main window over a cache of 100,000 messages in one mailbox, offscreen: selecting the mailbox
// until the list's first rows are painted and handed to the screen (the end of the window update
// whose paint of the list showed message rows), against the model's own load of that page (selecting
// with no window until visibleMessages and visibleSections hold the page). Each time is taken at the
// moment its condition comes true (the end of that update, the model's notice), not when the event
// loop next looks. Wall-clock medians of interleaved runs; prints the ratio, the target is at most 1.5.
// BENCH_TRACE=1 adds the time of each kind of event, paint and model notice per round; BENCH_TIMELINE=1
// with it prints every event and paint of every round as it happens; PERF_CTL and PERF_ACK (the fifos
// of `perf record -D -1 --control fifo:ctl,ack`) sample only the window rounds. The list keeps the rows
// it has drawn as pictures, so every round after the first copies them, as when a user comes back to a
// mailbox; BENCH_COLD=1 has it (and the sidebar) draw every row anew, as on a mailbox's first showing.
#include "common/CachedMailbox.h"

#include "app/ApplicationStyle.h"
#include "ui/main/MailboxSidebar.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MessageListModel.h"
#include "ui/main/MessageListView.h"
#include "ui/main/MessageRowDelegate.h"

#include <QtCore/QMetaEnum>
#include <QtGui/QPaintEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>
#include <QtWidgets/QStyledItemDelegate>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace ostrel;

namespace {

// Stands in front of the list's own delegate and notes when it first paints a message row: a paint
// of the list before its rows are laid out draws none. The rows are on screen only once the window
// update that holds this paint has finished: the application notes that moment. It is put in place
// once, before the rounds: changing a list's delegate lays the list out again and repaints it, work
// the program does not do when a mailbox is selected.
class PaintWatch : public QStyledItemDelegate {
public:
    PaintWatch(QListView &list, const QElapsedTimer &clock)
        : m_list(list)
        , m_inner(list.itemDelegate())
        , m_clock(clock)
    {
        m_list.setItemDelegate(this);
    }
    ~PaintWatch() override { m_list.setItemDelegate(m_inner); }
    mutable std::optional<double> paintStartedAt;
    std::optional<double> paintedAt;
    void reset()
    {
        paintStartedAt.reset();
        paintedAt.reset();
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        m_inner->paint(painter, option, index);
        if (!paintStartedAt && index.data(MessageListModel::KindRole).toInt() == int(MessageListModel::Kind::message))
            paintStartedAt = m_clock.nsecsElapsed() / 1000.0;
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return m_inner->sizeHint(option, index);
    }

private:
    QListView &m_list;
    QAbstractItemDelegate *m_inner;
    const QElapsedTimer &m_clock;
};

// With BENCH_TRACE set, how long each kind of event took while a window round was being measured.
class TracingApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool tracing = false;
    bool paintTracing = false;
    const bool timeline = qEnvironmentVariableIsSet("BENCH_TIMELINE");
    std::map<std::string, std::pair<double, int>> spent;
    PaintWatch *watch = nullptr;
    const QElapsedTimer *clock = nullptr;
    bool notify(QObject *receiver, QEvent *event) override
    {
        ++m_depth;
        const bool result = dispatch(receiver, event);
        // The outermost event that held the rows' paint has also painted the rest of the window and
        // flushed it: only now would a user see the rows.
        if (--m_depth == 0 && watch && watch->paintStartedAt && !watch->paintedAt)
            watch->paintedAt = clock->nsecsElapsed() / 1000.0;
        return result;
    }

private:
    int m_depth = 0;
    bool dispatch(QObject *receiver, QEvent *event)
    {
        if (!tracing && event->type() == QEvent::Paint && paintTracing) {
            QElapsedTimer timer;
            timer.start();
            const bool result = QApplication::notify(receiver, event);
            if (timeline) {
                const QRect r = static_cast<QPaintEvent *>(event)->rect();
                std::fprintf(stderr, "    %7.0f paint %s %s %dx%d took %.0f\n", clock->nsecsElapsed() / 1000.0,
                    receiver->metaObject()->className(), qPrintable(receiver->objectName()), r.width(), r.height(),
                    timer.nsecsElapsed() / 1000.0);
            }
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
        if (timeline)
            std::fprintf(stderr, "  %7.0f event %s took %.0f\n", clock->nsecsElapsed() / 1000.0, key.c_str(),
                timer.nsecsElapsed() / 1000.0);
        auto &entry = spent[key];
        entry.first += timer.nsecsElapsed() / 1000.0;
        entry.second += 1;
        return result;
    }
};

// Turns perf's sampling on and off around the window rounds (PERF_CTL, PERF_ACK).
void perfControl(const char *command)
{
    static FILE *control = qEnvironmentVariableIsSet("PERF_CTL") ? std::fopen(qgetenv("PERF_CTL"), "w") : nullptr;
    static FILE *ack = qEnvironmentVariableIsSet("PERF_ACK") ? std::fopen(qgetenv("PERF_ACK"), "r") : nullptr;
    if (!control)
        return;
    std::fprintf(control, "%s\n", command);
    std::fflush(control);
    char line[16];
    if (ack)
        std::fgets(line, sizeof line, ack);
}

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
    ApplicationStyle::install(); // as the program does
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
    // Traced: how long the window's observers of each model notice took (the first observer notes
    // the start, this one, connected after the window's, the end).
    double noticeStart = 0;
    if (trace)
        QObject::connect(&model, &MailModel::changed, [&] { noticeStart = clock.nsecsElapsed() / 1000.0; });
    MainWindow window(model, cache.preferences);
    if (trace)
        QObject::connect(&model, &MailModel::changed, [&](MailModel::Property property) {
            if (!app.watch || !app.paintTracing)
                return;
            auto &entry = app.spent[std::string("notice ")
                + QMetaEnum::fromType<MailModel::Property>().valueToKey(int(property))];
            entry.first += clock.nsecsElapsed() / 1000.0 - noticeStart;
            entry.second += 1;
        });
    window.setStartsModel(false);
    if (qEnvironmentVariableIsSet("BENCH_COLD")) {
        static_cast<MessageRowDelegate *>(window.messageList()->list()->itemDelegate())->setCachesRows(false);
        window.sidebar()->setCachesRows(false);
    }
    window.resize(1180, 760);
    window.show();
    PaintWatch watch(*window.messageList()->list(), clock);
    QCoreApplication::processEvents();

    std::vector<double> windowTimes, modelTimes, rowsTimes, paintStartTimes;
    // Waits for `condition`; false, having said what was missing, when a minute passes first.
    const auto waited = [](int round, const std::function<bool()> &condition, const char *missing) {
        if (bench::spinUntil(condition))
            return true;
        std::fprintf(stderr, "round %d: %s within a minute\n", round, missing);
        return false;
    };
    const int rounds = 31;
    for (int i = -2; i < rounds; ++i) {
        // The model alone.
        deselect(alone);
        pageAt.reset();
        clock.start();
        alone.setSelection(inbox);
        if (!waited(
                i, [&] { return pageAt.has_value(); }, "the model alone did not load the page"))
            return 1;
        const double modelTime = *pageAt;
        if (!waited(
                i, [&] { return bench::CachedMailbox::fullyLoaded(alone); },
                "the model alone did not load the whole mailbox"))
            return 1;

        // The same with the window.
        deselect(model);
        watch.reset();
        app.watch = &watch;
        app.clock = &clock;
        pageAt.reset();
        app.tracing = trace && i >= 0; // the warm-up rounds build caches once
        app.paintTracing = app.tracing;
        perfControl("enable");
        clock.start();
        model.setSelection(inbox);
        const bool painted = bench::spinUntil([&] { return watch.paintedAt.has_value(); });
        perfControl("disable");
        app.tracing = false;
        app.paintTracing = false;
        app.watch = nullptr;
        if (!painted) {
            // What the window showed instead, for finding out why.
            const QListView &list = *window.messageList()->list();
            std::fprintf(stderr,
                "round %d: the window painted no message row within a minute (page reached the model: %s, "
                "rows in the model: %lld, rows in the list: %d, list updates enabled: %d, list visible: %d, "
                "a row painted: %d)\n",
                i, pageAt ? "yes" : "no", qlonglong(model.visibleMessages().size()),
                window.messageList()->listModel()->rowCount(), list.updatesEnabled(), list.isVisible(),
                watch.paintStartedAt.has_value());
            return 1;
        }
        const double windowTime = *watch.paintedAt;
        const double paintStart = *watch.paintStartedAt;
        const double rowsTime = pageAt.value_or(0);
        if (app.timeline)
            std::fprintf(
                stderr, "round %d: page %.0f paint start %.0f end %.0f\n", i, rowsTime, paintStart, windowTime);
        if (!waited(
                i, [&] { return bench::CachedMailbox::fullyLoaded(model); },
                "the window's model did not load the whole mailbox"))
            return 1;
        QCoreApplication::processEvents();
        if (i >= 0) {
            modelTimes.push_back(modelTime);
            windowTimes.push_back(windowTime);
            rowsTimes.push_back(rowsTime);
            paintStartTimes.push_back(paintStart);
        }
    }
    const double shown = median(windowTimes), loaded = median(modelTimes);
    std::printf("select mailbox until rows painted: %9.0f us   model's own page load: %9.0f us   ratio %.2f "
                "(target <= 1.5)\n",
        shown, loaded, shown / loaded);
    if (trace)
        for (const auto &[key, entry] : app.spent)
            std::printf("  %-50s %8.0f us in %d events\n", key.c_str(), entry.first / rounds, entry.second / rounds);
    std::printf("  of which the page reached the model with the window open at %.0f us, the list painted its "
                "first row at %.0f us\n",
        median(rowsTimes), median(paintStartTimes));
    return 0;
}
