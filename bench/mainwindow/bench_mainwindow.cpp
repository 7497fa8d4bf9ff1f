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

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::CachedMailbox cache;
    if (!cache.prepare()) {
        std::fprintf(stderr, "the model did not load the cached Inbox\n");
        return 1;
    }
    MailModel &model = *cache.model;
    const SidebarSelection inbox = *model.selection();
    QElapsedTimer clock;
    std::optional<double> pageAt;
    QObject::connect(&model, &MailModel::changed, [&](MailModel::Property property) {
        if (property == MailModel::Property::visibleSections && !pageAt && !model.visibleMessages().isEmpty()
            && model.selection() == inbox)
            pageAt = clock.nsecsElapsed() / 1000.0;
    });
    const auto deselect = [&] {
        model.setSelection(std::nullopt);
        bench::spinUntil([&] { return !model.isLoadingList(); });
    };

    std::vector<double> windowTimes, modelTimes, rowsTimes;
    const int rounds = 31;
    for (int i = -2; i < rounds; ++i) {
        // The model alone.
        deselect();
        pageAt.reset();
        clock.start();
        model.setSelection(inbox);
        bench::spinUntil([&] { return pageAt.has_value(); });
        const double modelTime = *pageAt;
        bench::spinUntil([&] { return cache.fullyLoaded(); });

        // The same with the window on screen, made and shown before the clock starts.
        deselect();
        auto window = std::make_unique<MainWindow>(model, cache.preferences);
        window->setStartsModel(false);
        window->resize(1180, 760);
        window->show();
        QCoreApplication::processEvents();
        PaintWatch watch(*window->messageList()->list(), *window->messageList()->listModel(), clock);
        pageAt.reset();
        clock.start();
        model.setSelection(inbox);
        bench::spinUntil([&] { return watch.paintedAt.has_value(); });
        const double windowTime = *watch.paintedAt;
        const double rowsTime = pageAt.value_or(0);
        bench::spinUntil([&] { return cache.fullyLoaded(); });
        window.reset();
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
    std::printf("  of which the page reached the model with the window open at %.0f us\n", median(rowsTimes));
    return 0;
}
