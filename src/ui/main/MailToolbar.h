#pragma once
// The main window's toolbar: shows MailToolbarPresenter's items and rebuilds them whenever the
// selection, the list, the accounts or their mailboxes change.

#include "app/MenuEntry.h"

#include <QtCore/QPointer>
#include <QtWidgets/QToolBar>

class QMenu;

namespace ostrel {

class MailModel;

class MailToolbar : public QToolBar {
    Q_OBJECT
public:
    explicit MailToolbar(MailModel &model, QWidget *parent = nullptr);

    // Rebuilds every item from the model now.
    void refresh();

protected:
    // The symbols are drawn in the palette's colours: a new palette draws them anew.
    void changeEvent(QEvent *event) override;

private:
    void watchAccounts();
    void redrawSymbols();

    MailModel &m_model;
    QList<QMetaObject::Connection> m_accountWatches;
    // Each item's menu with the entries it shows, to draw them anew for a new palette.
    QList<std::pair<QPointer<QMenu>, QList<MenuEntry>>> m_menus;
    bool m_refreshQueued = false;
};

} // namespace ostrel
