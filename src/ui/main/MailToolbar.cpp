#include "ui/main/MailToolbar.h"

#include "app/MenuBuilder.h"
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

// A symbol without a colour of its own is drawn in the toolbar's text colour.
QIcon imageOf(const QString &symbol, const QString &symbolColor, const QPalette &palette)
{
    const QColor color
        = symbolColor.isEmpty() ? palette.color(QPalette::WindowText) : SystemColors::named(symbolColor, palette);
    return FlagImages::toolbarImage(symbol, color, symbolPointSize);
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
        case MailModel::Property::accounts:
            watchAccounts();
            [[fallthrough]];
        case MailModel::Property::selectedMessageIds:
        case MailModel::Property::visibleMessages:
        case MailModel::Property::messages:
        case MailModel::Property::openedMessage:
            // Several changes of one step draw the toolbar once.
            if (!m_refreshQueued) {
                m_refreshQueued = true;
                QTimer::singleShot(0, this, [this] { refresh(); });
            }
            break;
        default:
            break;
        }
    });
    watchAccounts();
    refresh();
}

void MailToolbar::changeEvent(QEvent *event)
{
    QToolBar::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        redrawSymbols();
}

void MailToolbar::redrawSymbols()
{
    // In place: the items and their places stay, only their images change.
    for (QAction *action : actions())
        if (const QVariant symbol = action->property("symbol"); symbol.isValid())
            action->setIcon(imageOf(symbol.toString(), action->property("symbolColor").toString(), palette()));
    for (const auto &[menu, entries] : std::as_const(m_menus)) {
        if (!menu)
            continue;
        qDeleteAll(menu->findChildren<QMenu *>(Qt::FindDirectChildrenOnly));
        menu->clear();
        MenuBuilder::fill(*menu, entries, FlagImages::menuEntryImage);
    }
}

void MailToolbar::watchAccounts()
{
    for (const QMetaObject::Connection &watch : std::as_const(m_accountWatches))
        disconnect(watch);
    m_accountWatches.clear();
    for (const MailModel::AccountPointer &account : m_model.accounts())
        m_accountWatches << connect(account.get(), &MailAccount::changed, this, [this](MailAccount::Property p) {
            if (p == MailAccount::Property::mailboxes && !m_refreshQueued) {
                m_refreshQueued = true;
                QTimer::singleShot(0, this, [this] { refresh(); });
            }
        });
}

void MailToolbar::refresh()
{
    m_refreshQueued = false;
    // The old items may be the sender of the change that brought us here: they go once it returns.
    const QList<QAction *> old = actions();
    clear();
    for (QAction *action : old)
        action->deleteLater();
    for (const auto &held : std::as_const(m_menus))
        if (held.first)
            held.first->deleteLater();
    m_menus.clear();
    const QList<ToolbarItem> items = MailToolbarPresenter(m_model).items();
    int group = -1;
    for (const ToolbarItem &item : items) {
        if (item.kind == ToolbarItem::Kind::flexibleSpace) {
            auto *space = new QWidget(this);
            space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            addWidget(space);
            group = -1;
            continue;
        }
        // A little room between groups; the buttons of one group stand together.
        if (group != -1 && item.group != group)
            addSeparator();
        group = item.group;

        auto *action = new QAction(imageOf(item.symbol, item.symbolColor, palette()), item.title, this);
        action->setProperty("symbol", item.symbol);
        action->setProperty("symbolColor", item.symbolColor);
        action->setToolTip(item.help);
        action->setEnabled(item.enabled);
        action->setObjectName(item.title);
        if (item.action) {
            const std::function<void()> run = item.action;
            connect(action, &QAction::triggered, action, [run] { run(); });
        }
        if (item.kind == ToolbarItem::Kind::menu) {
            auto *menu = new QMenu(this);
            m_menus.append({ menu, item.menu });
            MenuBuilder::fill(*menu, item.menu, FlagImages::menuEntryImage);
            action->setMenu(menu);
            addAction(action);
            if (auto *button = qobject_cast<QToolButton *>(widgetForAction(action)))
                button->setPopupMode(item.action ? QToolButton::MenuButtonPopup : QToolButton::InstantPopup);
            continue;
        }
        addAction(action);
    }
}

} // namespace ostrel
