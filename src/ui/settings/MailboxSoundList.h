#pragma once
// "A sound per mailbox": one row per account whose Inbox is known, its label and its own sound; a
// click on the sound offers "Same as above" and every sound but a custom file.

#include <QtCore/QAbstractListModel>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QWidget>

class QLabel;
class QListView;

namespace ostrel {

class GeneralSettingsPresenter;

class MailboxSoundModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { labelRole = Qt::UserRole + 1, soundRole };
    explicit MailboxSoundModel(GeneralSettingsPresenter &presenter, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    void reload();

private:
    GeneralSettingsPresenter &m_presenter;
    int m_rows = 0;
};

class MailboxSoundDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int pickerWidth = 190;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    static QRect pickerRect(const QRect &row);
};

class MailboxSoundList : public QWidget {
    Q_OBJECT
public:
    explicit MailboxSoundList(GeneralSettingsPresenter &presenter, QWidget *parent = nullptr);
    // The menu of the sound for one row.
    void choose(int row, const QPoint &at);

private:
    void refresh();

    GeneralSettingsPresenter &m_presenter;
    MailboxSoundModel *m_model;
    QListView *m_list;
    QLabel *m_empty;
};

} // namespace ostrel
