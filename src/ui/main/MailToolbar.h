#pragma once
// The main window's toolbar: shows MailToolbarPresenter's items and follows them whenever the
// selection, the list, the accounts or their mailboxes change. The same items in the same places are
// updated where they stand; the buttons are built anew only when items come, go or change places.

#include "ui/main/MailToolbarPresenter.h"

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

    // Shows the model's items now.
    void refresh();

protected:
    void changeEvent(QEvent *event) override;

private:
    // One item as shown: its button's action and what the item last said.
    struct Shown {
        ToolbarItem item;
        QAction *action = nullptr; // none for a flexible space
        QPointer<QMenu> menu;
        bool menuStale = false;
    };
    void queueRefresh();
    bool sameShape(const QList<ToolbarItem> &items) const;
    void rebuild(const QList<ToolbarItem> &items);
    void showItem(Shown &shown, const ToolbarItem &item, bool fresh);

    MailModel &m_model;
    QList<Shown> m_shown;
    bool m_refreshQueued = false;
};

} // namespace ostrel
