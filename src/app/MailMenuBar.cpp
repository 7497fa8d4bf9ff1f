#include "app/MailMenuBar.h"

#include "model/MailModel.h"
#include "preferences/Preferences.h"

#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

namespace ostrel {

MailMenuBar::MailMenuBar(QMenuBar *bar, MailModel &model, Preferences &preferences, MailCommandActions actions)
    : QObject(bar)
    , m_bar(bar)
    , m_commands(model, preferences, std::move(actions))
{
    connect(&preferences, &Preferences::changed, this,
        [this] { QMetaObject::invokeMethod(this, &MailMenuBar::rebuild, Qt::QueuedConnection); });
    connect(&model, &MailModel::changed, this, [this](MailModel::Property property) {
        if (property == MailModel::Property::openedMessage)
            rebuild();
    });
    rebuild();
}

void MailMenuBar::rebuild()
{
    // A menu being shown is replaced only after it closes: the queued rebuild above waits for that.
    m_bar->clear();
    for (const CommandMenu &menu : m_commands.menus()) {
        QMenu *shown = m_bar->addMenu(menu.title);
        for (const MenuCommand &command : menu.items) {
            if (command.separator) {
                shown->addSeparator();
                continue;
            }
            QAction *action = shown->addAction(command.title);
            action->setShortcut(command.shortcut);
            action->setEnabled(command.enabled);
            if (command.checked) {
                action->setCheckable(true);
                action->setChecked(*command.checked);
            }
            if (command.action)
                connect(action, &QAction::triggered, this, [run = command.action] { run(); });
        }
    }
}

} // namespace ostrel
