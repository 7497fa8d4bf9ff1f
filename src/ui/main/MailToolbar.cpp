#include "ui/main/MailToolbar.h"

#include "app/MenuBuilder.h"
#include "model/AccountWatch.h"
#include "model/MailModel.h"
#include "ui/main/FlagImages.h"
#include "ui/main/MailToolbarPresenter.h"
#include "ui/main/SystemColors.h"

#include <QtCore/QTimer>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

namespace ostrel {

namespace {

constexpr qreal symbolPointSize = 15;

// A symbol without a colour of its own is drawn in the toolbar's text colour, and greyed as its
// disabled text when the button cannot be used.
QIcon imageOf(const QString &symbol, const QString &symbolColor, const QPalette &palette)
{
    if (symbolColor.isEmpty())
        return FlagImages::toolbarImage(symbol, palette.color(QPalette::Active, QPalette::WindowText), symbolPointSize,
            palette.color(QPalette::Disabled, QPalette::WindowText));
    return FlagImages::toolbarImage(symbol, SystemColors::named(symbolColor, palette), symbolPointSize);
}

} // namespace

MailToolbar::MailToolbar(MailModel &model, QWidget *parent)
    : QToolBar(QStringLiteral("Mail"), parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("mailToolbar"));
    setMovable(false);
    setFloatable(false);
    connect(&model, &MailModel::changed, this, [this](MailModel::Property property) {
        switch (property) {
        case MailModel::Property::selectedMessageIds:
        case MailModel::Property::openedMessage:
            queueRefresh();
            break;
        case MailModel::Property::visibleMessages:
        case MailModel::Property::messages:
            // The items follow the messages only through the selected ones (their flags, their
            // account's mailboxes): a list that changes under no selection leaves them as they are.
            if (!m_model.selectedMessageIds().isEmpty())
                queueRefresh();
            break;
        default:
            break;
        }
    });
    // Some items depend on the selected messages' account's mailboxes (and on the accounts there are).
    new AccountWatch(model, {MailAccount::Property::mailboxes}, [this] { queueRefresh(); }, this);
    refresh();
}

void MailToolbar::queueRefresh()
{
    // Several changes of one step show the toolbar once.
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] { refresh(); });
}

void MailToolbar::refresh()
{
    m_refreshQueued = false;
    const QList<ToolbarItem> items = MailToolbarPresenter(m_model).items();
    if (!sameShape(items)) {
        rebuild(items);
        return;
    }
    // Building the buttons again would lay out the toolbar and the window around it on every change
    // of the selection; the same items only take their new state.
    for (int i = 0; i < items.size(); ++i)
        showItem(m_shown[i], items.at(i), false);
}

void MailToolbar::changeEvent(QEvent *event)
{
    QToolBar::changeEvent(event);
    // The images are drawn in the palette's colours; menus draw theirs when they next open.
    if (event->type() == QEvent::PaletteChange)
        for (Shown &shown : m_shown) {
            if (shown.action)
                shown.action->setIcon(imageOf(shown.item.symbol, shown.item.symbolColor, palette()));
            shown.menuStale = true;
        }
}

bool MailToolbar::sameShape(const QList<ToolbarItem> &items) const
{
    if (items.size() != m_shown.size())
        return false;
    for (int i = 0; i < items.size(); ++i) {
        const ToolbarItem &was = m_shown.at(i).item;
        const ToolbarItem &now = items.at(i);
        // A menu's button takes its popup mode from whether it has a click of its own.
        if (was.kind != now.kind || was.title != now.title || was.group != now.group
            || bool(was.action) != bool(now.action))
            return false;
    }
    return true;
}

void MailToolbar::rebuild(const QList<ToolbarItem> &items)
{
    // The old items may be the sender of the change that brought us here: they go once it returns.
    const QList<QAction *> old = actions();
    clear();
    for (QAction *action : old)
        action->deleteLater();
    for (const Shown &shown : std::as_const(m_shown))
        if (shown.menu)
            shown.menu->deleteLater();
    m_shown.clear();
    m_shown.reserve(items.size());
    int group = -1;
    for (const ToolbarItem &item : items) {
        m_shown.append(Shown());
        const int index = int(m_shown.size()) - 1;
        if (item.kind == ToolbarItem::Kind::flexibleSpace) {
            auto *space = new QWidget(this);
            space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            addWidget(space);
            m_shown.last().item = item;
            group = -1;
            continue;
        }
        // A little room between groups; the buttons of one group stand together.
        if (group != -1 && item.group != group)
            addSeparator();
        group = item.group;

        auto *action = new QAction(this);
        action->setObjectName(item.title);
        // The click runs what the item says now, not what it said when the button was built.
        connect(action, &QAction::triggered, action, [this, index] {
            if (index < m_shown.size() && m_shown.at(index).item.action)
                m_shown.at(index).item.action();
        });
        m_shown.last().action = action;
        if (item.kind == ToolbarItem::Kind::menu) {
            auto *menu = new QMenu(this);
            // Filled when it opens, from the item as it stands then.
            connect(menu, &QMenu::aboutToShow, this, [this, index] {
                Shown &shown = m_shown[index];
                if (!shown.menuStale || !shown.menu)
                    return;
                shown.menu->clear();
                MenuBuilder::fill(*shown.menu, shown.item.menu, FlagImages::menuEntryImage);
                shown.menuStale = false;
            });
            m_shown.last().menu = menu;
            action->setMenu(menu);
        }
        showItem(m_shown.last(), item, true);
        addAction(action);
        if (item.kind == ToolbarItem::Kind::menu)
            if (auto *button = qobject_cast<QToolButton *>(widgetForAction(action)))
                button->setPopupMode(item.action ? QToolButton::MenuButtonPopup : QToolButton::InstantPopup);
    }
}

void MailToolbar::showItem(Shown &shown, const ToolbarItem &item, bool fresh)
{
    if (QAction *action = shown.action) {
        if (fresh || item.symbol != shown.item.symbol || item.symbolColor != shown.item.symbolColor)
            action->setIcon(imageOf(item.symbol, item.symbolColor, palette()));
        action->setText(item.title);
        action->setToolTip(item.help);
        action->setEnabled(item.enabled);
    }
    shown.item = item;
    shown.menuStale = true;
}

} // namespace ostrel
