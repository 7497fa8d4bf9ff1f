#pragma once
// Three icon buttons under the sidebar list: contacts, calendar, settings.

#include "ui/main/MainWindowActions.h"

#include <QtWidgets/QWidget>

class QToolButton;

namespace ostrel {

class Preferences;

class SidebarShortcutBar : public QWidget {
    Q_OBJECT
public:
    SidebarShortcutBar(Preferences &preferences, const MainWindowActions &actions, QWidget *parent = nullptr);
    QList<QToolButton *> buttons() const { return m_buttons; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    Preferences &m_preferences;
    MainWindowActions m_actions;
    QList<QToolButton *> m_buttons;
};

} // namespace ostrel
