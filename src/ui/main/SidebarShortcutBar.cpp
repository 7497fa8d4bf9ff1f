/*
 * Lays out one flat tool button for each entry of SidebarShortcuts::buttons and hands clicks to
 * SidebarShortcuts::activate with the bar's own copy of the actions. The constructor makes the
 * buttons once; refresh then writes their help texts, and does so again when the source of
 * contacts or calendars changes.
 */
#include "ui/main/SidebarShortcutBar.h"

#include "preferences/Preferences.h"
#include "ui/main/FlagImages.h"
#include "ui/main/SidebarShortcuts.h"
#include "ui/main/SystemColors.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QToolButton>

namespace ostrel {

SidebarShortcutBar::SidebarShortcutBar(Preferences &preferences, const MainWindowActions &actions, QWidget *parent)
    : QWidget(parent)
    , m_preferences(preferences)
    , m_actions(actions)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(0);
    for (const SidebarShortcuts::Button &button : SidebarShortcuts::buttons(preferences)) {
        auto *tool = new QToolButton(this);
        tool->setAutoRaise(true);
        tool->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        tool->setFixedHeight(26);
        tool->setIconSize(QSize(18, 18));
        tool->setIcon(QIcon(FlagImages::tinted(button.symbol, SystemColors::secondary(palette()), 18, 2.0)));
        // Taken out as a value for the lambda to keep: `button` refers into a list that is gone
        // once the loop ends.
        const SidebarShortcuts::Shortcut shortcut = button.shortcut;
        // The window opened comes to the front; the main window is not activated again over it.
        connect(
            tool, &QToolButton::clicked, this, [this, shortcut] { SidebarShortcuts::activate(shortcut, m_actions); });
        layout->addWidget(tool);
        m_buttons << tool;
    }
    connect(&m_preferences, &Preferences::changed, this, [this](const QString &key) {
        if (key == Preferences::Keys::contactsSource || key == Preferences::Keys::calendarsSource)
            refresh();
    });
    refresh();
}

void SidebarShortcutBar::refresh()
{
    const QList<SidebarShortcuts::Button> buttons = SidebarShortcuts::buttons(m_preferences);
    // Matches by position, so the list must keep the length and order it had when the constructor
    // filled m_buttons.
    for (int i = 0; i < buttons.size(); ++i) {
        m_buttons.at(i)->setToolTip(buttons.at(i).help);
        m_buttons.at(i)->setAccessibleName(buttons.at(i).help);
    }
}

void SidebarShortcutBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(SystemColors::separator(palette()));
    // Drawn after the fill, which would otherwise cover the line.
    painter.drawLine(0, 0, width(), 0);
}

} // namespace ostrel
