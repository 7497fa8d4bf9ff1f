#include "ui/main/SidebarModel.h"

#include "model/AccountWatch.h"
#include "model/MailModel.h"
#include "model/ModelTask.h"
#include "preferences/Preferences.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFutureWatcher>
#include <QtCore/QMimeData>
#include <limits>

namespace ostrel {

SidebarModel::SidebarModel(MailModel &model, Preferences &preferences, QObject *parent)
    : QAbstractItemModel(parent)
    , m_model(model)
    , m_preferences(preferences)
{
    // An account added or removed, or one whose mailboxes or sign-in state change, shows anew.
    new AccountWatch(
        m_model, {MailAccount::Property::mailboxes, MailAccount::Property::credentials}, [this] { rebuild(); }, this);
    connect(&m_preferences, &Preferences::changed, this, [this](const QString &key) {
        if (key == Preferences::Keys::favorites)
            rebuild();
    });
    rebuild();
}

namespace {

// Whether two nodes of the same key show alike (their children aside).
bool showsAlike(const SidebarNode &a, const SidebarNode &b)
{
    return a.kind == b.kind && a.title == b.title && a.count == b.count && a.symbol == b.symbol && a.tag == b.tag
        && a.ref == b.ref && a.mailbox == b.mailbox && a.accountId == b.accountId && a.isFavorite == b.isFavorite;
}

QStringList keysOf(const QList<SidebarNode> &nodes)
{
    QStringList keys;
    keys.reserve(nodes.size());
    for (const SidebarNode &node : nodes)
        keys.append(node.key());
    return keys;
}

// Which entries of `positions` (each an entry's place in the new order, or -1 for an entry that is
// gone) can stay where they are: a longest run of increasing places, found in n log n.
QList<bool> staying(const QList<int> &positions)
{
    QList<bool> stays(positions.size(), false);
    QList<qsizetype> tails; // tails[k]: the entry ending the best run of length k + 1 found so far
    QList<qsizetype> before(positions.size(), -1);
    for (qsizetype i = 0; i < positions.size(); ++i) {
        if (positions[i] < 0)
            continue;
        const auto at = std::lower_bound(tails.begin(), tails.end(), positions[i],
            [&](qsizetype entry, int position) { return positions[entry] < position; });
        if (at != tails.begin())
            before[i] = *(at - 1);
        if (at == tails.end())
            tails.append(i);
        else
            *at = i;
    }
    for (qsizetype i = tails.isEmpty() ? -1 : tails.last(); i >= 0; i = before[i])
        stays[i] = true;
    return stays;
}

} // namespace

void SidebarModel::rebuild()
{
    SidebarTree::Input input = SidebarTree::gather(m_model, m_preferences);
    const quint64 generation = ++m_generation;
    // What an earlier rebuild left for later is worked out afresh from the new tree.
    m_pending.clear();
    if (input.mailboxCount < rowsPerTurn) {
        apply(SidebarTree::build(input), std::numeric_limits<int>::max());
        return;
    }
    // Tens of thousands of mailboxes take the window's time to order: their tree is worked out on the
    // thread pool, and only the latest one asked for is shown.
    auto *watcher = new QFutureWatcher<QList<SidebarNode>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation == m_generation)
            apply(watcher->result(), rowsPerTurn);
    });
    watcher->setFuture(QtConcurrent::run([input = std::move(input)] { return SidebarTree::build(input); }));
}

void SidebarModel::apply(const QList<SidebarNode> &tree, int rows)
{
    m_pending.clear();
    m_budget = rows;
    sync(-1, tree, keysOf(tree));
    scheduleRest();
}

void SidebarModel::scheduleRest()
{
    if (m_pending.empty() || std::exchange(m_restScheduled, true))
        return;
    QMetaObject::invokeMethod(this, [this] { syncRest(); }, Qt::QueuedConnection);
}

void SidebarModel::syncRest()
{
    m_restScheduled = false;
    m_budget = rowsPerTurn;
    while (!m_pending.empty() && m_budget > 0) {
        const Pending next = std::move(m_pending.front());
        m_pending.pop_front();
        sync(next.slot, next.fresh, keysOf(next.fresh));
    }
    scheduleRest();
}

QModelIndex SidebarModel::indexOfSlot(int slot) const
{
    return slot < 0 ? QModelIndex() : createIndex(m_items[size_t(slot)].row, 0, quintptr(slot));
}

int SidebarModel::make(const SidebarNode &node, const QString &key, int parent, int row)
{
    int slot;
    if (m_freeSlots.empty()) {
        slot = int(m_items.size());
        m_items.emplace_back();
    } else {
        slot = m_freeSlots.back();
        m_freeSlots.pop_back();
    }
    Item &item = m_items[size_t(slot)];
    item.node = node;
    item.node.children.clear();
    item.key = key;
    item.parent = parent;
    item.row = row;
    item.children.clear();
    m_slotByKey.insert(key, slot);
    --m_budget;
    // Past this turn's share the children are left to the sync that follows the row's making.
    if (m_budget <= 0)
        return slot;
    const QStringList keys = keysOf(node.children);
    QList<int> children;
    children.reserve(node.children.size());
    for (qsizetype i = 0; i < node.children.size(); ++i)
        children.append(make(node.children.at(i), keys.at(i), slot, int(i)));
    m_items[size_t(slot)].children = std::move(children);
    return slot;
}

void SidebarModel::release(int slot)
{
    Item &item = m_items[size_t(slot)];
    for (const int child : std::as_const(item.children))
        release(child);
    // A row moving under a parent that was brought in step before its old one has its new slot already.
    if (m_slotByKey.value(item.key, -1) == slot)
        m_slotByKey.remove(item.key);
    item = Item();
    m_freeSlots.push_back(slot);
}

void SidebarModel::renumber(int parent, qsizetype from)
{
    const QList<int> &list = childrenOf(parent);
    for (qsizetype row = from; row < list.size(); ++row)
        m_items[size_t(list[row])].row = int(row);
}

void SidebarModel::sync(int parent, const QList<SidebarNode> &fresh, const QStringList &keys)
{
    const QModelIndex parentIndex = indexOfSlot(parent);
    QHash<QString, int> place;
    place.reserve(keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i)
        place.insert(keys[i], int(i));

    // Rows whose node is gone, and rows that would have to move past others, leave in runs from the
    // end; the rest stay in their order, which is the new one.
    {
        const QList<int> &list = childrenOf(parent);
        QList<int> positions(list.size());
        for (qsizetype j = 0; j < list.size(); ++j)
            positions[j] = place.value(m_items[size_t(list[j])].key, -1);
        const QList<bool> stays = staying(positions);
        for (qsizetype j = list.size() - 1; j >= 0;) {
            if (stays[j]) {
                --j;
                continue;
            }
            const qsizetype last = j;
            while (j >= 0 && !stays[j])
                --j;
            const qsizetype first = j + 1;
            beginRemoveRows(parentIndex, int(first), int(last));
            QList<int> &rows = childrenOf(parent);
            for (qsizetype k = first; k <= last; ++k)
                release(rows[k]);
            rows.remove(first, last - first + 1);
            renumber(parent, first);
            endRemoveRows();
        }
    }

    // Nodes without a staying row come in runs, each before the next staying row.
    qsizetype row = 0;
    for (qsizetype i = 0; i < fresh.size();) {
        const auto staysHere = [&] {
            const QList<int> &rows = childrenOf(parent);
            return row < rows.size() && m_items[size_t(rows[row])].key == keys[i];
        };
        if (staysHere()) {
            ++row;
            ++i;
            continue;
        }
        const qsizetype first = i;
        while (i < fresh.size() && !staysHere())
            ++i;
        const qsizetype count = i - first;
        beginInsertRows(parentIndex, int(row), int(row + count - 1));
        QList<int> made;
        made.reserve(count);
        for (qsizetype k = 0; k < count; ++k)
            made.append(make(fresh[first + k], keys[first + k], parent, int(row + k)));
        QList<int> &rows = childrenOf(parent);
        rows.insert(row, count, 0);
        std::copy(made.cbegin(), made.cend(), rows.begin() + row);
        renumber(parent, row);
        endInsertRows();
        row += count;
    }

    // Every row now shows its node: what changed is signalled row by row, then the children follow.
    // Each row looked at counts against the turn's share as a row made does.
    const QList<int> rows = childrenOf(parent);
    for (qsizetype r = 0; r < rows.size(); ++r) {
        --m_budget;
        Item &item = m_items[size_t(rows[r])];
        const SidebarNode &node = fresh[r];
        if (!showsAlike(item.node, node)) {
            item.node = node;
            item.node.children.clear();
            const QModelIndex changed = createIndex(int(r), 0, quintptr(rows[r]));
            emit dataChanged(changed, changed);
        }
        if (node.children.isEmpty() && item.children.isEmpty())
            continue;
        if (m_budget > 0)
            sync(rows[r], node.children, keysOf(node.children));
        else
            m_pending.push_back({ rows[r], node.children });
    }
}

const SidebarNode *SidebarModel::node(const QModelIndex &index) const
{
    if (!index.isValid() || index.internalId() >= m_items.size())
        return nullptr;
    return &m_items[index.internalId()].node;
}

QModelIndex SidebarModel::indexOfKey(const QString &key) const
{
    const auto found = m_slotByKey.constFind(key);
    return found == m_slotByKey.cend() ? QModelIndex() : indexOfSlot(*found);
}

QModelIndex SidebarModel::indexOf(const SidebarSelection &selection) const
{
    // A row's key follows from its tag: the row is looked up by the key its tag gives.
    SidebarNode probe;
    probe.kind = selection.kind() == SidebarSelection::Kind::allMailboxes ? SidebarNode::Kind::allMailboxes
                                                                         : SidebarNode::Kind::mailbox;
    probe.tag = selection;
    probe.ref = selection.mailboxRef();
    const QModelIndex found = indexOfKey(probe.key());
    return found.isValid() && m_items[found.internalId()].node.tag == selection ? found : QModelIndex();
}

QModelIndex SidebarModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    const QList<int> &list = parent.isValid() ? m_items[parent.internalId()].children : m_roots;
    if (row >= list.size())
        return {};
    return createIndex(row, 0, quintptr(list.at(row)));
}

QModelIndex SidebarModel::parent(const QModelIndex &index) const
{
    if (!index.isValid())
        return {};
    const int parent = m_items[index.internalId()].parent;
    if (parent < 0)
        return {};
    return createIndex(m_items[parent].row, 0, quintptr(parent));
}

int SidebarModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    return parent.isValid() ? int(m_items[parent.internalId()].children.size()) : int(m_roots.size());
}

int SidebarModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant SidebarModel::data(const QModelIndex &index, int role) const
{
    const SidebarNode *n = node(index);
    if (!n)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return n->title;
    case KindRole:
        return int(n->kind);
    case CountRole:
        return n->count ? QVariant(*n->count) : QVariant();
    case SymbolRole:
        return n->symbol;
    case KeyRole:
        return n->key();
    default:
        return {};
    }
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex &index) const
{
    const SidebarNode *n = node(index);
    if (!n)
        return Qt::ItemIsDropEnabled;
    if (!n->tag)
        return Qt::ItemIsEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (n->kind == SidebarNode::Kind::mailbox)
        flags |= Qt::ItemIsDropEnabled;
    return flags;
}

QStringList SidebarModel::mimeTypes() const
{
    return { MessageTransfer::typeIdentifier() };
}

Qt::DropActions SidebarModel::supportedDropActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}

bool SidebarModel::accepts(const QModelIndex &index, const QMimeData *data) const
{
    const SidebarNode *n = node(index);
    if (!n || n->kind != SidebarNode::Kind::mailbox || !data)
        return false;
    // The highlight does not depend on the messages' account: only the mailbox's rights decide it.
    return data->hasFormat(MessageTransfer::typeIdentifier()) && SidebarTree::mayReceive(*n->mailbox);
}

bool SidebarModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int, const QModelIndex &parent) const
{
    return row < 0 && accepts(parent, data);
}

bool SidebarModel::dropMimeData(const QMimeData *data, Qt::DropAction, int row, int, const QModelIndex &parent)
{
    const SidebarNode *n = node(parent);
    if (row >= 0 || !n || n->kind != SidebarNode::Kind::mailbox || !data)
        return false;
    const std::optional<MessageTransfer> transfer = MessageTransfer::fromMimeData(*data);
    if (!transfer)
        return false;
    const QStringList keys = SidebarTree::droppedKeys({ *transfer }, *n->ref, *n->mailbox);
    if (keys.isEmpty())
        return false;
    MailModel *model = &m_model;
    launch(m_model, [model, keys, to = *n->ref]() { return model->move(keys, to); });
    return true;
}

} // namespace ostrel
