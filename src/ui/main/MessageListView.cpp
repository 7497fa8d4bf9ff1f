#include "ui/main/MessageListView.h"

#include "app/PlainText.h"
#include "app/SenderLogoCache.h"
#include "model/MailModel.h"
#include "preferences/Preferences.h"
#include "ui/main/BusyIndicator.h"
#include "ui/main/CategoryBar.h"
#include "ui/main/FlagImages.h"
#include "ui/main/Fonts.h"
#include "ui/main/MessageListModel.h"
#include "ui/main/MessageListPresenter.h"
#include "ui/main/MessageRowDelegate.h"
#include "ui/main/RowLogos.h"
#include "ui/main/SystemColors.h"

#include <QtGui/QHelpEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace ostrel {

MessageListView::MessageListView(
    MailModel &model, Preferences &preferences, const MainWindowActions &actions, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_preferences(preferences)
    , m_presenter(std::make_unique<MessageListPresenter>(model, preferences, actions))
{
    // The column places its category bar and list itself (see placeChildren): with a layout, the bar
    // showing or hiding as the user moves between mailboxes laid out the whole window again.
    m_categoryBar = new CategoryBar(model, this);

    m_listModel = new MessageListModel(model, this);
    m_logos = new RowLogos(preferences, SenderLogoCache::shared(), this);
    m_delegate = new MessageRowDelegate(*m_listModel, model.clock(), *m_logos, this);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("messageList"));
    // The column is never narrower than this.
    m_list->setMinimumWidth(300);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setModel(m_listModel);
    m_list->setItemDelegate(m_delegate);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows are laid out in batches, so a long list paints its first rows before the rest is measured.
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(200);
    m_list->setDragEnabled(true);
    m_list->setDragDropMode(QAbstractItemView::DragOnly);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setMouseTracking(true);
    m_list->viewport()->installEventFilter(this);
    QPalette listPalette = m_list->palette();
    listPalette.setColor(QPalette::Highlight, Qt::transparent);
    m_list->setPalette(listPalette);

    // The empty state lies over the list, which stays on screen, so that rows arriving need no new
    // layout of the column.
    m_empty = new QWidget(m_list);
    m_empty->setAutoFillBackground(true);
    m_empty->setBackgroundRole(QPalette::Base);
    m_list->installEventFilter(this);
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setSpacing(8);
    emptyLayout->addStretch(1);
    m_spinner = new BusyIndicator(16, m_empty);
    emptyLayout->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_emptyIcon = new QLabel(m_empty);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(m_emptyIcon, 0, Qt::AlignHCenter);
    m_emptyText = PlainText::label(QString(), m_empty);
    m_emptyText->setObjectName(QStringLiteral("emptyText"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setFont(Fonts::system(15, QFont::Medium));
    QPalette secondary = m_emptyText->palette();
    secondary.setColor(QPalette::WindowText, SystemColors::secondary(palette()));
    m_emptyText->setPalette(secondary);
    emptyLayout->addWidget(m_emptyText, 0, Qt::AlignHCenter);
    m_clearFilter = new QPushButton(QStringLiteral("Clear Filter"), m_empty);
    m_clearFilter->setFont(Fonts::system(11));
    connect(m_clearFilter, &QPushButton::clicked, this, [this] { m_presenter->clearFilter(); });
    emptyLayout->addWidget(m_clearFilter, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);

    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionChanged(); });
    connect(m_listModel, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        rememberTop();
        const MessageItem *current = m_listModel->item(m_list->currentIndex().row());
        m_currentKey = current ? current->id() : QString();
    });
    // The rows are laid out as soon as they change rather than on the view's next timer, so that the
    // window's next paint shows them: otherwise it paints an empty list first and the rows one turn
    // later (the view drops its layout when rows come or go).
    connect(m_listModel, &QAbstractItemModel::rowsInserted, this, [this] { layOutRows(); });
    connect(m_listModel, &QAbstractItemModel::rowsRemoved, this, [this] { layOutRows(); });
    connect(m_listModel, &QAbstractItemModel::modelReset, this, [this] {
        layOutRows();
        m_lastPagedRow = -1;
        restoreSelection();
        restoreTop();
        updateEmptyState();
    });
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { checkPaging(); });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = m_list->indexAt(at);
        if (const MessageItem *item = m_listModel->item(index.row()))
            emit contextMenuRequested(item->id(), m_list->viewport()->mapToGlobal(at));
    });
    connect(&m_model, &MailModel::changed, this, [this](MailModel::Property p) { modelChanged(int(p)); });
    connect(&m_preferences, &Preferences::changed, this, [this](const QString &key) {
        updateStyle();
        if (key == Preferences::Keys::showSenderLogos)
            m_list->viewport()->update();
    });
    connect(m_logos, &RowLogos::arrived, this, &MessageListView::showLogo);

    updateStyle();
    updateEmptyState();
    restoreSelection();
}

MessageListView::~MessageListView() = default;

QSize MessageListView::columnSize(QSize listSize) const
{
    // The category bar adds its height whenever categories are in use, whether or not the mailbox shown
    // has the bar, so that going from one mailbox to another never changes the window's layout. Its
    // width is the list's: the bar shortens its titles in a narrow column rather than widen it.
    if (!m_preferences.showMailCategories())
        return listSize;
    return { listSize.width(), listSize.height() + m_categoryBar->sizeHint().height() };
}

QSize MessageListView::sizeHint() const
{
    return columnSize(m_list->sizeHint().expandedTo(m_list->minimumSize()));
}

QSize MessageListView::minimumSizeHint() const
{
    return columnSize(m_list->minimumSizeHint().expandedTo(m_list->minimumSize()));
}

void MessageListView::placeChildren()
{
    const int barHeight = m_categoryBar->isVisibleTo(this) ? m_categoryBar->sizeHint().height() : 0;
    m_categoryBar->setGeometry(0, 0, width(), barHeight);
    m_list->setGeometry(0, barHeight, width(), height() - barHeight);
}

void MessageListView::showCategoryBar()
{
    const bool shows = m_model.showsCategoryBar();
    if (shows != m_categoryBar->isVisibleTo(this)) {
        m_categoryBar->setVisible(shows);
        placeChildren();
    }
    announceSizes();
}

void MessageListView::announceSizes()
{
    const QSize minimum = minimumSizeHint(), hint = sizeHint();
    if (minimum == m_announcedMinimum && hint == m_announcedHint)
        return;
    m_announcedMinimum = minimum;
    m_announcedHint = hint;
    updateGeometry();
}

bool MessageListView::event(QEvent *event)
{
    // A child shown, hidden or asking for another size: the column places its children again and tells
    // the window only when its own needs changed.
    if (event->type() == QEvent::LayoutRequest) {
        placeChildren();
        announceSizes();
    }
    return QWidget::event(event);
}

void MessageListView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void MessageListView::modelChanged(int property)
{
    switch (MailModel::Property(property)) {
    case MailModel::Property::selection:
    case MailModel::Property::searchText:
    case MailModel::Property::filters:
    case MailModel::Property::category:
        // Another list: it starts at its top.
        m_newList = true;
        break;
    default:
        break;
    }
    switch (MailModel::Property(property)) {
    case MailModel::Property::selectedMessageIds:
        restoreSelection();
        return;
    case MailModel::Property::selection:
    case MailModel::Property::accounts:
    case MailModel::Property::searchText:
        // The row style depends on the selected mailbox and the search terms.
        m_stylePending = true;
        break;
    case MailModel::Property::filters:
    case MailModel::Property::messages:
    case MailModel::Property::category:
    case MailModel::Property::isLoadingList:
        break;
    default:
        return;
    }
    // A selection changes several of these at once: the column follows once per turn of the event loop.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_refreshPending = false;
            if (std::exchange(m_stylePending, false))
                updateStyle();
            updateEmptyState();
        },
        Qt::QueuedConnection);
}

void MessageListView::updateStyle()
{
    const MessageRowStyle style = m_presenter->rowStyle();
    showCategoryBar();
    if (style == m_delegate->style())
        return;
    const bool heightChanged = style.previewLines != m_delegate->style().previewLines
        || style.fontSize != m_delegate->style().fontSize
        || style.showsContactPhotos != m_delegate->style().showsContactPhotos;
    m_delegate->setStyle(style);
    if (heightChanged)
        layOutRows();
    m_list->viewport()->update();
}

void MessageListView::updateEmptyState()
{
    showCategoryBar();
    if (!m_model.visibleMessages().isEmpty()) {
        m_empty->hide();
        return;
    }
    // Drawn again only when it changes: the state is asked for on every change of the list.
    const EmptyState state = m_presenter->emptyState();
    if (!m_shownEmptyState || *m_shownEmptyState != state) {
        m_spinner->setVisible(state.loading);
        m_emptyIcon->setVisible(!state.loading);
        m_emptyText->setVisible(!state.loading);
        m_emptyText->setText(state.text);
        if (!state.loading && (!m_shownEmptyState || m_shownEmptyState->symbol != state.symbol))
            m_emptyIcon->setPixmap(
                FlagImages::tinted(state.symbol, SystemColors::tertiary(palette()), 40, devicePixelRatioF()));
        m_clearFilter->setVisible(!state.loading && state.showsClearFilter);
        m_shownEmptyState = state;
    }
    m_empty->setGeometry(m_list->rect());
    m_empty->show();
    m_empty->raise();
}

void MessageListView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The rows' fonts follow the application's: their heights may change with them.
        m_delegate->updateFonts();
        layOutRows();
        m_list->viewport()->update();
    }
    if (event->type() == QEvent::PaletteChange) {
        QPalette secondary = m_emptyText->palette();
        secondary.setColor(QPalette::WindowText, SystemColors::secondary(palette()));
        m_emptyText->setPalette(secondary);
        m_shownEmptyState.reset();
        updateEmptyState();
    }
}

void MessageListView::restoreSelection()
{
    if (m_syncing)
        return;
    m_syncing = true;
    // Runs of adjacent rows go in as one range each: a selection of thousands of rows one range per
    // row makes every later question to the selection model (each row drawn asks) walk them all.
    QList<int> rows;
    for (const QString &key : m_model.selectedMessageIds())
        if (const int row = m_listModel->rowOf(key); row >= 0)
            rows.append(row);
    std::sort(rows.begin(), rows.end());
    QItemSelection selection;
    for (qsizetype start = 0, end = 0; start < rows.size(); start = end) {
        end = start + 1;
        while (end < rows.size() && rows.at(end) <= rows.at(end - 1) + 1)
            ++end;
        selection.append(QItemSelectionRange(m_listModel->index(rows.at(start)), m_listModel->index(rows.at(end - 1))));
    }
    const int first = rows.isEmpty() ? -1 : rows.first();
    QItemSelectionModel *selected = m_list->selectionModel();
    selected->select(selection, QItemSelectionModel::ClearAndSelect);
    // The row keys act on the current row: it is one the user sees selected. The rows made anew lose
    // it, and a selection the model makes (the row after a deleted one) leaves it elsewhere; it goes
    // back to the row it was on, else to the first selected one, without scrolling the list.
    if (first >= 0 && !selected->isSelected(selected->currentIndex())) {
        const int before = m_currentKey.isEmpty() ? -1 : m_listModel->rowOf(m_currentKey);
        const QModelIndex current = m_listModel->index(
            before >= 0 && selected->isSelected(m_listModel->index(before)) ? before : first);
        const bool scrolls = m_list->hasAutoScroll();
        m_list->setAutoScroll(false);
        selected->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
        m_list->setAutoScroll(scrolls);
    }
    m_syncing = false;
}

void MessageListView::selectionChanged()
{
    if (m_syncing)
        return;
    QSet<QString> keys;
    for (const QModelIndex &index : m_list->selectionModel()->selectedIndexes())
        if (const MessageItem *item = m_listModel->item(index.row()))
            keys.insert(item->id());
    m_syncing = true;
    m_presenter->select(keys);
    m_syncing = false;
}

void MessageListView::checkPaging()
{
    // The model pages only for one of the last rows, so only the last row on screen needs asking.
    const QModelIndex bottom = m_list->indexAt(QPoint(10, m_list->viewport()->height() - 2));
    int row = bottom.isValid() ? bottom.row() : m_listModel->rowCount() - 1;
    while (row >= 0 && !m_listModel->item(row))
        --row;
    if (row < 0 || row == m_lastPagedRow)
        return;
    m_lastPagedRow = row;
    m_model.loadMoreIfNeeded(*m_listModel->item(row));
}

void MessageListView::rememberTop()
{
    m_topKey.clear();
    m_atTop = m_list->verticalScrollBar()->value() == 0;
    const QModelIndex top = m_list->indexAt(QPoint(10, 2));
    if (const MessageItem *item = top.isValid() ? m_listModel->item(top.row()) : nullptr)
        m_topKey = item->id();
}

void MessageListView::restoreTop()
{
    // A new list, and rows arriving above a list shown from its top, are shown from the top; a list
    // scrolled down keeps the row it showed at the top where the user left it.
    if (std::exchange(m_newList, false) || m_atTop) {
        m_list->scrollToTop();
        return;
    }
    const int row = m_topKey.isEmpty() ? -1 : m_listModel->rowOf(m_topKey);
    if (row >= 0)
        m_list->scrollTo(m_listModel->index(row), QAbstractItemView::PositionAtTop);
}

void MessageListView::layOutRows()
{
    // Rows of one height can be laid out without measuring each: a list without date sections and
    // without the loading row at its end.
    m_list->setUniformItemSizes(m_listModel->rowCount() == m_listModel->messageRowCount());
    m_list->doItemsLayout();
}

void MessageListView::showLogo(const QString &domain)
{
    // Only the rows on screen whose picture is at that domain.
    if (!m_delegate->style().showsContactPhotos)
        return;
    const QRect visible = m_list->viewport()->rect();
    for (QModelIndex index = m_list->indexAt(visible.topLeft()); index.isValid();
         index = index.siblingAtRow(index.row() + 1)) {
        const QRect rect = m_list->visualRect(index);
        if (!rect.intersects(visible))
            break;
        const MessageItem *item = m_listModel->item(index.row());
        if (item
            && SenderLogoCache::domain(MessageRowFormat::pictureAddress(item->email, m_delegate->style())) == domain)
            m_list->viewport()->update(rect);
    }
}

bool MessageListView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::Resize)
        m_empty->setGeometry(m_list->rect());
    if (watched != m_list->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QModelIndex index = m_list->indexAt(mouse->position().toPoint());
        if (index.isValid() && m_listModel->kind(index.row()) == MessageListModel::Kind::header
            && mouse->button() == Qt::LeftButton) {
            m_model.toggleCollapsed(m_listModel->group(index.row()));
            return true;
        }
        break;
    }
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            // The first click of the pair has selected the row already.
            m_presenter->doubleClick();
            return true;
        }
        break;
    }
    case QEvent::ToolTip: {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = m_list->indexAt(help->pos());
        if (index.isValid() && m_listModel->kind(index.row()) == MessageListModel::Kind::header) {
            QToolTip::showText(help->globalPos(),
                MessageListPresenter::sectionTooltip(
                    m_listModel->group(index.row()), m_listModel->isCollapsed(index.row())),
                m_list);
            return true;
        }
        QToolTip::hideText();
        return true;
    }
    case QEvent::Paint:
        // Rows that came on screen may be among the last ones.
        QMetaObject::invokeMethod(
            this, [this] { checkPaging(); }, Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace ostrel
