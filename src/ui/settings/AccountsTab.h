#pragma once
// The Accounts tab: every account with its status, an Edit button and a remove button on each row,
// a context menu with Synchronize, and "Add Mailbox" at the bottom. The sheets and the removal
// question belong to the settings frame, which the presenter drives.

#include <QtCore/QAbstractListModel>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QWidget>
#include <memory>

class QListView;

namespace ostrel {

class MailAccount;
class MailModel;
class SettingsPresenter;

class AccountListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { labelRole = Qt::UserRole + 1, usernameRole, statusRole, idRole };
    explicit AccountListModel(MailModel &model, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    std::shared_ptr<MailAccount> account(int row) const;

private:
    void reload();

    MailModel &m_model;
    QList<std::shared_ptr<MailAccount>> m_accounts;
};

class AccountRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;
    // Where a row's two buttons sit.
    static QRect removeRect(const QRect &row);
    static QRect editRect(const QRect &row, const QFontMetrics &metrics);

signals:
    void editClicked(int row);
    void removeClicked(int row);
};

class AccountsTab : public QWidget {
    Q_OBJECT
public:
    AccountsTab(SettingsPresenter &presenter, QWidget *parent = nullptr);
    QListView *list() const { return m_list; }

private:
    void showMenu(const QPoint &at);

    SettingsPresenter &m_presenter;
    AccountListModel *m_model;
    QListView *m_list;
};

} // namespace ostrel
