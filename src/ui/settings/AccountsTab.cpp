/*
 * Shows the mail accounts as rows that are painted and hit-tested by hand, and passes what the
 * user asks for on to the presenter. The list model holds its own list of accounts and turns their
 * signals into row updates; the delegate draws a row from the model's roles. Clicks travel the
 * other way: the delegate finds the button under the pointer and emits a row number, which the tab
 * turns back into an account. Painting and hit-testing share the same rectangle functions, so a
 * button reacts exactly where it is drawn.
 */
#include "ui/settings/AccountsTab.h"

#include "app/SymbolIcons.h"
#include "model/MailModel.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/SettingsPresenter.h"

#include <QtGui/QHelpEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

// Loads the list at once and again whenever the mail model reports its accounts property. The mail
// model is kept by reference, so it must stay alive while this object is in use.
AccountListModel::AccountListModel(MailModel &model, QObject *parent)
    : QAbstractListModel(parent)
    , m_model(model)
{
    connect(&m_model, &MailModel::changed, this, [this](MailModel::Property property) {
        if (property == MailModel::Property::accounts)
            reload();
    });
    reload();
}

// Swaps in the current accounts inside a model reset, which makes views drop the indexes they held
// for the old rows. The signal connections move along with the list.
void AccountListModel::reload()
{
    beginResetModel();
    // An account that stays in the list would otherwise gain one more connection per reload and
    // report a single change several times. This has to happen before m_accounts is replaced,
    // while the old accounts are still at hand.
    for (const auto &account : std::as_const(m_accounts))
        disconnect(account.get(), nullptr, this, nullptr);
    m_accounts = m_model.accounts();
    for (const auto &account : std::as_const(m_accounts)) {
        MailAccount *raw = account.get();
        // The lambda takes the raw pointer because a shared one would sit in the account's own
        // connection and keep the account alive. The entry in m_accounts keeps the pointer valid
        // while the account is listed.
        connect(raw, &MailAccount::changed, this, [this, raw](MailAccount::Property property) {
            if (property != MailAccount::Property::credentials && property != MailAccount::Property::status)
                return;
            // Finds the row by address when the signal arrives. Since dataChanged names no roles,
            // views treat all of the row's data as changed and redraw it whole.
            for (int row = 0; row < m_accounts.size(); ++row)
                if (m_accounts.at(row).get() == raw)
                    emit dataChanged(index(row), index(row));
        });
    }
    endResetModel();
}

// The list is flat: the root has one row per account, and a valid parent is itself an account,
// which has no children.
int AccountListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_accounts.size());
}

// Gives null for a row outside the list, so callers may pass the -1 of an invalid index. With
// three accounts, rows 0 to 2 give an account, while -1 and 3 give null.
std::shared_ptr<MailAccount> AccountListModel::account(int row) const
{
    return row >= 0 && row < m_accounts.size() ? m_accounts.at(row) : nullptr;
}

QVariant AccountListModel::data(const QModelIndex &index, int role) const
{
    // The explicit this-> is needed because the local variable declared here hides the method of
    // the same name.
    const auto account = this->account(index.row());
    if (!index.isValid() || !account)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case labelRole:
        return account->label();
    case usernameRole:
        return account->credentials().username;
    case statusRole:
        return account->status().label();
    case idRole:
        return account->id();
    default:
        return {};
    }
}

// A 20 by 20 square near the right end, centred on the row's height. For a row covering x 0 to
// 399, right() is 399, so the square covers 371 to 390 and leaves 9 pixels free.
QRect AccountRowDelegate::removeRect(const QRect &row)
{
    return QRect(row.right() - 28, row.center().y() - 10, 20, 20);
}

// Measured leftward from the remove square, so moving that one moves this one too. If "Edit" is 26
// pixels wide, the button is 50 wide; with the remove square at 371 it starts at 311, leaving a 10
// pixel gap.
QRect AccountRowDelegate::editRect(const QRect &row, const QFontMetrics &metrics)
{
    const int width = metrics.horizontalAdvance(QStringLiteral("Edit")) + 24;
    const QRect remove = removeRect(row);
    return QRect(remove.left() - 10 - width, row.center().y() - 12, width, 24);
}

// Two lines of text plus 14 pixels, but at least 44. A font height of 16 gives 46; a height of 14
// would give 42 and is raised to 44.
QSize AccountRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), qMax(44, option.fontMetrics.height() * 2 + 14));
}

// Lays the row out from both ends: the icon is fixed on the left, the buttons and status on the
// right, and the names get the width in between.
void AccountRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    const QRect row = option.rect;
    if (option.state & QStyle::State_Selected)
        painter->fillRect(row, option.palette.color(QPalette::AlternateBase));
    // Icon.
    const QRect icon(row.left() + 12, row.center().y() - 11, 22, 22);
    painter->drawPixmap(icon,
        SettingsForm::symbol(QStringLiteral("at.circle.fill"), icon.size(), option.palette.color(QPalette::Highlight),
            painter->device()->devicePixelRatioF()));
    // Status, Edit and remove from the trailing edge.
    const QRect remove = removeRect(row);
    const QRect edit = editRect(row, option.fontMetrics);
    const QFont small = SettingsForm::smallFont(option.font);
    const QFontMetrics smallMetrics(small);
    const QString status = index.data(AccountListModel::statusRole).toString();
    // A long status may take at most a third of the row and is then elided, so it cannot crowd out
    // the names. In a 400 pixel row the limit is 133.
    const int statusWidth = qMin(smallMetrics.horizontalAdvance(status) + 4, row.width() / 3);
    const QRect statusRect(edit.left() - 10 - statusWidth, row.top(), statusWidth, row.height());
    // Names.
    const int namesLeft = icon.right() + 10;
    const QRect names(namesLeft, row.top(), statusRect.left() - 10 - namesLeft, row.height());
    QFont title = option.font;
    title.setWeight(QFont::Medium);
    const QFontMetrics titleMetrics(title);
    // Height of both name lines with the 2 pixel gap, used to centre them as one block.
    const int block = titleMetrics.height() + 2 + smallMetrics.height();
    const int top = row.center().y() - block / 2;
    painter->setFont(title);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(QRect(names.left(), top, names.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        titleMetrics.elidedText(index.data(AccountListModel::labelRole).toString(), Qt::ElideRight, names.width()));
    painter->setFont(small);
    painter->setPen(option.palette.color(QPalette::PlaceholderText));
    painter->drawText(QRect(names.left(), top + titleMetrics.height() + 2, names.width(), smallMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        smallMetrics.elidedText(index.data(AccountListModel::usernameRole).toString(), Qt::ElideRight, names.width()));
    // Still uses the small font and placeholder colour set for the username above.
    painter->drawText(statusRect, Qt::AlignRight | Qt::AlignVCenter,
        smallMetrics.elidedText(status, Qt::ElideRight, statusRect.width()));
    // The Edit button and the remove symbol.
    QStyleOptionButton button;
    button.rect = edit;
    button.text = QStringLiteral("Edit");
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    button.palette = option.palette;
    button.fontMetrics = option.fontMetrics;
    style->drawControl(QStyle::CE_PushButton, &button, painter, option.widget);
    painter->drawPixmap(remove,
        SettingsForm::symbol(QStringLiteral("minus.circle"), remove.size(),
            option.palette.color(QPalette::PlaceholderText), painter->device()->devicePixelRatioF()));
    painter->restore();
}

// Acts on release of the left button. Returning true marks the event as handled and skips the base
// class; releases elsewhere in the row take the usual path.
bool AccountRowDelegate::editorEvent(
    QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            if (editRect(option.rect, option.fontMetrics).contains(mouse->position().toPoint())) {
                emit editClicked(index.row());
                return true;
            }
            if (removeRect(option.rect).contains(mouse->position().toPoint())) {
                emit removeClicked(index.row());
                return true;
            }
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool AccountRowDelegate::helpEvent(
    QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (removeRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), QStringLiteral("Remove this account"), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

AccountsTab::AccountsTab(SettingsPresenter &presenter, QWidget *parent)
    : QWidget(parent)
    , m_presenter(presenter)
    , m_model(new AccountListModel(presenter.model(), this))
    , m_list(new QListView(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_list->setModel(m_model);
    // setItemDelegate does not take ownership, so the list is made the parent to have the delegate
    // deleted with it.
    auto *delegate = new AccountRowDelegate(m_list);
    m_list->setItemDelegate(delegate);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setMouseTracking(true);
    layout->addWidget(m_list, 1);
    auto *divider = SettingsForm::divider(this);
    layout->addWidget(divider);
    auto *bar = new QWidget(this);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(14, 10, 14, 10);
    barLayout->setSpacing(8);
    auto *add = new QPushButton(SymbolIcons::icon(QStringLiteral("plus")), QStringLiteral("Add Mailbox"), bar);
    barLayout->addWidget(add);
    barLayout->addStretch(1);
    auto *note = SettingsForm::caption(SettingsPresenter::accountsNote, bar);
    note->setWordWrap(false);
    barLayout->addWidget(note);
    layout->addWidget(bar);

    connect(add, &QPushButton::clicked, this, [this] { m_presenter.addAccount(); });
    connect(delegate, &AccountRowDelegate::editClicked, this, [this](int row) {
        if (const auto account = m_model->account(row))
            m_presenter.edit(account->id());
    });
    connect(delegate, &AccountRowDelegate::removeClicked, this,
        [this](int row) { m_presenter.requestRemoval(m_model->account(row)); });
    connect(m_list, &QListView::customContextMenuRequested, this, &AccountsTab::showMenu);
}

void AccountsTab::showMenu(const QPoint &at)
{
    // A click below the last row yields an invalid index with row -1, hence a null account and no
    // menu.
    const auto account = m_model->account(m_list->indexAt(at).row());
    if (!account)
        return;
    // popup() returns at once, so the menu must outlive this call and deletes itself on closing.
    // Its actions hold the shared account, not the row, and so still mean the same account if the
    // list reloads meanwhile.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Edit…"), this, [this, account] { m_presenter.edit(account->id()); });
    menu->addAction(QStringLiteral("Synchronize"), this, [this, account] { m_presenter.synchronize(account); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Remove Account"), this, [this, account] { m_presenter.requestRemoval(account); });
    menu->popup(m_list->viewport()->mapToGlobal(at));
}

} // namespace ostrel
