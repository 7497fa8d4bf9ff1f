/*
 * Keeps a copy of the presenter's rules and serves it to the view, one row per rule. When the
 * presenter signals a change, the copy is compared with the current rules and replaced under a
 * model reset if they differ. Dragged rows travel as a sorted list of row numbers, and a drop
 * becomes a move request to the presenter while the copy stays as it was.
 */
#include "ui/rules/RuleListModel.h"

#include "ui/rules/RulesSettingsPresenter.h"

#include <QtCore/QDataStream>
#include <QtCore/QIODevice>
#include <QtCore/QMimeData>
#include <algorithm>

namespace ostrel {

RuleListModel::RuleListModel(RulesSettingsPresenter &presenter, QObject *parent)
    : QAbstractListModel(parent)
    , m_presenter(presenter)
{
    connect(&m_presenter, &RulesSettingsPresenter::changed, this, &RuleListModel::refresh);
    m_rules = m_presenter.rules();
}

void RuleListModel::refresh()
{
    const QList<MailRule> rules = m_presenter.rules();
    // A reset clears the view's selection and current row, so a signal that left the rules equal
    // must not cause one.
    if (rules == m_rules)
        return;
    beginResetModel();
    m_rules = rules;
    endResetModel();
}

int RuleListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rules.size());
}

QVariant RuleListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rules.size())
        return {};
    const MailRule &r = m_rules.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return RulesSettingsPresenter::title(r);
    case idRole:
        return r.id;
    case summaryRole:
        return r.summary();
    case enabledRole:
        return r.enabled;
    case understoodRole:
        return r.isFullyUnderstood();
    default:
        return {};
    }
}

Qt::ItemFlags RuleListModel::flags(const QModelIndex &index) const
{
    // Only the root takes drops. Rows lack the drop flag, so a drop lands between rows or in the
    // empty area, not onto a rule.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QMimeData *RuleListModel::mimeData(const QModelIndexList &indexes) const
{
    QList<int> rows;
    for (const QModelIndex &index : indexes)
        if (index.isValid() && !rows.contains(index.row()))
            rows << index.row();
    std::sort(rows.begin(), rows.end());
    QByteArray encoded;
    QDataStream stream(&encoded, QIODevice::WriteOnly);
    stream << rows;
    auto *data = new QMimeData;
    data->setData(mimeType, encoded);
    return data;
}

bool RuleListModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int, int, const QModelIndex &) const
{
    return data && data->hasFormat(mimeType) && action == Qt::MoveAction;
}

bool RuleListModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int, const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, 0, parent))
        return false;
    QList<int> rows;
    QDataStream stream(data->data(mimeType));
    stream >> rows;
    // Dropped on a row: before it; dropped below the last row: at the end.
    int destination = row;
    if (destination < 0)
        destination = parent.isValid() ? parent.row() : int(m_rules.size());
    // The row numbers date from the start of the drag; if the list has shrunk since, those past
    // its end are discarded.
    rows.removeIf([this](int r) { return r < 0 || r >= m_rules.size(); });
    if (rows.isEmpty())
        return false;
    m_presenter.move(rows, destination);
    // A true here would let the view accept the move and then ask the model to remove the dragged
    // rows.
    return false;
}

} // namespace ostrel
