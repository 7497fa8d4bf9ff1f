#pragma once
// The sidebar as a tree model: section headers at the top level, mailbox rows below, rebuilt from the
// model and the settings whenever the accounts, their mailboxes, the favourites or the collapsed
// sections change. Rows take message drops and hand them to the model's move.

#include "ui/main/SidebarTree.h"

#include <QtCore/QAbstractItemModel>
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

    // Builds the tree again; the same shape only updates the rows' data.
    void rebuild();

private:
    struct Item {
        SidebarNode node; // without its children
        int parent = -1;
        int row = 0;
        QList<int> children;
    };
    void add(const SidebarNode &node, int parent, int row, std::vector<Item> &items, QList<int> &into) const;

    MailModel &m_model;
    Preferences &m_preferences;
    std::vector<Item> m_items;
    QList<int> m_roots;
};

} // namespace ostrel
