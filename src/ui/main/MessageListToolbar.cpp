/*
 * Builds two tool buttons with popup menus, one for the quick filters and one for the view
 * options. Choices go through the presenter to the model or the preferences. A filter change then
 * returns as the model's changed signal, and showFilters brings the button and the open menu's
 * entries into line. Rebuilding deletes a menu's actions, so it is kept to construction, opening
 * and palette changes.
 */
#include "ui/main/MessageListToolbar.h"

#include "model/MailModel.h"
#include "preferences/Preferences.h"
#include "ui/main/FlagImages.h"
#include "ui/main/MessageListPresenter.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

namespace ostrel {

MessageListToolbar::MessageListToolbar(
    MailModel &model, Preferences &preferences, MessageListPresenter &presenter, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_preferences(preferences)
    , m_presenter(presenter)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_filter = new QToolButton(this);
    m_filter->setObjectName(QStringLiteral("filterMenu"));
    m_filter->setPopupMode(QToolButton::InstantPopup);
    m_filter->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_filter->setAutoRaise(true);
    m_filterMenu = new QMenu(m_filter);
    m_filter->setMenu(m_filterMenu);
    layout->addWidget(m_filter);
    m_options = new QToolButton(this);
    m_options->setObjectName(QStringLiteral("viewOptions"));
    m_options->setPopupMode(QToolButton::InstantPopup);
    m_options->setAutoRaise(true);
    m_optionsMenu = new QMenu(m_options);
    m_options->setMenu(m_optionsMenu);
    layout->addWidget(m_options);

    // Menus are built from the model and the settings each time they open.
    connect(m_filterMenu, &QMenu::aboutToShow, this, [this] { rebuildFilterMenu(); });
    // The options menu has no in-place update: a setting changed elsewhere shows the next time it
    // opens.
    connect(m_optionsMenu, &QMenu::aboutToShow, this, [this] { rebuildOptionsMenu(); });
    // A change of the filters comes from inside one of the menu's own actions: the menu is updated in
    // place, never made anew under it.
    connect(&m_model, &MailModel::changed, this, [this](MailModel::Property p) {
        if (p == MailModel::Property::filters)
            showFilters();
    });
    // The rebuilds also set the buttons' texts, tooltips and icons, so they run once here;
    // otherwise both buttons would stay blank until first opened.
    rebuildFilterMenu();
    rebuildOptionsMenu();
}

// The options menu is the last widget the constructor makes, so once its pointer is set the filter
// button and its menu exist too.
void MessageListToolbar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Nothing to redraw while the bar is still being built.
    if (event->type() == QEvent::PaletteChange && m_optionsMenu) {
        rebuildFilterMenu();
        rebuildOptionsMenu();
    }
}

// The colour is fixed when the image is made, so an icon does not follow a later palette change by
// itself.
QIcon MessageListToolbar::symbol(const QString &name) const
{
    return FlagImages::toolbarImage(name, palette().color(QPalette::WindowText), 13);
}

void MessageListToolbar::showFilters()
{
    const MessageFilters filters = m_model.filters();
    m_filter->setText(MessageListPresenter::filterLabel(filters));
    m_filter->setToolTip(MessageListPresenter::filterTooltip(filters));
    m_filter->setIcon(symbol(MessageListPresenter::filterSymbol(filters)));
    for (QAction *action : m_filterMenu->actions()) {
        // Without the blocker setChecked would emit toggled and call setFilter again from inside
        // the update. For example, turning read on makes the model drop unread; unchecking the
        // unread entry here must not count as a click.
        const QSignalBlocker quiet(action);
        if (action == m_allMessages)
            action->setIcon(symbol(MessageListPresenter::allMessagesSymbol(filters)));
        else if (action->data().isValid())
            action->setChecked(filters.contains(MessageFilters::Flag(action->data().toInt())));
    }
}

void MessageListToolbar::rebuildFilterMenu()
{
    // The entries' marks and the "All Messages" image follow the filters: showFilters sets them.
    m_filterMenu->clear();
    // clear() has deleted the previous action, so this pointer must be replaced before showFilters
    // compares against it.
    m_allMessages = m_filterMenu->addAction(QStringLiteral("All Messages"));
    connect(m_allMessages, &QAction::triggered, this, [this] { m_presenter.showAllMessages(); });
    m_filterMenu->addSeparator();
    for (const MessageFilters::Entry &entry : MessageFilters::all()) {
        QAction *toggle = m_filterMenu->addAction(symbol(entry.symbol), entry.label);
        toggle->setCheckable(true);
        toggle->setData(int(entry.filter));
        // Copied because the lambda outlives the loop's reference to the entry.
        const MessageFilters::Flag flag = entry.filter;
        connect(toggle, &QAction::toggled, this, [this, flag](bool on) { m_presenter.setFilter(flag, on); });
    }
    // Comes last, since it walks the actions just added and sets their check marks.
    showFilters();
}

void MessageListToolbar::rebuildOptionsMenu()
{
    // The button keeps the default icon-only style, so this text is not drawn beside the icon.
    m_options->setText(QStringLiteral("View Options"));
    m_options->setToolTip(QStringLiteral("View options"));
    m_options->setIcon(symbol(QStringLiteral("ellipsis")));
    m_optionsMenu->clear();
    QAction *categories = m_optionsMenu->addAction(QStringLiteral("Show Mail Categories"));
    categories->setCheckable(true);
    // Set before the connection below; the other way round, opening the menu with the setting on
    // would write it back and regroup the list.
    categories->setChecked(m_preferences.showMailCategories());
    connect(categories, &QAction::toggled, this, [this](bool on) { m_presenter.setShowMailCategories(on); });
    QAction *photos = m_optionsMenu->addAction(QStringLiteral("Show Contact Photo"));
    photos->setCheckable(true);
    // The same order as above: the initial state must not reach the presenter as a change.
    photos->setChecked(m_preferences.showContactPhotos());
    connect(photos, &QAction::toggled, this, [this](bool on) { m_presenter.setShowContactPhotos(on); });
    m_optionsMenu->addSeparator();
    QAction *about = m_optionsMenu->addAction(QStringLiteral("About Categories…"));
    // The toolbar only passes the request on as its own signal; showing the explanation is up to
    // whoever connects to it.
    connect(about, &QAction::triggered, this, &MessageListToolbar::aboutCategoriesRequested);
}

} // namespace ostrel
