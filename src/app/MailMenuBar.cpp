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
    // A toggle chosen from a menu changes a setting while its menu is still closing: the update waits
    // for the next turn of the event loop.
    connect(&preferences, &Preferences::changed, this,
        [this] { QMetaObject::invokeMethod(this, &MailMenuBar::rebuild, Qt::QueuedConnection); });
    connect(&model, &MailModel::changed, this, [this](MailModel::Property property) {
        if (property == MailModel::Property::openedMessage)
            rebuild();
    });
    rebuild();
}

bool MailMenuBar::hasShape(const QList<CommandMenu> &menus) const
{
    if (size_t(menus.size()) != m_actions.size())
        return false;
    for (qsizetype m = 0; m < menus.size(); ++m) {
        const QList<MenuCommand> &items = menus.at(m).items;
        if (size_t(items.size()) != m_actions.at(m).size())
            return false;
        for (qsizetype i = 0; i < items.size(); ++i)
            if (items.at(i).separator != m_actions.at(m).at(i)->isSeparator())
                return false;
    }
    return true;
}

void MailMenuBar::build(const QList<CommandMenu> &menus)
{
    // The menus made before go too (later: this may run inside one of their signals).
    m_bar->clear();
    for (QMenu *menu : std::as_const(m_menus))
        menu->deleteLater();
    m_menus.clear();
    m_actions.assign(size_t(menus.size()), {});
    m_runs.assign(size_t(menus.size()), {});
    for (qsizetype m = 0; m < menus.size(); ++m) {
        QMenu *shown = m_bar->addMenu(menus.at(m).title);
        m_menus.append(shown);
        for (qsizetype i = 0; i < menus.at(m).items.size(); ++i) {
            QAction *action = nullptr;
            if (menus.at(m).items.at(i).separator) {
                action = shown->addSeparator();
            } else {
                action = shown->addAction(QString());
                connect(action, &QAction::triggered, this, [this, m, i] {
                    // Copied: the command may bring the menus up to date while it runs.
                    const std::function<void()> run = m_runs.at(size_t(m)).at(size_t(i));
                    if (run)
                        run();
                });
            }
            m_actions[size_t(m)].push_back(action);
            m_runs[size_t(m)].emplace_back();
        }
    }
}

void MailMenuBar::rebuild()
{
    const QList<CommandMenu> menus = m_commands.menus();
    if (!hasShape(menus))
        build(menus);
    for (qsizetype m = 0; m < menus.size(); ++m) {
        m_menus.at(m)->setTitle(menus.at(m).title);
        for (qsizetype i = 0; i < menus.at(m).items.size(); ++i) {
            const MenuCommand &command = menus.at(m).items.at(i);
            if (command.separator)
                continue;
            QAction *action = m_actions[size_t(m)][size_t(i)];
            action->setText(command.title);
            action->setShortcut(command.shortcut);
            action->setEnabled(command.enabled);
            action->setCheckable(command.checked.has_value());
            if (command.checked)
                action->setChecked(*command.checked);
            m_runs[size_t(m)][size_t(i)] = command.action;
        }
    }
}

} // namespace ostrel
