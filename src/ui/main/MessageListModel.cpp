#include "ui/main/MessageListModel.h"

#include "core/MessageTransfer.h"
#include "model/MailModel.h"
#include "preferences/Preferences.h"

#include <QtCore/QMimeData>

namespace ostrel {

MessageListModel::MessageListModel(MailModel &model, QObject *parent)
    : QAbstractListModel(parent)
    , m_model(model)
{
    connect(&m_model, &MailModel::changed, this, [this](MailModel::Property property) {
        // visibleSections is stored with every derivation, after visibleMessages; the loading flag only
        // matters when it adds or removes the loading row.
        if (property == MailModel::Property::visibleSections)
            rebuild();
        else if (property == MailModel::Property::isLoadingList)
            scheduleLoadingRow();
    });
    connect(&m_model, &MailModel::messagesWillChange, this, [this] { releaseRows(); });
    connect(&m_model.preferences(), &Preferences::changed, this, [this](const QString &key) {
        if (key == Preferences::Keys::collapsedDateGroups)
            rebuild();
    });
    rebuild();
}

void MessageListModel::releaseRows()
{
    if (m_releasing)
        return;
    // The reset starts here, while the rows are still those shown, and ends with the next rebuild.
    m_keepsLoadingRow = hasLoadingRow();
    beginResetModel();
    m_releasing = true;
    m_rows.clear();
    m_rowIndex.reset();
    m_sections.clear();
    m_flat = {};
    m_messageRows = 0;
}

void MessageListModel::rebuild()
{
    // Nothing before and nothing now: the view has nothing to lay out again.
    if (!m_releasing && m_rows.empty() && m_model.visibleMessages().isEmpty() && !showsLoadingRow())
        return;
    // A loading row already shown stays; a new one waits for the next turn (see scheduleLoadingRow).
    const bool keepsLoadingRow = (m_releasing ? m_keepsLoadingRow : hasLoadingRow()) && showsLoadingRow();
    if (!std::exchange(m_releasing, false))
        beginResetModel();
    m_grouped = m_model.groupsListByDate();
    m_rows.clear();
    m_rowIndex.reset();
    m_messageRows = 0;
    if (m_grouped) {
        m_sections = m_model.visibleSections();
        m_flat = {};
        for (int s = 0; s < m_sections.size(); ++s) {
            const DateSection<MessageItem, MessageRows> &section = m_sections.at(s);
            m_rows.push_back({ Kind::header, s, -1 });
            if (m_model.isCollapsed(section.group))
                continue;
            for (int i = 0; i < section.items.size(); ++i)
                m_rows.push_back({ Kind::message, s, i });
            m_messageRows += int(section.items.size());
        }
    } else {
        m_sections.clear();
        m_flat = m_model.visibleMessages();
        m_rows.reserve(m_flat.size() + 1);
        for (int i = 0; i < m_flat.size(); ++i)
            m_rows.push_back({ Kind::message, -1, i });
        m_messageRows = int(m_flat.size());
    }
    if (keepsLoadingRow)
        m_rows.push_back({ Kind::loading, -1, -1 });
    endResetModel();
    scheduleLoadingRow();
}

void MessageListModel::scheduleLoadingRow()
{
    // A mailbox's first rows arrive while its load is still flagged, and the flag falls in the same
    // turn: the row follows the flag one turn later, so such a load neither adds the row nor has the
    // list laid out again to take it away.
    if (m_loadingRowPending || showsLoadingRow() == hasLoadingRow())
        return;
    m_loadingRowPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_loadingRowPending = false;
            updateLoadingRow();
        },
        Qt::QueuedConnection);
}

void MessageListModel::updateLoadingRow()
{
    // The loading row comes and goes at the end: the rows above it stay as they are, laid out and
    // selected, where a reset would measure them all again.
    const bool shows = showsLoadingRow();
    if (shows == hasLoadingRow())
        return;
    const int row = int(m_rows.size()) - (shows ? 0 : 1);
    if (shows) {
        beginInsertRows({}, row, row);
        m_rows.push_back({ Kind::loading, -1, -1 });
        endInsertRows();
    } else {
        beginRemoveRows({}, row, row);
        m_rows.pop_back();
        endRemoveRows();
    }
}

bool MessageListModel::showsLoadingRow() const
{
    // The empty state shows its own spinner: no loading row under no rows.
    return m_model.isLoadingList() && !m_model.visibleMessages().isEmpty();
}

bool MessageListModel::hasLoadingRow() const
{
    return !m_rows.empty() && m_rows.back().kind == Kind::loading;
}

MessageListModel::Kind MessageListModel::kind(int row) const
{
    return m_rows.at(row).kind;
}

const MessageItem *MessageListModel::item(int row) const
{
    if (row < 0 || size_t(row) >= m_rows.size())
        return nullptr;
    const Row &r = m_rows[row];
    if (r.kind != Kind::message)
        return nullptr;
    return r.section >= 0 ? &m_sections.at(r.section).items.at(r.item) : &m_flat.at(r.item);
}

DateGroup MessageListModel::group(int row) const
{
    const Row &r = m_rows.at(row);
    return r.section >= 0 ? m_sections.at(r.section).group : DateGroup(DateGroup::today);
}

bool MessageListModel::isCollapsed(int row) const
{
    return m_rows.at(row).kind == Kind::header && m_model.isCollapsed(group(row));
}

qsizetype MessageListModel::sectionCount(int row) const
{
    const Row &r = m_rows.at(row);
    return r.section >= 0 ? m_sections.at(r.section).items.size() : 0;
}

int MessageListModel::rowOf(const QString &key) const
{
    // The last row with the key, as it always was.
    int found = -1;
    m_rowIndex.forEach(
        qsizetype(m_rows.size()), [this](qsizetype row) { return item(int(row)); }, key,
        [&found](qsizetype row) { found = std::max(found, int(row)); });
    return found;
}

int MessageListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_rows.size())
        return {};
    const int row = index.row();
    switch (role) {
    case KindRole:
        return int(kind(row));
    case KeyRole:
        if (const MessageItem *message = item(row))
            return message->id();
        return {};
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (const MessageItem *message = item(row))
            return message->email.displaySubject();
        return kind(row) == Kind::header ? QVariant(group(row).title()) : QVariant();
    case GroupRole:
        return kind(row) == Kind::header ? QVariant(group(row).rawValue()) : QVariant();
    case CollapsedRole:
        return isCollapsed(row);
    case CountRole:
        return qint64(sectionCount(row));
    default:
        return {};
    }
}

Qt::ItemFlags MessageListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (kind(index.row()) == Kind::message)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    return Qt::ItemIsEnabled;
}

QStringList MessageListModel::mimeTypes() const
{
    return { MessageTransfer::typeIdentifier() };
}

Qt::DropActions MessageListModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

QMimeData *MessageListModel::mimeData(const QModelIndexList &indexes) const
{
    // The dragged row's selection decides: the whole selection in list order when the row is selected,
    // else the row alone. The view drags the selection, so the first index is the row under the mouse
    // only when it is the single one.
    for (const QModelIndex &index : indexes) {
        const MessageItem *message = item(index.row());
        if (!message)
            continue;
        MessageTransfer transfer;
        transfer.accountId = message->accountId;
        transfer.messageIds = m_model.selectedMessageIds().contains(message->id()) ? m_model.selectionIds()
                                                                                   : QStringList { message->id() };
        return transfer.mimeData();
    }
    return nullptr;
}

} // namespace ostrel
