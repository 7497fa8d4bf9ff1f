// The main window's message list against what Qt gives for free, over a cache of 100,000 messages in
// one mailbox, offscreen. Side by side in one run, the window and a plain QListView with a
// QStyledItemDelegate (a window of its own over a model of its own) draw the same rows' sender, date,
// subject and preview texts from the same cached mailbox:
// - selecting the mailbox until the list's first rows are painted and handed to the screen (the end of
//   the window update whose paint showed a message row), on the mailbox's first showing in the run and
//   on each return to it; the target is at most 1.3 times the plain list;
// - scrolling the list down by a page 200 times, each page painted; at most 1.3 times the plain list.
// For information only, the window's first rows against the model's own load of that page (selecting
// with no window until visibleMessages and visibleSections hold the page).
// Wall-clock times, the window and the plain list in turns; each return figure is the median of the
// rounds. The first showing is one figure per run: run the program several times, with and without
// BENCH_PLAIN_FIRST=1 in turns, and take the median.
#include "common/CachedMailbox.h"
#include "common/MachineNote.h"

#include "app/ApplicationStyle.h"
#include "core/MailDate.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MessageListModel.h"
#include "ui/main/MessageListView.h"
#include "ui/main/MessageRowFormat.h"

#include <QtCore/QAbstractListModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>
#include <vector>

using namespace ostrel;

namespace {

// The plain list's rows: the model's visible messages, each as the four texts in three lines, read
// anew whenever the model's visible rows change.
class PlainRows : public QAbstractListModel {
public:
    explicit PlainRows(MailModel &model)
        : m_model(model)
    {
        QObject::connect(&model, &MailModel::changed, this, [this](MailModel::Property property) {
            if (property != MailModel::Property::visibleSections)
                return;
            beginResetModel();
            m_rows = m_model.visibleMessages();
            endResetModel();
        });
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        const Email &email = m_rows.at(index.row()).email;
        const QString date
            = email.hasDate() ? MailDate::shared().listStamp(email.date(), m_model.clock().now()) : QString();
        return MessageRowFormat::senderText(email, {}) + QStringLiteral("   ") + date + QLatin1Char('\n')
            + email.displaySubject() + QLatin1Char('\n') + email.displayPreview().value_or(QString());
    }

private:
    MailModel &m_model;
    MessageRows m_rows;
};

// Stands in front of a list's delegate and notes when it first paints a message row: a paint of the
// list before its rows are laid out draws none. The rows are on screen only once the window update that
// holds this paint has finished: the application notes that moment. It is put in place once, before
// the rounds: changing a list's delegate lays the list out again.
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
        const QVariant kind = index.data(MessageListModel::KindRole);
        if (!paintStartedAt && (!kind.isValid() || kind.toInt() == int(MessageListModel::Kind::message)))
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

// Notes the end of the outermost event that held a watched paint: it has also painted the rest of the
// window and handed it to the screen, and only then would a user see the rows.
class WatchingApplication : public QApplication {
public:
    using QApplication::QApplication;
    PaintWatch *watch = nullptr;
    const QElapsedTimer *clock = nullptr;
    bool notify(QObject *receiver, QEvent *event) override
    {
        ++m_depth;
        const bool result = QApplication::notify(receiver, event);
        if (--m_depth == 0 && watch && watch->paintStartedAt && !watch->paintedAt)
            watch->paintedAt = clock->nsecsElapsed() / 1000.0;
        return result;
    }

private:
    int m_depth = 0;
};

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A list shown over a model of its own, with what the bench needs of it.
struct Shown {
    const char *name;
    MailModel &model;
    QListView &list;
    std::unique_ptr<PaintWatch> watch;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    WatchingApplication app(argc, argv);
    ApplicationStyle::install(); // as the program does
    bench::CachedMailbox cache;
    if (!cache.prepare()) {
        std::fprintf(stderr, "the model did not load the cached Inbox\n");
        return 1;
    }
    // Three models over the one cache: one alone, one behind the main window and one behind the plain
    // list; the windows stay on screen, as the user's window does while they pick mailboxes.
    MailModel &alone = *cache.model;
    std::unique_ptr<MailModel> windowModel = cache.startModel();
    std::unique_ptr<MailModel> plainModel = cache.startModel();
    if (!windowModel || !plainModel) {
        std::fprintf(stderr, "a second model did not load the cached Inbox\n");
        return 1;
    }
    const SidebarSelection inbox = *alone.selection();
    QElapsedTimer clock;
    std::optional<double> pageAt;
    QObject::connect(&alone, &MailModel::changed, [&](MailModel::Property property) {
        if (property == MailModel::Property::visibleSections && !pageAt && !alone.visibleMessages().isEmpty()
            && alone.selection() == inbox)
            pageAt = clock.nsecsElapsed() / 1000.0;
    });
    const auto deselect = [&](MailModel &which) {
        which.setSelection(std::nullopt);
        bench::spinUntil([&] { return !which.isLoadingList(); });
        QCoreApplication::processEvents();
    };
    // Waits for `condition`; false, having said what was missing, when a minute passes first.
    const auto waited = [](const char *round, const std::function<bool()> &condition, const char *missing) {
        if (bench::spinUntil(condition))
            return true;
        std::fprintf(stderr, "%s: %s within a minute\n", round, missing);
        return false;
    };
    // Both lists start empty, so that the first selection below is the mailbox's first showing.
    deselect(*windowModel);
    deselect(*plainModel);

    MainWindow window(*windowModel, cache.preferences);
    window.setStartsModel(false);
    window.resize(1180, 760);
    window.show();
    QWidget plainWindow;
    auto *plainList = new QListView(&plainWindow);
    (new QVBoxLayout(&plainWindow))->addWidget(plainList);
    plainWindow.layout()->setContentsMargins(0, 0, 0, 0);
    PlainRows plainRows(*plainModel);
    plainList->setModel(&plainRows);
    plainList->setItemDelegate(new QStyledItemDelegate(plainList));
    plainList->setUniformItemSizes(true);
    plainList->setLayoutMode(QListView::Batched);
    plainList->setBatchSize(200);
    plainList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    plainList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    plainWindow.show();
    QCoreApplication::processEvents();
    plainWindow.resize(window.messageList()->list()->size());
    QCoreApplication::processEvents();

    std::vector<Shown> shown;
    shown.push_back({ "window", *windowModel, *window.messageList()->list(), nullptr });
    shown.push_back({ "plain list", *plainModel, *plainList, nullptr });
    for (Shown &each : shown)
        each.watch = std::make_unique<PaintWatch>(each.list, clock);
    QCoreApplication::processEvents();

    // Waits until `list` has laid out all its rows: it does so in batches while the event loop is idle,
    // each batch moving its scroll bar, which is then painted again. Each timed step starts only once the
    // lists are done with what came before it (the other list's showing, its own list's emptying), so
    // that it pays for no earlier work.
    const auto settled = [](QListView &list) {
        QElapsedTimer limit;
        limit.start();
        int last = -1, still = 0;
        while (still < 50 && limit.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            const int maximum = list.verticalScrollBar()->maximum();
            still = maximum == last ? still + 1 : 0;
            last = maximum;
        }
    };

    // Selects the Inbox and times it until its first rows are on screen.
    const auto select = [&](Shown &each, const char *round) -> std::optional<double> {
        each.watch->reset();
        app.watch = each.watch.get();
        app.clock = &clock;
        clock.start();
        each.model.setSelection(inbox);
        const bool painted = bench::spinUntil([&] { return each.watch->paintedAt.has_value(); });
        app.watch = nullptr;
        if (!painted) {
            std::fprintf(stderr, "%s: the %s painted no message row within a minute (rows in the model: %lld)\n", round,
                each.name, qlonglong(each.model.visibleMessages().size()));
            return std::nullopt;
        }
        const double time = *each.watch->paintedAt;
        if (!waited(
                round, [&] { return bench::CachedMailbox::fullyLoaded(each.model); },
                "the list's model did not load the whole mailbox"))
            return std::nullopt;
        settled(each.list);
        return time;
    };

    // The first showing, the window and the plain list in turns, then the returns.
    // The side that goes first also pays the process's own first costs (fonts, glyphs, the style):
    // BENCH_PLAIN_FIRST=1 lets the plain list go first, so that runs can alternate.
    const int firstSide = qEnvironmentVariableIntValue("BENCH_PLAIN_FIRST") ? 1 : 0;
    double firstShowing[2] = {};
    for (int turn = 0; turn < 2; ++turn) {
        const int side = (firstSide + turn) % 2;
        const std::optional<double> time = select(shown[size_t(side)], "first showing");
        if (!time)
            return 1;
        firstShowing[side] = *time;
    }
    std::vector<double> returns[2], modelTimes;
    const int rounds = 11;
    for (int round = 0; round < rounds; ++round) {
        deselect(alone);
        pageAt.reset();
        clock.start();
        alone.setSelection(inbox);
        if (!waited(
                "model round", [&] { return pageAt.has_value(); }, "the model alone did not load the page")
            || !waited(
                "model round", [&] { return bench::CachedMailbox::fullyLoaded(alone); },
                "the model alone did not load the whole mailbox"))
            return 1;
        modelTimes.push_back(*pageAt);
        // Which side goes first alternates from round to round.
        for (int turn = 0; turn < 2; ++turn) {
            const int side = (round + turn) % 2;
            deselect(shown[size_t(side)].model);
            settled(shown[size_t(side)].list);
            const std::optional<double> time = select(shown[size_t(side)], "return");
            if (!time)
                return 1;
            returns[side].push_back(*time);
        }
    }

    // Scrolling: each list from its top, a page down 200 times, each page painted before the next.
    const auto scrolled = [&](Shown &each) -> std::optional<double> {
        QListView &list = each.list;
        list.scrollToTop();
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        for (int page = 0; page < 200; ++page) {
            each.watch->reset();
            app.watch = each.watch.get();
            list.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
            const bool painted = bench::spinUntil([&] { return each.watch->paintedAt.has_value(); });
            app.watch = nullptr;
            if (!painted) {
                std::fprintf(stderr, "scrolling: the %s painted no row within a minute\n", each.name);
                return std::nullopt;
            }
        }
        return timer.nsecsElapsed() / 1000.0;
    };
    for (Shown &each : shown)
        settled(each.list);
    std::vector<double> scrolls[2];
    for (int round = 0; round < 5; ++round)
        for (int turn = 0; turn < 2; ++turn) {
            const int side = (round + turn) % 2;
            const std::optional<double> time = scrolled(shown[size_t(side)]);
            if (!time)
                return 1;
            scrolls[side].push_back(*time);
        }

    const double windowReturn = median(returns[0]), plainReturn = median(returns[1]);
    std::printf("first showing until rows painted: window %9.0f us   plain list %9.0f us   ratio %.2f "
                "(target <= 1.3)\n",
        firstShowing[0], firstShowing[1], firstShowing[0] / firstShowing[1]);
    std::printf("return until rows painted:        window %9.0f us   plain list %9.0f us   ratio %.2f "
                "(target <= 1.3)\n",
        windowReturn, plainReturn, windowReturn / plainReturn);
    const double windowScroll = median(scrolls[0]), plainScroll = median(scrolls[1]);
    std::printf("scrolling a page 200 times:       window %9.0f us   plain list %9.0f us   ratio %.2f "
                "(target <= 1.3)\n",
        windowScroll, plainScroll, windowScroll / plainScroll);
    const double loaded = median(modelTimes);
    std::printf("for information: the model's own page load %.0f us; window's return against it: ratio %.2f\n", loaded,
        windowReturn / loaded);
    bench::printMachine();
    return 0;
}
