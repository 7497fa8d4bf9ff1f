/*
 * Shows the due reminders as painted rows, with a page for the empty list and a footer for
 * dismissing all. The presenter's changed signal runs refresh(), which replaces the model's rows
 * and picks the page; clicks and the Return key call the presenter and leave the list alone until
 * that signal comes back. The buttons in a row are not widgets: ReminderDelegate works out their
 * rectangles in static functions that both paint() and editorEvent() use, so what is drawn and
 * what takes the click stay in step.
 */
#include "ui/pim/RemindersWindow.h"

#include "app/SymbolLabel.h"
#include "ui/pim/PimStyle.h"
#include "ui/pim/RemindersPresenter.h"

#include <QtCore/QAbstractListModel>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QShortcut>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

namespace {

// Fixed, whatever the fonts measure. With the 14-pixel margins at top and bottom, 68 pixels remain
// for the text lines and buttons.
constexpr int rowHeight = 96;

class ReminderRows final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    void setRows(QList<RemindersPresenter::Row> rows)
    {
        // The whole list is replaced as a reset, so model indexes held from before are no longer
        // valid afterwards.
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    // A flat list: a valid parent is a row, and rows have no children.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // The delegate paints from row() instead; this text serves the view itself, for example
        // when the user types to search.
        if (role == Qt::DisplayRole && index.isValid())
            return m_rows.at(index.row()).title;
        return {};
    }
    // Not range-checked, so the index has to come from the model's current contents.
    const RemindersPresenter::Row &row(int index) const { return m_rows.at(index); }

private:
    QList<RemindersPresenter::Row> m_rows;
};

// A painted row whose "Snooze" and "Dismiss" are drawn as buttons and take clicks where they are drawn.
class ReminderDelegate final : public QStyledItemDelegate {
public:
    ReminderDelegate(ReminderRows &rows, RemindersPresenter &presenter, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_rows(rows)
        , m_presenter(presenter)
    {
    }

    static QRect dismissRect(const QRect &row)
    {
        // Must be the font paint() gives the button, or the label would not fit the measured
        // width.
        const QFontMetrics metrics(pim::font(13));
        const int width = metrics.horizontalAdvance(QStringLiteral("Dismiss")) + 28;
        // QRect::right() and bottom() name the last pixel inside. For a row at 0,0 of 400 by 96
        // and a label 52 wide, the width is 80, the left edge 399 - 14 - 80 = 305 and the top 95 -
        // 14 - 26 = 55.
        return QRect(row.right() - 14 - width, row.bottom() - 14 - 26, width, 26);
    }
    static QRect snoozeRect(const QRect &row)
    {
        const QFontMetrics metrics(pim::font(13));
        const int width = metrics.horizontalAdvance(QStringLiteral("Snooze ▾")) + 12;
        const QRect dismiss = dismissRect(row);
        // Placed from the Dismiss button, so it shifts with that label's width. With Dismiss at
        // 305 and a width of 70, the left edge is 305 - 8 - 70 = 227, which leaves 8 free pixels
        // between the two.
        return QRect(dismiss.left() - 8 - width, dismiss.top(), width, dismiss.height());
    }

    static QRect symbolRect(const QRect &row)
    {
        const QRect area = row.adjusted(14, 14, -14, -14);
        return QRect(area.left(), area.top(), 18, 18);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return QSize(option.rect.width(), rowHeight);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const RemindersPresenter::Row &row = m_rows.row(index.row());
        const QPalette &pal = option.palette;
        const QRect area = option.rect.adjusted(14, 14, -14, -14);
        // The view uses one painter for its rows, so the fonts and pens set here have to be undone
        // at the end.
        painter->save();
        // The row's symbol in the accent colour, which reads on light and dark palettes alike (the
        // theme's own icon may be drawn for one of them only).
        pim::paintSymbol(painter, QStringLiteral("calendar"), symbolRect(option.rect), pim::accent(pal));
        // The symbol takes 18 pixels and the gap after it 10, so text lines up at 28 whether or
        // not the theme has the symbol.
        const int x = area.left() + 28;
        int y = area.top();
        painter->setFont(pim::font(13, QFont::DemiBold));
        painter->setPen(pal.color(QPalette::WindowText));
        // Read after setFont(), since the metrics describe the font the painter holds at that
        // moment; the smaller lines below do the same.
        const QFontMetrics titleMetrics(painter->font());
        painter->drawText(QRect(x, y, area.right() - x, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
            titleMetrics.elidedText(row.title, Qt::ElideRight, area.right() - x));
        y += titleMetrics.height() + 2;
        painter->setFont(pim::font(11));
        painter->setPen(pim::secondary(pal));
        const QFontMetrics small(painter->font());
        painter->drawText(QRect(x, y, area.right() - x, small.height()), Qt::AlignLeft | Qt::AlignVCenter,
            small.elidedText(row.startLine, Qt::ElideRight, area.right() - x));
        y += small.height() + 2;
        // The location is the last text line, so leaving it out moves nothing else.
        if (!row.location.isEmpty()) {
            pim::paintSymbol(painter, QStringLiteral("mappin.and.ellipse"), QRect(x, y, small.height(), small.height()),
                pim::secondary(pal));
            painter->drawText(QRect(x + small.height() + 4, y, area.right() - x, small.height()),
                Qt::AlignLeft | Qt::AlignVCenter, row.location);
        }

        const QRect snooze = snoozeRect(option.rect);
        painter->setFont(pim::font(13));
        painter->setPen(pal.color(QPalette::ButtonText));
        painter->drawText(snooze, Qt::AlignCenter, QStringLiteral("Snooze ▾"));
        // The style draws a push button from this option alone, so it matches the desktop's
        // buttons without a widget per row. The default look goes with the Return key, which
        // dismisses the first row.
        QStyleOptionButton button;
        button.rect = dismissRect(option.rect);
        button.text = QStringLiteral("Dismiss");
        button.state = QStyle::State_Enabled;
        button.features = QStyleOptionButton::DefaultButton;
        button.palette = pal;
        button.fontMetrics = QFontMetrics(pim::font(13));
        QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter);

        painter->setPen(QPen(pim::tertiary(pal), 0.5));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }

    bool editorEvent(
        QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option, const QModelIndex &index) override
    {
        // Acts on release, so a press alone does nothing; returning false leaves the other events
        // to the view.
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Copied before anything is called: dismissing can reset the rows, and a snooze choice is
        // made later, when this index may stand for another reminder or none.
        const QString id = m_rows.row(index.row()).id;
        // The mouse position and option.rect are both in the list viewport's coordinates, so no
        // mapping is needed.
        if (dismissRect(option.rect).contains(mouse->position().toPoint())) {
            m_presenter.dismiss(id);
            return true;
        }
        if (snoozeRect(option.rect).contains(mouse->position().toPoint())) {
            // Not a loop of its own: snoozing the last reminder closes this window, list and delegate.
            auto *menu = new QMenu;
            // The menu has no parent to delete it, so closing it has to.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            // The actions capture the presenter and not the delegate, because the delegate may be
            // gone by the time one is chosen. As the connection's context, the presenter also ends
            // the connection if it is destroyed first.
            RemindersPresenter *presenter = &m_presenter;
            for (const auto &choice : RemindersPresenter::snoozeChoices()) {
                const int minutes = choice.minutes;
                menu->addAction(choice.title, presenter, [presenter, id, minutes] { presenter->snooze(id, minutes); });
            }
            // popup() returns at once, so this function has finished before a choice can close the
            // window.
            menu->popup(mouse->globalPosition().toPoint());
            return true;
        }
        return false;
    }

private:
    ReminderRows &m_rows;
    RemindersPresenter &m_presenter;
};

} // namespace

RemindersWindow::RemindersWindow(ReminderScheduler &scheduler, const Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_presenter(new RemindersPresenter(scheduler, clock, QLocale(), this))
{
    setMinimumSize(380, 200);
    resize(420, 260);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_stack = new QStackedWidget(this);

    auto *empty = new QWidget(m_stack);
    auto *emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setSpacing(6);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(
        new SymbolLabel(QStringLiteral("bell.slash"), 32, QPalette::WindowText, SymbolLabel::tertiaryOpacity, empty));
    auto *none = pim::label(QStringLiteral("No Reminders"), 13, QFont::Medium, true, empty);
    none->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(none);
    emptyLayout->addStretch(1);
    // Added first, so this is page 0 and the list page 1; refresh() picks them by number.
    m_stack->addWidget(empty);

    m_list = new QListView(m_stack);
    // Model and delegate are made children of the list because setModel() and setItemDelegate()
    // take no ownership.
    auto *rows = new ReminderRows(m_list);
    m_list->setModel(rows);
    m_list->setItemDelegate(new ReminderDelegate(*rows, *m_presenter, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_stack->addWidget(m_list);
    outer->addWidget(m_stack, 1);

    m_footer = new QWidget(this);
    auto *footerLayout = new QVBoxLayout(m_footer);
    footerLayout->setContentsMargins(0, 0, 0, 0);
    footerLayout->setSpacing(0);
    footerLayout->addWidget(pim::separator(m_footer));
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(10, 10, 10, 10);
    bar->addStretch(1);
    auto *dismissAll = new QPushButton(QStringLiteral("Dismiss All"), m_footer);
    bar->addWidget(dismissAll);
    footerLayout->addLayout(bar);
    outer->addWidget(m_footer);
    connect(dismissAll, &QPushButton::clicked, m_presenter, &RemindersPresenter::dismissAll);

    // Return dismisses the first listed reminder, as its default button would.
    for (const auto key : { Qt::Key_Return, Qt::Key_Enter }) {
        // Qt reports the main Return key and the keypad's Enter as different keys, so each needs
        // its own shortcut.
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, m_presenter, [this] {
            // Read when the key is pressed, so the first row is the one due at that moment; with
            // an empty list the key does nothing.
            const QList<RemindersPresenter::Row> current = m_presenter->rows();
            if (!current.isEmpty())
                m_presenter->dismiss(current.first().id);
        });
    }

    connect(m_presenter, &RemindersPresenter::changed, this, &RemindersWindow::refresh);
    // The signal reports only later changes, so the reminders already due are filled in here.
    refresh();
}

void RemindersWindow::refresh()
{
    setWindowTitle(m_presenter->windowTitle());
    // The cast holds because the constructor gives the list a ReminderRows; another model type
    // there would need a change here.
    static_cast<ReminderRows *>(m_list->model())->setRows(m_presenter->rows());
    m_stack->setCurrentIndex(m_presenter->isEmpty() ? 0 : 1);
    m_footer->setVisible(m_presenter->showsDismissAll());
}

} // namespace ostrel
