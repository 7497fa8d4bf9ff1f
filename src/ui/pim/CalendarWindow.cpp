/*
 * Puts a month grid, a strip of calendar check boxes and a list of the selected day's events on
 * screen, and passes clicks on them to a presenter that holds the state. Input goes one way, from
 * widget to presenter. Its changed signal comes back to refresh, which pulls the texts and lists
 * anew, while the grid asks for its cells each time it paints. A second signal, editingChanged,
 * opens or closes the event editor. The event list is drawn by a delegate from rows prepared in
 * refresh, so measuring and painting must agree on the same line heights.
 */
#include "ui/pim/CalendarWindow.h"

#include "app/PlainText.h"
#include "model/MailModel.h"
#include "ui/pim/CalendarPresenter.h"
#include "ui/pim/EventEditor.h"
#include "ui/pim/PimStyle.h"

#include <QtCore/QAbstractListModel>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

namespace {

// The band above the six rows that holds the weekday symbols; cell positions and hit tests start
// below it.
constexpr int headingHeight = 22;
// Used only for the widget's minimum size. The real row height follows from the height the layout
// gives.
constexpr int minimumCellHeight = 64;

// The 42 days, painted in one widget; the whole area of a cell takes its clicks.
class MonthGrid final : public QWidget {
public:
    explicit MonthGrid(CalendarPresenter &presenter, QWidget *parent)
        : QWidget(parent)
        , m_presenter(presenter)
    {
        // The least height is 22 + 6 * 64 = 406 pixels. The width floor is a mere 70, as the pane
        // around the grid sets a larger one.
        setMinimumSize(7 * 10, headingHeight + 6 * minimumCellHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    // Nothing is cached here: symbols and cells are fetched on each paint, so calling update() is
    // enough to show a new state. Cell i is drawn where cellRect(i) puts it, which is also how
    // dayAt finds it again.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette pal = palette();
        painter.setFont(pim::font(10, QFont::DemiBold));
        painter.setPen(pim::secondary(pal));
        const QStringList symbols = m_presenter.weekdaySymbols();
        for (int column = 0; column < symbols.size(); ++column)
            painter.drawText(
                QRectF(columnX(column), 0, columnWidth(), headingHeight), Qt::AlignCenter, symbols.at(column));

        const QList<CalendarPresenter::DayCell> cells = m_presenter.cells();
        for (int i = 0; i < cells.size(); ++i)
            paintCell(painter, cells.at(i), cellRect(i));
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (const auto day = dayAt(event->position()))
            m_presenter.select(*day);
    }

    // Qt delivers the first click of a double click as an ordinary press, so select has already
    // run for the cell under that press when this is called.
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        if (const auto day = dayAt(event->position()))
            m_presenter.doubleClick(*day);
    }

private:
    // Widths and heights are kept as fractions, so the seven columns and six rows fill the widget
    // exactly and no rounding remainder gathers at the right or bottom edge.
    double columnWidth() const { return width() / 7.0; }
    double columnX(int column) const { return column * columnWidth(); }
    double rowHeight() const { return (height() - headingHeight) / 6.0; }
    // Index runs row by row. In a 700 by 406 widget, index 9 gives column 2 and row 1, so the cell
    // starts at x = 200 and y = 22 + 64 = 86 and is 100 by 64 in size.
    QRectF cellRect(int index) const
    {
        return QRectF(columnX(index % 7), headingHeight + (index / 7) * rowHeight(), columnWidth(), rowHeight());
    }
    // Tests the point against the same rectangles that are painted, so clicks and drawing can't
    // drift apart; gridDays and cells must therefore keep the same order. A point in the weekday
    // band hits no cell and gives nullopt. QRectF::contains counts the edges as inside, so a point
    // on a shared edge goes to the cell with the lower index.
    std::optional<QDate> dayAt(const QPointF &point) const
    {
        const QList<QDate> days = m_presenter.gridDays();
        for (int i = 0; i < days.size(); ++i)
            if (cellRect(i).contains(point))
                return days.at(i);
        return std::nullopt;
    }

    void paintCell(QPainter &painter, const CalendarPresenter::DayCell &cell, const QRectF &rect) const
    {
        const QPalette pal = palette();
        if (cell.isSelected)
            painter.fillRect(rect, pim::accent(pal, 0.10));
        // A cell draws only its top and left lines; its right and bottom lines come from the
        // neighbours, so no line is drawn twice. The fill has to come first or it would tint them.
        painter.setPen(QPen(pim::tertiary(pal), 0.5));
        painter.drawLine(rect.topLeft(), rect.topRight());
        painter.drawLine(rect.topLeft(), rect.bottomLeft());

        const QRectF inner = rect.adjusted(4, 4, -4, -4);
        // A short cell shows what fits; nothing runs into the next row.
        painter.save();
        // Bounds the contents to the cell less its last pixel row. For example, with number text
        // 14 high and chip text 11 high, three chips end at 4 + 16 + 3 * 15 = 65, past the 63
        // pixels left in a 64 pixel cell, and the rest is cut off.
        painter.setClipRect(rect.adjusted(0, 0, 0, -1));
        paintContents(painter, cell, inner, pal);
        painter.restore();
    }

    // Stacks the number, the chips and the "more" line from top to bottom. y is the top of the
    // next free space, and each part moves it on by its own height. Nothing here checks for the
    // bottom of the cell; the clip set by paintCell does that.
    void paintContents(
        QPainter &painter, const CalendarPresenter::DayCell &cell, const QRectF &inner, const QPalette &pal) const
    {
        const QFont numberFont = pim::font(11, cell.isToday ? QFont::Bold : QFont::Normal);
        painter.setFont(numberFont);
        const QFontMetricsF numberMetrics(numberFont);
        double y = inner.top();
        if (cell.isToday) {
            // The capsule is 10 wider than the number, 5 on either side, and a radius of half its
            // height makes the ends round. Its height equals that of the plain number line below,
            // so chips start at the same level in today's cell as in the others.
            const QRectF capsule(
                inner.left(), y, numberMetrics.horizontalAdvance(cell.number) + 10, numberMetrics.height() + 2);
            QPainterPath path;
            path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
            painter.fillPath(path, QColor(Qt::red));
            painter.setPen(Qt::white);
            painter.drawText(capsule, Qt::AlignCenter, cell.number);
            y += capsule.height();
        } else {
            painter.setPen(cell.inMonth ? pal.color(QPalette::WindowText) : pim::tertiary(pal));
            painter.drawText(QRectF(inner.left(), y, inner.width(), numberMetrics.height() + 2),
                Qt::AlignLeft | Qt::AlignVCenter, cell.number);
            y += numberMetrics.height() + 2;
        }

        const QFont chipFont = pim::font(9);
        const QFontMetricsF chipMetrics(chipFont);
        painter.setFont(chipFont);
        for (const QString &title : cell.chips) {
            y += 2;
            const QRectF chip(inner.left(), y, inner.width(), chipMetrics.height() + 2);
            QPainterPath path;
            path.addRoundedRect(chip, 3, 3);
            painter.fillPath(path, pim::accent(pal, 0.18));
            painter.setPen(pal.color(QPalette::WindowText));
            // The 6 taken from the width for eliding is the 3 pixel inset on both sides; the two
            // must change together or the ellipsis is cut off or comes too early.
            painter.drawText(chip.adjusted(3, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter,
                chipMetrics.elidedText(title, Qt::ElideRight, chip.width() - 6));
            y = chip.bottom();
        }
        if (!cell.more.isEmpty()) {
            y += 2;
            painter.setPen(pim::secondary(pal));
            painter.drawText(QRectF(inner.left(), y, inner.width(), chipMetrics.height()),
                Qt::AlignLeft | Qt::AlignVCenter, cell.more);
        }
    }

    CalendarPresenter &m_presenter;
};

// The selected day's events, for the painted rows of the day pane.
class DayEventsModel final : public QAbstractListModel {
public:
    explicit DayEventsModel(QObject *parent)
        : QAbstractListModel(parent)
    {
    }
    // Both lists must have the same length and order, since event() and rowAt() look up the same
    // row number in them. They are swapped inside one model reset, so the view drops its old
    // indexes and never sees events of one day with rows of another.
    void setEvents(QList<CalendarEvent> events, QList<CalendarPresenter::EventRow> rows)
    {
        beginResetModel();
        m_events = std::move(events);
        m_rows = std::move(rows);
        endResetModel();
    }
    // The list is flat, so a valid parent has no children. The count comes from the rows, which
    // makes m_rows the list that bounds the indexes used on both.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    // Gives the title alone, for code that reads the model in the general way. The delegate
    // doesn't use it and takes the full row from rowAt.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::DisplayRole && index.isValid())
            return m_rows.at(index.row()).title;
        return {};
    }
    const CalendarEvent &event(int row) const { return m_events.at(row); }
    const CalendarPresenter::EventRow &rowAt(int row) const { return m_rows.at(row); }

private:
    QList<CalendarEvent> m_events;
    QList<CalendarPresenter::EventRow> m_rows;
};

// One event as leading-aligned lines with a separator along its bottom.
class EventRowDelegate final : public QStyledItemDelegate {
public:
    explicit EventRowDelegate(DayEventsModel &model, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_model(model)
    {
    }

    // One paragraph of an event row. Both sizeHint and paint work through the same list of these,
    // which is what keeps the measured and the drawn height in step.
    struct Line {
        QString text;
        QFont font;
        // With 1 the text is elided to one line; with more it wraps, and what goes beyond this
        // many lines is clipped.
        int maxLines;
        int colour; // 0 primary, 1 secondary, 2 tertiary
        // Name of the icon before the text, or empty for none. An icon moves the text 18 pixels to
        // the right.
        QString symbol;
    };

    // Title, time and calendar are added even when empty; location, participants and details only
    // when they have text. The order here is the order on screen.
    QList<Line> lines(const CalendarPresenter::EventRow &row) const
    {
        QList<Line> result { { row.title, pim::font(13, QFont::Medium), 1, 0, {} },
            { row.time, pim::font(11), 1, 1, {} } };
        if (!row.location.isEmpty())
            result.append({ row.location, pim::font(11), 1, 1, QStringLiteral("mappin.and.ellipse") });
        if (!row.participants.isEmpty())
            result.append({ row.participants, pim::font(11), 2, 1, QStringLiteral("person.2") });
        if (!row.details.isEmpty())
            result.append({ row.details, pim::font(11), 4, 1, {} });
        result.append({ row.calendar, pim::font(10), 1, 2, {} });
        return result;
    }

    // Measures the text wrapped to the width, caps it at maxLines and never returns less than one
    // line, so an empty text still takes up its line. With a line spacing of 14 and maxLines 2, a
    // text that wraps to three lines measures about 42 and is cut to 28. The width must already
    // have the icon's 18 pixels taken off.
    static double lineHeight(const Line &line, double width, QRectF *bounds = nullptr)
    {
        const QFontMetricsF metrics(line.font);
        const QRectF box = metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, line.text);
        const double height = std::min(box.height(), metrics.lineSpacing() * line.maxLines);
        if (bounds)
            *bounds = box;
        return std::max(height, metrics.height());
    }

    // Adds up the line heights with 3 pixels after each, then 2 + 12 = 14 for the foot of the row.
    // Three lines of 15 give 2 + 3 * 18 + 12 = 68. The icon indent, the gap and the foot must
    // match the numbers in paint, or the last line would be cut or leave a hole. Widths below 80
    // are measured as 80.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const double width = std::max(80, option.rect.width());
        double height = 2;
        for (const Line &line : lines(m_model.rowAt(index.row())))
            height += lineHeight(line, width - (line.symbol.isEmpty() ? 0 : 18)) + 3;
        return QSize(int(width), int(height) + 12);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        const QPalette &pal = option.palette;
        // Takes off the 14 pixels that sizeHint adds for the foot, where the separator is drawn.
        QRectF area = QRectF(option.rect).adjusted(0, 0, 0, -14);
        double y = area.top();
        for (const Line &line : lines(m_model.rowAt(index.row()))) {
            const QColor colour = line.colour == 0 ? pal.color(QPalette::WindowText)
                : line.colour == 1                 ? pim::secondary(pal)
                                                   : pim::tertiary(pal);
            painter->setPen(colour);
            double x = area.left();
            if (!line.symbol.isEmpty()) {
                const double size = QFontMetricsF(line.font).height();
                pim::paintSymbol(painter, line.symbol, QRectF(x, y, size, size).toRect(), colour);
                x += 18;
            }
            painter->setFont(line.font);
            const double height = lineHeight(line, area.right() - x);
            const QFontMetricsF metrics(line.font);
            QString text = line.text;
            // Eliding works for a single line only, so longer paragraphs are left whole and rely
            // on the clip below to hide the lines past their limit.
            if (line.maxLines == 1)
                text = metrics.elidedText(text, Qt::ElideRight, area.right() - x);
            painter->setClipRect(QRectF(x, y, area.right() - x, height));
            painter->drawText(QRectF(x, y, area.right() - x, height), Qt::TextWordWrap | Qt::AlignLeft, text);
            // The clip belongs to this one line. It has to go before the next line's icon is
            // painted, which lies outside it, and before the separator.
            painter->setClipping(false);
            y += height + 3;
        }
        painter->setPen(QPen(pim::tertiary(pal), 0.5));
        painter->drawLine(QPointF(option.rect.left(), option.rect.bottom() - 6),
            QPointF(option.rect.right(), option.rect.bottom() - 6));
        painter->restore();
    }

private:
    DayEventsModel &m_model;
};

} // namespace

// The presenter is made first, as a child of the window, because the grid keeps a reference to it
// and the buttons connect to it while the widgets are being built. The two connections at the end
// come after all the widgets exist, since refresh touches nearly all of them.
CalendarWindow::CalendarWindow(MailModel &model, const Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_clock(clock)
    , m_presenter(new CalendarPresenter(model, clock, QLocale(), this))
{
    setWindowTitle(QStringLiteral("Calendar"));
    setMinimumSize(700, 520);
    resize(820, 600);

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(split);

    // Left: header, grid, strip.
    auto *left = new QWidget(split);
    left->setMinimumWidth(420);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);

    auto *header = new QWidget(left);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(14, 10, 14, 10);
    headerLayout->setSpacing(10);
    m_title = pim::label(QString(), 17, QFont::DemiBold, false, header);
    m_progress = new QProgressBar(header);
    // An equal minimum and maximum turn the bar into a busy indicator, as a load reports no
    // percentage. refresh shows it only while one is running.
    m_progress->setRange(0, 0);
    m_progress->setFixedSize(40, 8);
    m_progress->setTextVisible(false);
    auto *today = new QPushButton(QStringLiteral("Today"), header);
    m_create = new QPushButton(QStringLiteral("Create event"), header);
    m_create->setIcon(pim::symbol(QStringLiteral("plus")));
    auto *previous = pim::symbolButton(QStringLiteral("chevron.left"), QStringLiteral("‹"), header);
    auto *next = pim::symbolButton(QStringLiteral("chevron.right"), QStringLiteral("›"), header);
    headerLayout->addWidget(m_title);
    headerLayout->addWidget(m_progress);
    headerLayout->addStretch(1);
    headerLayout->addWidget(today);
    headerLayout->addWidget(m_create);
    headerLayout->addWidget(previous);
    headerLayout->addWidget(next);
    connect(today, &QPushButton::clicked, m_presenter, &CalendarPresenter::goToToday);
    // The lambda drops the bool that clicked carries, so createEvent gets its default and uses the
    // selected day.
    connect(m_create, &QPushButton::clicked, m_presenter, [this] { m_presenter->createEvent(); });
    connect(previous, &QToolButton::clicked, m_presenter, [this] { m_presenter->step(-1); });
    connect(next, &QToolButton::clicked, m_presenter, [this] { m_presenter->step(1); });

    m_grid = new MonthGrid(*m_presenter, left);
    m_grid->setObjectName(QStringLiteral("monthGrid"));

    auto *stripScroll = new QScrollArea(left);
    stripScroll->setWidgetResizable(true);
    stripScroll->setFrameShape(QFrame::NoFrame);
    stripScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stripScroll->setFixedHeight(40);
    m_strip = new QWidget(stripScroll);
    m_stripLayout = new QHBoxLayout(m_strip);
    m_stripLayout->setContentsMargins(14, 8, 14, 8);
    m_stripLayout->setSpacing(12);
    m_noCalendars = pim::label(QString(), 11, QFont::Normal, true, m_strip);
    // The label and the stretch stay at the end of the layout. rebuildStrip inserts its boxes in
    // front of them, so box i is also layout item i.
    m_stripLayout->addWidget(m_noCalendars);
    m_stripLayout->addStretch(1);
    stripScroll->setWidget(m_strip);

    leftLayout->addWidget(header);
    leftLayout->addWidget(pim::separator(left));
    leftLayout->addWidget(m_grid, 1);
    leftLayout->addWidget(pim::separator(left));
    leftLayout->addWidget(stripScroll);

    // Right: the day pane.
    auto *right = new QWidget(split);
    right->setMinimumWidth(240);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    m_dayTitle = pim::label(QString(), 13, QFont::DemiBold, false, right);
    m_dayTitle->setContentsMargins(14, 10, 14, 10);
    m_dayTitle->setWordWrap(true);
    m_dayStack = new QStackedWidget(right);
    auto *empty = new QWidget(m_dayStack);
    auto *emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setSpacing(8);
    emptyLayout->addStretch(1);
    auto *noEvents = pim::label(QStringLiteral("No Events"), 12, QFont::Normal, true, empty);
    noEvents->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(noEvents);
    m_createOnDay = new QPushButton(QStringLiteral("Create Event"), empty);
    emptyLayout->addWidget(m_createOnDay, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    connect(m_createOnDay, &QPushButton::clicked, m_presenter, [this] { m_presenter->createEvent(); });

    auto *eventsPage = new QWidget(m_dayStack);
    auto *eventsLayout = new QVBoxLayout(eventsPage);
    eventsLayout->setContentsMargins(14, 14, 14, 14);
    m_events = new QListView(eventsPage);
    eventsLayout->addWidget(m_events);
    // The view owns the model and the delegate, and the delegate keeps a reference to the model.
    // refresh and showEventMenu cast the view's model back to this type, so setting another model,
    // or a proxy, would break them.
    auto *eventsModel = new DayEventsModel(m_events);
    m_events->setModel(eventsModel);
    m_events->setItemDelegate(new EventRowDelegate(*eventsModel, m_events));
    m_events->setFrameShape(QFrame::NoFrame);
    m_events->setSelectionMode(QAbstractItemView::NoSelection);
    // Row heights depend on the width through word wrap, so the list must be laid out again
    // whenever it is resized, and the rows can't share one size.
    m_events->setResizeMode(QListView::Adjust);
    m_events->setUniformItemSizes(false);
    m_events->setWordWrap(true);
    m_events->setAutoFillBackground(false);
    m_events->viewport()->setAutoFillBackground(false);
    m_events->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_events, &QListView::customContextMenuRequested, this, &CalendarWindow::showEventMenu);
    connect(m_events, &QListView::doubleClicked, this,
        [this, eventsModel](const QModelIndex &index) { m_presenter->editEvent(eventsModel->event(index.row())); });
    // The order counts: refresh picks page 0 for a day without events and page 1 for the list.
    m_dayStack->addWidget(empty);
    m_dayStack->addWidget(eventsPage);
    rightLayout->addWidget(m_dayTitle);
    rightLayout->addWidget(pim::separator(right));
    rightLayout->addWidget(m_dayStack, 1);

    split->addWidget(left);
    split->addWidget(right);
    // Extra width goes to the month side. The first sizes add up to the window's starting width,
    // 540 + 280 = 820.
    split->setStretchFactor(0, 1);
    split->setSizes({ 540, 280 });

    connect(m_presenter, &CalendarPresenter::changed, this, &CalendarWindow::refresh);
    connect(m_presenter, &CalendarPresenter::editingChanged, this, &CalendarWindow::editingChanged);
    // The signals report later changes only, so this first call fills the labels that were created
    // empty, before anything is loaded.
    refresh();
}

CalendarWindow::~CalendarWindow() = default;

EventEditor *CalendarWindow::editor() const
{
    return m_editor;
}

// A widget gets a show event each time it is shown again, also after being minimised. The flag
// limits appear, and the load it starts, to the first one.
void CalendarWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_appeared) {
        m_appeared = true;
        m_presenter->appear();
    }
}

// Brings all the widgets in line with the presenter, whatever has changed, so it can be called at
// any time and repeated without harm. The grid is only marked for repainting here and fetches its
// cells later.
void CalendarWindow::refresh()
{
    m_title->setText(m_presenter->monthTitle());
    m_progress->setVisible(m_presenter->isLoading());
    m_create->setVisible(m_presenter->canCreate());
    m_grid->update();
    rebuildStrip();
    m_dayTitle->setText(m_presenter->dayTitle());
    const QList<CalendarEvent> events = m_presenter->dayEvents();
    QList<CalendarPresenter::EventRow> rows;
    // One row per event in the same order, as setEvents requires.
    for (const CalendarEvent &event : events)
        rows.append(m_presenter->row(event));
    static_cast<DayEventsModel *>(m_events->model())->setEvents(events, rows);
    m_dayStack->setCurrentIndex(events.isEmpty() ? 0 : 1);
    m_createOnDay->setVisible(m_presenter->canCreate());
}

void CalendarWindow::rebuildStrip()
{
    // The boxes are updated in place, never made anew: this runs inside a box's own toggled signal.
    const QList<CalendarPresenter::CalendarSwitch> switches = m_presenter->calendarSwitches();
    for (qsizetype i = 0; i < switches.size(); ++i) {
        const CalendarPresenter::CalendarSwitch &item = switches.at(i);
        // Boxes are missing only at the end and i goes up by one, so at most one has to be made at
        // each step and the at(i) below is always in range.
        if (i == m_stripBoxes.size()) {
            auto *box = new QCheckBox(m_strip);
            box->setFont(pim::font(11));
            connect(box, &QCheckBox::toggled, m_presenter, [this, box](bool checked) {
                // The id is read from the box at the moment of the click, not captured, because a
                // box may stand for another calendar after a rebuild. When the first of A, B and C
                // goes away, box 0 becomes B, box 1 becomes C and the last box is removed.
                m_presenter->setCalendarShown(box->property("calendarId").toString(), checked);
            });
            m_stripLayout->insertWidget(int(i), box);
            m_stripBoxes.append(box);
        }
        QCheckBox *box = m_stripBoxes.at(i);
        // Without this, setChecked would emit toggled and send the presenter its own state back as
        // if the user had clicked.
        const QSignalBlocker quiet(box);
        box->setProperty("calendarId", item.id);
        box->setText(PlainText::forButton(item.title));
        box->setChecked(item.shown);
    }
    while (m_stripBoxes.size() > switches.size()) {
        QCheckBox *box = m_stripBoxes.takeLast();
        m_stripLayout->removeWidget(box);
        box->hide();
        // The box may be the one whose toggled signal is still running, so it is only hidden now
        // and deleted once control is back in the event loop.
        box->deleteLater();
    }
    m_noCalendars->setText(m_presenter->noCalendarsText());
    m_noCalendars->setVisible(switches.isEmpty());
}

// The position is in the viewport's coordinates, which is what indexAt expects and why the
// viewport maps it to the screen below. A click beside the rows opens nothing. Which entries
// appear, and in what order, is the presenter's choice.
void CalendarWindow::showEventMenu(const QPoint &at)
{
    const QModelIndex index = m_events->indexAt(at);
    if (!index.isValid())
        return;
    // A copy, and the actions capture it by value: popup returns at once, and a refresh may
    // replace the model's events while the menu is still open.
    const CalendarEvent event = static_cast<DayEventsModel *>(m_events->model())->event(index.row());
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const CalendarPresenter::MenuItem item : m_presenter->menu(event)) {
        switch (item) {
        case CalendarPresenter::MenuItem::editEvent:
            menu->addAction(
                QStringLiteral("Edit Event"), m_presenter, [this, event] { m_presenter->editEvent(event); });
            break;
        case CalendarPresenter::MenuItem::deleteEvent:
            menu->addAction(QStringLiteral("Delete Event"), m_presenter,
                [this, event] { [[maybe_unused]] auto task = m_presenter->deleteEvent(event); });
            break;
        case CalendarPresenter::MenuItem::separator:
            menu->addSeparator();
            break;
        case CalendarPresenter::MenuItem::openMeetingLink:
            menu->addAction(QStringLiteral("Open Meeting Link"), m_presenter,
                [this, event] { m_presenter->openMeetingLink(event); });
            break;
        }
    }
    // A menu that is never shown is never closed, so WA_DeleteOnClose wouldn't free it.
    if (menu->isEmpty())
        delete menu;
    else
        menu->popup(m_events->viewport()->mapToGlobal(at));
}

// Follows the presenter's editing value: none closes the sheet, an event opens a new one in place
// of any earlier one. This may run inside the editor's own callback, so the old editor is never
// deleted directly but through deleteLater. m_editor is a QPointer and turns null by itself once
// that happens.
void CalendarWindow::editingChanged()
{
    const std::optional<CalendarEvent> &editing = m_presenter->editing();
    if (!editing) {
        if (m_editor) {
            m_editor->hide();
            m_editor->deleteLater();
        }
        return;
    }
    if (m_editor)
        m_editor->deleteLater();
    // The callback holds a guarded pointer, so a call that comes after the presenter is destroyed
    // does nothing.
    const QPointer<CalendarPresenter> presenter(m_presenter);
    m_editor = new EventEditor(
        m_model, *editing, m_clock.timeZone(),
        [presenter](bool changed) {
            if (presenter)
                presenter->finishEditing(changed);
        },
        this);
    m_editor->open();
}

} // namespace ostrel
