/*
 * Shows one row per mailbox and lets the user pick a sound for it from a menu. The model keeps
 * only a row count and asks the presenter for the rows each time the view wants data, while the
 * delegate paints a label and a picture of a combo box instead of holding real editors. A click
 * goes through choose(), whose menu actions write to the presenter. The presenter's changed signal
 * leads back to refresh(), which resets the model before it measures the list.
 */
#include "ui/settings/MailboxSoundList.h"

#include "ui/settings/GeneralSettingsPresenter.h"
#include "ui/settings/SettingsForm.h"

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

namespace {

// Used both for a row without its own sound and for the menu entry that clears one, so the two
// always read alike.
const QString sameAsAbove = QStringLiteral("Same as above");

} // namespace

MailboxSoundModel::MailboxSoundModel(GeneralSettingsPresenter &presenter, QObject *parent)
    : QAbstractListModel(parent)
    , m_presenter(presenter)
{
    reload();
}

int MailboxSoundModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : m_rows;
}

QVariant MailboxSoundModel::data(const QModelIndex &index, int role) const
{
    // Fetched anew, so the list may be shorter than m_rows until the next reload(). With m_rows at
    // 3 and two rows left, row 2 gets an empty value instead of a read past the end.
    const auto rows = m_presenter.mailboxSoundRows();
    if (!index.isValid() || index.row() >= rows.size())
        return {};
    const auto &row = rows.at(index.row());
    if (role == labelRole || role == Qt::DisplayRole)
        return row.label;
    if (role == soundRole)
        return row.sound ? row.sound->label() : sameAsAbove;
    return {};
}

void MailboxSoundModel::reload()
{
    // The count changes between the two reset calls, so that the view drops its old indexes and
    // asks for all rows again.
    beginResetModel();
    m_rows = int(m_presenter.mailboxSoundRows().size());
    endResetModel();
}

// Shared by paint() and the click handler, so the menu opens where the box was drawn. A row at 0,0
// of 400 by 32 has right() 399 and gives a box at x 205, y 3, of 190 by 26.
QRect MailboxSoundDelegate::pickerRect(const QRect &row)
{
    return QRect(row.right() - pickerWidth - 4, row.top() + 3, pickerWidth, row.height() - 6);
}

QSize MailboxSoundDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The 16 extra pixels leave room for the box, which pickerRect() makes 6 lower than the row: a
    // font height of 16 gives a row of 32 and a box of 26.
    return QSize(option.rect.width(), option.fontMetrics.height() + 16);
}

void MailboxSoundDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    const QRect picker = pickerRect(option.rect);
    // Starts 4 pixels in and ends 10 before the box: with the box at x 205 in a row from 0, the
    // text is 191 wide and longer labels are elided.
    const QRect text(
        option.rect.left() + 4, option.rect.top(), picker.left() - option.rect.left() - 14, option.rect.height());
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
        option.fontMetrics.elidedText(
            index.data(MailboxSoundModel::labelRole).toString(), Qt::ElideRight, text.width()));
    QStyleOptionComboBox box;
    box.rect = picker;
    box.palette = option.palette;
    box.state = QStyle::State_Enabled;
    box.currentText = index.data(MailboxSoundModel::soundRole).toString();
    box.fontMetrics = option.fontMetrics;
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    // The style draws a combo box in two parts: this call the frame and arrow, the next one the
    // current text.
    style->drawComplexControl(QStyle::CC_ComboBox, &box, painter, option.widget);
    style->drawControl(QStyle::CE_ComboBoxLabel, &box, painter, option.widget);
    painter->restore();
}

MailboxSoundList::MailboxSoundList(GeneralSettingsPresenter &presenter, QWidget *parent)
    : QWidget(parent)
    , m_presenter(presenter)
    , m_model(new MailboxSoundModel(presenter, this))
    , m_list(new QListView(this))
    , m_empty(SettingsForm::caption(QStringLiteral("No accounts yet."), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_empty);
    layout->addWidget(m_list);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new MailboxSoundDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    // A click anywhere in the row opens the menu below the box. visualRect() is in viewport
    // coordinates, hence the mapping through the viewport and not the list.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        const QRect picker = MailboxSoundDelegate::pickerRect(m_list->visualRect(index));
        choose(index.row(), m_list->viewport()->mapToGlobal(picker.bottomLeft()));
    });
    connect(&m_presenter, &GeneralSettingsPresenter::changed, this, &MailboxSoundList::refresh);
    refresh();
}

void MailboxSoundList::refresh()
{
    m_model->reload();
    // Both stay hidden when there are accounts but none has a row yet.
    m_empty->setVisible(!m_presenter.hasAccounts());
    m_list->setVisible(m_model->rowCount() > 0);
    // The list shows every row: the form around it scrolls.
    const int rowHeight = m_list->sizeHintForRow(0) > 0 ? m_list->sizeHintForRow(0) : 0;
    // An empty list has no size hint (-1), which counts as 0 above. Three rows of 32 give 98
    // pixels.
    m_list->setFixedHeight(rowHeight * m_model->rowCount() + 2);
}

void MailboxSoundList::choose(int row, const QPoint &at)
{
    const auto rows = m_presenter.mailboxSoundRows();
    if (row < 0 || row >= rows.size())
        return;
    // Copied into the actions in place of the row number: popup() returns at once, and the rows
    // may have changed by the time an action is triggered.
    const MailboxRef inbox = rows.at(row).inbox;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(sameAsAbove, this, [this, inbox] { m_presenter.setMailboxSound(inbox, std::nullopt); });
    menu->addSeparator();
    for (NotificationSound sound : GeneralSettingsPresenter::mailboxSoundChoices())
        menu->addAction(sound.label(), this, [this, inbox, sound] { m_presenter.setMailboxSound(inbox, sound); });
    menu->popup(at);
}

} // namespace ostrel
