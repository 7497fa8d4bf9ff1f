/*
 * Paints a tree of favourites, accounts and mailboxes and keeps its selection and open rows in
 * step with the mail model and the preferences. A click runs through selectionChanged to
 * MailModel::setSelection, and a selection made elsewhere returns through MailModel::changed to a
 * queued showSelection. Opened and closed accounts are stored in the preferences, other rows in
 * m_expandedBranches, and applyExpansion reads both back after a reset, an insertion or a
 * preference change. Both directions share m_syncing, which makes the handlers drop the echo of a
 * change made by code. The tree view tracks the drop target that the delegate highlights.
 */
#include "ui/main/MailboxSidebar.h"

#include "model/MailModel.h"
#include "preferences/Preferences.h"
#include "ui/main/DisclosureChevrons.h"
#include "ui/main/FlagImages.h"
#include "ui/main/Fonts.h"
#include "ui/main/SidebarModel.h"
#include "ui/main/SidebarShortcutBar.h"
#include "ui/main/StatusFooter.h"
#include "ui/main/SystemColors.h"

#include <QtGui/QDragMoveEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

namespace {

// The tree with a highlight under a row that may receive the dragged messages, and chevrons that
// turn as their rows open and close.
class SidebarTreeView : public QTreeView {
public:
    using QTreeView::QTreeView;
    // Persistent, so it follows its row when others come or go during a drag, and turns invalid if
    // the row itself is removed.
    QPersistentModelIndex dropTarget;
    DisclosureChevrons *chevrons = nullptr;

protected:
    void drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const override
    {
        const SidebarNode *node = static_cast<SidebarModel *>(model())->node(index);
        if (!chevrons || !node || !chevrons->isTurning(node->key())) {
            // At rest the style's own indicator, pointing right or down.
            QTreeView::drawBranches(painter, rect, index);
            return;
        }
        // While turning, the style's collapsed indicator, turned about its centre.
        QStyleOption option;
        option.initFrom(this);
        // QRect::right() is the last pixel inside, hence the + 1. With an indentation of 14 and a
        // branch area over pixels 0 to 27, the indicator gets x = 14 and width 14, the slot next
        // to the row's content.
        option.rect = QRect(rect.right() + 1 - indentation(), rect.top(), indentation(), rect.height());
        // State_Open is left out even for an expanded row: the angle alone shows how far the
        // chevron has turned.
        option.state = QStyle::State_Item | QStyle::State_Children | QStyle::State_Enabled;
        const QPointF centre = QRectF(option.rect).center();
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(centre);
        painter->rotate(chevrons->angle(node->key(), isExpanded(index)));
        painter->translate(-centre);
        style()->drawPrimitive(QStyle::PE_IndicatorBranch, &option, painter, this);
        painter->restore();
    }
    void dragMoveEvent(QDragMoveEvent *event) override
    {
        QTreeView::dragMoveEvent(event);
        const QModelIndex index = indexAt(event->position().toPoint());
        auto *sidebar = static_cast<SidebarModel *>(model());
        const QModelIndex target = sidebar->accepts(index, event->mimeData()) ? index : QModelIndex();
        // Move events come in quick succession, so the viewport is repainted only when the
        // highlighted row changes. A row that does not accept the data gives an invalid target,
        // which takes the highlight away.
        if (target != dropTarget) {
            dropTarget = target;
            viewport()->update();
        }
    }
    void dragLeaveEvent(QDragLeaveEvent *event) override
    {
        QTreeView::dragLeaveEvent(event);
        dropTarget = QPersistentModelIndex();
        viewport()->update();
    }
    void dropEvent(QDropEvent *event) override
    {
        // The base class hands the data to the model first. A drop ends the drag without a leave
        // event, so the highlight has to be cleared here as well.
        QTreeView::dropEvent(event);
        dropTarget = QPersistentModelIndex();
        viewport()->update();
    }
};

// Paints whole rows itself instead of calling the base paint. It is a child of the view it points
// to, so m_view stays valid as long as rows are painted.
class SidebarDelegate : public QStyledItemDelegate {
public:
    SidebarDelegate(SidebarTreeView *view)
        : QStyledItemDelegate(view)
        , m_view(view)
    {
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        const auto kind = SidebarNode::Kind(index.data(SidebarModel::KindRole).toInt());
        const bool header = kind == SidebarNode::Kind::favoritesHeader || kind == SidebarNode::Kind::accountHeader;
        // The width is only nominal, since paintContent fits the title to the rectangle it is
        // given.
        return { 100, header ? 30 : 28 };
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Saved and restored out here because paintContent returns early for headers; no path may
        // leak its pen, brush or font into the next row.
        painter->save();
        paintContent(painter, option, index);
        painter->restore();
    }

private:
    void paintContent(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
    {
        painter->setRenderHint(QPainter::Antialiasing);
        const QPalette &palette = option.palette;
        const auto kind = SidebarNode::Kind(index.data(SidebarModel::KindRole).toInt());
        const QRect rect = option.rect.adjusted(0, 1, -8, -1);
        const QString title = index.data(Qt::DisplayRole).toString();
        // Headers return before the highlight is drawn, so they show neither a selection nor a
        // drop target.
        if (kind == SidebarNode::Kind::favoritesHeader || kind == SidebarNode::Kind::accountHeader) {
            painter->setFont(m_headerFont);
            painter->setPen(SystemColors::secondary(palette));
            painter->drawText(rect.adjusted(2, 4, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, title);
            return;
        }
        const bool selected = option.state & QStyle::State_Selected;
        if (selected || index == m_view->dropTarget) {
            QColor fill = SystemColors::accent(palette);
            // A selected row that is also the drop target keeps the stronger selection fill.
            fill.setAlphaF(selected ? 0.25 : 0.22);
            painter->setPen(Qt::NoPen);
            painter->setBrush(fill);
            painter->drawRoundedRect(QRectF(rect), 5, 5);
        }
        const int icon = 16;
        const QString symbol = index.data(SidebarModel::SymbolRole).toString();
        // In a 28 pixel row starting at y = 0, rect spans 1 to 26 and its centre rounds down to
        // 13. The icon's top is then 13 - 8 + 1 = 6, which leaves 6 pixels above and below it.
        painter->drawPixmap(rect.left() + 4, rect.center().y() - icon / 2 + 1,
            FlagImages::tinted(symbol, SystemColors::accent(palette), icon, painter->device()->devicePixelRatioF()));
        int right = rect.right() - 6;
        const QVariant count = index.data(SidebarModel::CountRole);
        if (count.isValid()) {
            const QFont &font = m_countFont;
            const QString text = QString::number(count.toLongLong());
            const int width = QFontMetrics(font).horizontalAdvance(text);
            painter->setFont(font);
            painter->setPen(SystemColors::secondary(palette));
            // Starts at right - width and is width + 1 wide, so its last pixel is right itself.
            painter->drawText(
                QRect(right - width, rect.top(), width + 1, rect.height()), Qt::AlignVCenter | Qt::AlignRight, text);
            // The title gives way to the count: a count 14 pixels wide moves the title's right
            // limit 18 to the left. Without a count the title may use that space.
            right -= width + 4;
        }
        const QFont &font = m_titleFont;
        painter->setFont(font);
        painter->setPen(palette.color(QPalette::Text));
        const int left = rect.left() + 4 + icon + 6;
        painter->drawText(QRect(left, rect.top(), right - left, rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
            QFontMetrics(font).elidedText(title, Qt::ElideRight, right - left));
    }

    SidebarTreeView *m_view;
    // The fonts are made once with the delegate, not for each row painted.
    const QFont m_headerFont = Fonts::system(11, QFont::DemiBold);
    const QFont m_countFont = Fonts::monospacedDigits(11, QFont::Medium);
    const QFont m_titleFont = Fonts::system(13);
};

} // namespace

MailboxSidebar::MailboxSidebar(
    MailModel &model, Preferences &preferences, const MainWindowActions &actions, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_preferences(preferences)
{
    setMinimumWidth(190);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_sidebarModel = new SidebarModel(model, preferences, this);
    // Kept under its own type as well, because m_tree is a plain QTreeView and chevrons is set
    // further down.
    auto *tree = new SidebarTreeView(this);
    m_tree = tree;
    m_tree->setObjectName(QStringLiteral("sidebar"));
    m_tree->setHeaderHidden(true);
    m_tree->setFrameShape(QFrame::NoFrame);
    // Must come before the connections below: setModel installs the selection model they use, and
    // lets the view handle resets and insertions before the handlers here do.
    m_tree->setModel(m_sidebarModel);
    m_tree->setItemDelegate(new SidebarDelegate(tree));
    m_tree->setIndentation(14);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setAcceptDrops(true);
    // The delegate's highlight of dropTarget takes the place of Qt's indicator.
    m_tree->setDropIndicatorShown(false);
    m_tree->setDragDropMode(QAbstractItemView::DropOnly);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setExpandsOnDoubleClick(true);
    // The sidebar sits on the window's colour; the rows draw their own selection.
    m_tree->viewport()->setBackgroundRole(QPalette::Window);
    QPalette sidebarPalette = m_tree->palette();
    sidebarPalette.setColor(QPalette::Highlight, Qt::transparent);
    m_tree->setPalette(sidebarPalette);
    layout->addWidget(m_tree, 1);

    m_shortcuts = new SidebarShortcutBar(preferences, actions, this);
    layout->addWidget(m_shortcuts);
    m_footer = new StatusFooter(model, this);
    layout->addWidget(m_footer);

    m_chevrons = new DisclosureChevrons(this);
    tree->chevrons = m_chevrons;
    connect(m_chevrons, &DisclosureChevrons::turned, this, [this](const QString &key) {
        // The turn is reported by key, and the row may have gone since. The strip repainted spans
        // the full width because visualRect leaves out the indentation, where the chevron is.
        const QModelIndex index = m_sidebarModel->indexOfKey(key);
        if (index.isValid())
            m_tree->viewport()->update(QRect(
                0, m_tree->visualRect(index).top(), m_tree->viewport()->width(), m_tree->visualRect(index).height()));
    });
    connect(m_tree, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        const SidebarNode *node = m_sidebarModel->node(index);
        // Rows opened by applyExpansion neither turn a chevron nor count as the user's choice.
        if (m_syncing || !node)
            return;
        m_chevrons->turn(node->key(), true);
        if (node->kind == SidebarNode::Kind::accountHeader)
            m_preferences.setCollapsed(false, node->accountId);
        else
            m_expandedBranches.insert(node->key());
    });
    connect(m_tree, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        const SidebarNode *node = m_sidebarModel->node(index);
        if (m_syncing || !node)
            return;
        m_chevrons->turn(node->key(), false);
        if (node->kind == SidebarNode::Kind::accountHeader)
            m_preferences.setCollapsed(true, node->accountId);
        else
            m_expandedBranches.remove(node->key());
    });
    // A reset drops the view's open rows and selection. Both can be rebuilt because they are kept
    // outside the view, by account id, node key and the model's selection.
    connect(m_sidebarModel, &QAbstractItemModel::modelReset, this, [this] {
        applyExpansion();
        showSelection();
    });
    // Rows that come (a new mailbox, an account's first list, a row put in its new place) open as the
    // user left them; the selected one shows selected again once it is back.
    connect(m_sidebarModel, &QAbstractItemModel::rowsInserted, this,
        [this](const QModelIndex &parent, int first, int last) {
            for (int row = first; row <= last; ++row)
                applyExpansion(m_sidebarModel->index(row, 0, parent));
            const QModelIndex current = m_tree->selectionModel()->currentIndex();
            const QModelIndex selected
                = m_model.selection() ? m_sidebarModel->indexOf(*m_model.selection()) : QModelIndex();
            // In Qt the current row and the selected rows are separate, so the row counts as shown
            // only if it is both.
            if (selected.isValid() && (selected != current || !m_tree->selectionModel()->isSelected(selected)))
                showSelection();
        });
    connect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionChanged(); });
    connect(&m_model, &MailModel::changed, this, [this](MailModel::Property p) {
        // The tree follows a selection made elsewhere (a shortcut, a command) once the model has
        // started the mailbox's load: the load waits for nothing the tree does.
        if (p != MailModel::Property::selection || m_syncing || std::exchange(m_selectionPending, true))
            return;
        // The selection is read when this runs, so several changes in one turn of the event loop
        // lead to one update, showing the last.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared first, so that a later change can queue another update.
                m_selectionPending = false;
                showSelection();
            },
            Qt::QueuedConnection);
    });
    // If the change came from this tree's own handlers, the row is already in the wanted state and
    // is left alone.
    connect(&m_preferences, &Preferences::changed, this, [this](const QString &key) {
        if (key == Preferences::Keys::collapsedAccounts)
            applyExpansion();
    });
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const SidebarNode *node = m_sidebarModel->node(m_tree->indexAt(at));
        if (!node)
            return;
        const QPoint global = m_tree->viewport()->mapToGlobal(at);
        // A row of another kind, such as the favourites header, has no menu. A mailbox node must
        // have both ref and mailbox set, as they are dereferenced unchecked.
        if (node->kind == SidebarNode::Kind::accountHeader)
            emit accountContextMenuRequested(node->accountId, global);
        else if (node->kind == SidebarNode::Kind::mailbox)
            emit mailboxContextMenuRequested(*node->ref, *node->mailbox, node->isFavorite, global);
    });
    applyExpansion();
    showSelection();
}

void MailboxSidebar::applyExpansion()
{
    for (int row = 0; row < m_sidebarModel->rowCount(); ++row)
        applyExpansion(m_sidebarModel->index(row, 0));
}

// Takes real rows only: an invalid index stands for the root, and the node is used below without a
// null check.
void MailboxSidebar::applyExpansion(const QModelIndex &index)
{
    // Only rows with children can open, and only a row whose state differs is told: the view's work
    // for each row it is told about grows with the rows it shows.
    const int rows = m_sidebarModel->rowCount(index);
    if (rows == 0)
        return;
    const SidebarNode *node = m_sidebarModel->node(index);
    bool expanded = false;
    // The favourites open every time this runs, even if the user had closed them.
    if (node->kind == SidebarNode::Kind::favoritesHeader)
        expanded = true;
    else if (node->kind == SidebarNode::Kind::accountHeader)
        expanded = !m_preferences.collapsedAccounts().contains(node->accountId);
    else
        expanded = m_expandedBranches.contains(node->key());
    if (m_tree->isExpanded(index) != expanded) {
        // The earlier value is put back rather than false, so a call made while m_syncing is
        // already set does not end the outer guard early.
        const bool syncing = std::exchange(m_syncing, true);
        m_tree->setExpanded(index, expanded);
        m_syncing = syncing;
    }
    // Rows under a closed parent are set too, so they are right once it opens.
    for (int row = 0; row < rows; ++row)
        applyExpansion(m_sidebarModel->index(row, 0, index));
}

void MailboxSidebar::showSelection()
{
    if (m_syncing)
        return;
    m_syncing = true;
    const QModelIndex index = m_model.selection() ? m_sidebarModel->indexOf(*m_model.selection()) : QModelIndex();
    // With no selection, or one that has no row in the tree, the highlight is removed and the
    // model is left as it is.
    if (index.isValid())
        m_tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    else
        m_tree->selectionModel()->clearSelection();
    m_syncing = false;
}

void MailboxSidebar::selectionChanged()
{
    if (m_syncing)
        return;
    // The selection also empties when its row is removed, for instance on the way to a new place.
    // That must not clear the model's selection, which rowsInserted uses to select the row again.
    const QModelIndexList selected = m_tree->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    const SidebarNode *node = m_sidebarModel->node(selected.first());
    // Rows without a tag can be selected in the tree but leave the model's selection unchanged.
    if (node && node->tag) {
        // The tree already shows this row, so the change that setSelection signals before it
        // returns must not queue a showSelection.
        m_syncing = true;
        m_model.setSelection(*node->tag);
        m_syncing = false;
    }
}

} // namespace ostrel
