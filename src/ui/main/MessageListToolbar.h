#pragma once
// The message list's part of the window toolbar: the quick-filter menu and the view-options menu.

#include <QtWidgets/QWidget>

class QAction;
class QIcon;
class QMenu;
class QToolButton;

namespace ostrel {

class MailModel;
class MessageListPresenter;
class Preferences;

class MessageListToolbar : public QWidget {
    Q_OBJECT
public:
    MessageListToolbar(
        MailModel &model, Preferences &preferences, MessageListPresenter &presenter, QWidget *parent = nullptr);
    QToolButton *filterButton() const { return m_filter; }
    QToolButton *optionsButton() const { return m_options; }

signals:
    void aboutCategoriesRequested();

protected:
    // The symbols are drawn in the palette's text colour: a new palette draws them anew.
    void changeEvent(QEvent *event) override;

private:
    QIcon symbol(const QString &name) const;
    void showFilters();
    void rebuildFilterMenu();
    void rebuildOptionsMenu();
    MailModel &m_model;
    Preferences &m_preferences;
    MessageListPresenter &m_presenter;
    QToolButton *m_filter = nullptr;
    QToolButton *m_options = nullptr;
    QMenu *m_filterMenu = nullptr;
    QAction *m_allMessages = nullptr;
    QMenu *m_optionsMenu = nullptr;
};

} // namespace ostrel
