#include "ui/main/SidebarModel.h"

#include "model/AccountWatch.h"
#include "model/MailModel.h"
#include "model/ModelTask.h"
#include "preferences/Preferences.h"

#include <QtCore/QMimeData>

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

void SidebarModel::add(const SidebarNode &node, int parent, int row, std::vector<Item> &items, QList<int> &into) const
{
    const int id = int(items.size());
    Item item;
    item.node = node;
    item.node.children.clear();
    item.parent = parent;
    item.row = row;
    items.push_back(std::move(item));
    into.append(id);
    QList<int> children;
    for (int i = 0; i < node.children.size(); ++i)
        add(node.children.at(i), id, i, items, children);
    items[id].children = children;
}

void SidebarModel::rebuild()
{
    std::vector<Item> items;
    QList<int> roots;
    const QList<SidebarNode> tree = SidebarTree::build(m_model, m_preferences);
    for (int i = 0; i < tree.size(); ++i)
        add(tree.at(i), -1, i, items, roots);

    bool sameShape = items.size() == m_items.size() && roots == m_roots;
    for (size_t i = 0; sameShape && i < items.size(); ++i)
        sameShape = items[i].parent == m_items[i].parent && items[i].node.key() == m_items[i].node.key();
    if (sameShape) {
        m_items = std::move(items);
        // Counts and names changed in place: the rows keep their expansion and selection.
        std::function<void(const QModelIndex &)> touch = [&](const QModelIndex &parent) {
            const int rows = rowCount(parent);
            if (rows == 0)
                return;
            emit dataChanged(index(0, 0, parent), index(rows - 1, 0, parent));
            for (int r = 0; r < rows; ++r)
                touch(index(r, 0, parent));
        };
        touch({});
        return;
    }
    beginResetModel();
    m_items = std::move(items);
    m_roots = roots;
    endResetModel();
}

const SidebarNode *SidebarModel::node(const QModelIndex &index) const
{
    if (!index.isValid() || index.internalId() >= m_items.size())
        return nullptr;
    return &m_items[index.internalId()].node;
}

QModelIndex SidebarModel::indexOfKey(const QString &key) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].node.key() == key)
            return createIndex(m_items[i].row, 0, quintptr(i));
    return {};
}

QModelIndex SidebarModel::indexOf(const SidebarSelection &selection) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].node.tag == selection)
            return createIndex(m_items[i].row, 0, quintptr(i));
    return {};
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
