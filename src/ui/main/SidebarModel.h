#pragma once
// The sidebar as a tree model: section headers at the top level, mailbox rows below, brought in step
// with the model and the settings whenever the accounts, their mailboxes or the favourites change.
// The tree is worked out afresh and compared with the rows shown, branch by branch: rows that stay
// keep their place in the view (with their expansion and selection) and signal only a change of what
// they show; rows that went, came or moved are removed and inserted in runs. Rows take message drops
// and hand them to the model's move.

#include "ui/main/SidebarTree.h"

#include <QtCore/QAbstractItemModel>
#include <QtCore/QHash>
#include <deque>
#include <vector>

namespace ostrel {

class MailModel;
class Preferences;

class SidebarModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role { KindRole = Qt::UserRole + 1, CountRole, SymbolRole, KeyRole, TagRole };

    SidebarModel(MailModel &model, Preferences &preferences, QObject *parent = nullptr);

    const SidebarNode *node(const QModelIndex &index) const;
    // The row with the selection value; invalid when none shows it.
    QModelIndex indexOf(const SidebarSelection &selection) const;
    QModelIndex indexOfKey(const QString &key) const;
    // Whether a drop of these transfers on the row would move anything.
    bool accepts(const QModelIndex &index, const QMimeData *data) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(
        const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent) const override;
    bool dropMimeData(
        const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent) override;

    // Brings the rows in step with the model and the settings. With many mailboxes the tree is worked
    // out on the thread pool and its rows come in slices, one per turn of the event loop, so the
    // window keeps drawing: rows whose children are not made yet show none until a later turn.
    void rebuild();
    // The most rows made or looked at in one turn.
    static constexpr int rowsPerTurn = 2000;

private:
    // One row; its slot number is the internal id of its indexes.
    struct Item {
        SidebarNode node; // without its children
        QString key;
        int parent = -1;
        int row = 0;
        QList<int> children;
    };
    QList<int> &childrenOf(int parent) { return parent < 0 ? m_roots : m_items[size_t(parent)].children; }
    QModelIndex indexOfSlot(int slot) const;
    // Makes the rows under `parent` those of `fresh`, then their children those of each node's.
    void sync(int parent, const QList<SidebarNode> &fresh, const QStringList &keys);
    // A slot for the node and, under it, for its children; the node's children are not kept in it.
    int make(const SidebarNode &node, const QString &key, int parent, int row);
    void release(int slot);
    // Brings the rows in step with the tree, as far as a share of `rows` rows goes; the rest follows
    // in later turns.
    void apply(const QList<SidebarNode> &tree, int rows);
    // Brings in step what the last turn left over, up to this turn's share.
    void syncRest();
    void scheduleRest();
    void renumber(int parent, qsizetype from);

    MailModel &m_model;
    Preferences &m_preferences;
    // Slots; a removed row's slot is reused. A deque keeps references to rows valid as it grows.
    std::deque<Item> m_items;
    std::vector<int> m_freeSlots;
    QList<int> m_roots;
    QHash<QString, int> m_slotByKey;
    // Branches left for a later turn: a row and the children it is to have.
    struct Pending {
        int slot;
        QList<SidebarNode> fresh;
    };
    std::deque<Pending> m_pending;
    // Rows this turn may still make.
    int m_budget = rowsPerTurn;
    bool m_restScheduled = false;
    // Counts the rebuilds: a tree worked out on the thread pool is shown only if no later one was asked.
    quint64 m_generation = 0;
};

} // namespace ostrel
