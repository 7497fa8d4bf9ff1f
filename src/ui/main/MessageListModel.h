#pragma once
// The message list as a flat list model over the model's visible rows: with date sections, a header row
// before each section's messages (none for a collapsed section's), then, while the list loads, one
// loading row. Rebuilt whenever the visible rows or the collapsed sections change; the loading row
// comes and goes on its own, a turn after the loading flag; rows are found by message key without
// copying messages.

#include "core/DateGrouping.h"
#include "core/MessageItem.h"
#include "core/MessageKeyIndex.h"
#include "core/MessageRows.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QHash>
#include <vector>

namespace ostrel {

class MailModel;

class MessageListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { header, message, loading };
    enum Role { KindRole = Qt::UserRole + 1, KeyRole, GroupRole, CollapsedRole, CountRole };

    explicit MessageListModel(MailModel &model, QObject *parent = nullptr);

    Kind kind(int row) const;
    // The message of a message row; null for other rows.
    const MessageItem *item(int row) const;
    // The header's group, collapsed state and message count.
    DateGroup group(int row) const;
    bool isCollapsed(int row) const;
    qsizetype sectionCount(int row) const;
    // The row of a message key; -1 when it is not shown.
    int rowOf(const QString &key) const;
    // Message rows in list order (headers and the loading row left out).
    int messageRowCount() const { return m_messageRows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    QStringList mimeTypes() const override;
    Qt::DropActions supportedDragActions() const override;

    void rebuild();

private:
    // Lets go of the model's rows before it changes them in place (MailModel::messagesWillChange):
    // the reset begins here and ends with the rebuild that follows.
    void releaseRows();
    struct Row {
        Kind kind;
        int section; // index into m_sections; -1 for the flat list and the loading row
        int item; // index into the section's items, or the flat list; -1 for headers
    };

    void scheduleLoadingRow();
    void updateLoadingRow();
    bool showsLoadingRow() const;
    bool hasLoadingRow() const;

    MailModel &m_model;
    QList<DateSection<MessageItem, MessageRows>> m_sections;
    MessageRows m_flat;
    bool m_grouped = false;
    std::vector<Row> m_rows;
    int m_messageRows = 0;
    bool m_loadingRowPending = false;
    // Between releaseRows() and the rebuild that ends the reset; whether a loading row was shown.
    bool m_releasing = false;
    bool m_keepsLoadingRow = false;
    MessageKeyIndex m_rowIndex;
};

} // namespace ostrel
