#pragma once
// The main window's middle column: the category bar above the message list, or the empty state when no
// row is visible. Keeps the model's message selection in step with the list, asks for the next page
// when the last rows come on screen, folds date sections and turns a double click into opening. A new
// list (another mailbox, filter, category or search) is shown from its top; rows that arrive above a
// list shown from its top stay in view.

#include "ui/main/MessageListPresenter.h"

#include <QtWidgets/QWidget>
#include <memory>
#include <optional>

class QLabel;
class QListView;
class QPushButton;

namespace ostrel {

class CategoryBar;
class MailModel;
class MessageListModel;
class MessageListPresenter;
class MessageRowDelegate;
class Preferences;
class RowLogos;
struct MainWindowActions;

class MessageListView : public QWidget {
    Q_OBJECT
public:
    MessageListView(
        MailModel &model, Preferences &preferences, const MainWindowActions &actions, QWidget *parent = nullptr);
    ~MessageListView() override;

    QListView *list() const { return m_list; }
    MessageListModel *listModel() const { return m_listModel; }
    MessageListPresenter &presenter() const { return *m_presenter; }
    CategoryBar *categoryBar() const { return m_categoryBar; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A right click on a message row, with its key, for the message menu.
    void contextMenuRequested(const QString &messageKey, const QPoint &globalPosition);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void modelChanged(int property);
    void updateStyle();
    void updateEmptyState();
    void restoreSelection();
    void selectionChanged();
    void checkPaging();
    void rememberTop();
    void restoreTop();
    void layOutRows();
    void showLogo(const QString &domain);
    void placeChildren();
    void showCategoryBar();
    void announceSizes();
    QSize columnSize(QSize listSize) const;

    MailModel &m_model;
    Preferences &m_preferences;
    std::unique_ptr<MessageListPresenter> m_presenter;
    MessageListModel *m_listModel = nullptr;
    RowLogos *m_logos = nullptr;
    MessageRowDelegate *m_delegate = nullptr;
    CategoryBar *m_categoryBar = nullptr;
    QListView *m_list = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyIcon = nullptr;
    QLabel *m_emptyText = nullptr;
    QPushButton *m_clearFilter = nullptr;
    QWidget *m_spinner = nullptr;
    std::optional<EmptyState> m_shownEmptyState;
    bool m_syncing = false;
    bool m_refreshPending = false;
    bool m_stylePending = false;
    QString m_topKey;
    // The current row's message before the rows were made anew.
    QString m_currentKey;
    bool m_atTop = true;
    bool m_newList = false;
    int m_lastPagedRow = -1;
    QSize m_announcedMinimum;
    QSize m_announcedHint;
};

} // namespace ostrel
