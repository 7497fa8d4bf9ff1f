/*
 * Derives what the message list shows from the mail model and the preferences, and carries the
 * user's choices back to them. It keeps no copy of that state: the row style and the empty state
 * are worked out from current values on each call, so a caller asks again after a change. The
 * filter menu helpers are static and depend only on the filters passed in, while the setters write
 * to the model or the preferences and return nothing.
 */
#include "ui/main/MessageListPresenter.h"

#include "model/MailModel.h"
#include "preferences/Preferences.h"

namespace ostrel {

MessageListPresenter::MessageListPresenter(MailModel &model, Preferences &preferences, MainWindowActions actions)
    : m_model(model)
    , m_preferences(preferences)
    , m_actions(std::move(actions))
{
}

MessageRowStyle MessageListPresenter::rowStyle() const
{
    MessageRowStyle style;
    style.fontSize = m_preferences.messageListFontSize();
    style.previewLines = m_preferences.listPreviewLines();
    style.boldUnread = m_preferences.boldUnread();
    style.smartAddresses = m_preferences.smartAddresses();
    style.showsContactPhotos = m_preferences.showContactPhotos();
    // With no mailbox selected, or one without a role, this is nullopt, which equals neither role
    // below, so the rows show senders.
    const std::optional<MailboxRole> role
        = m_model.selectedMailbox() ? m_model.selectedMailbox()->mailboxRole() : std::nullopt;
    style.showsRecipients = role == MailboxRole::drafts || role == MailboxRole::sent;
    style.highlightTerms = m_model.parsedSearch().highlightTerms();
    return style;
}

EmptyState MessageListPresenter::emptyState() const
{
    EmptyState state;
    // Loading comes first and leaves the other fields at their defaults, so an unfinished load is
    // not reported as an empty result.
    if (m_model.isLoadingList()) {
        state.loading = true;
        return state;
    }
    // A search decides the text before a filter does: with both active the text is "No Results",
    // yet the clear button still shows because it depends on the filters alone. The category is
    // named only when the model holds messages but the list shows none.
    const bool searching = !m_model.searchText().isEmpty();
    state.symbol = searching ? QStringLiteral("magnifyingglass") : QStringLiteral("tray");
    if (searching)
        state.text = QStringLiteral("No Results");
    else if (!m_model.filters().isEmpty())
        state.text = QStringLiteral("No Messages Match the Filter");
    else if (m_model.showsCategoryBar() && !m_model.messages().isEmpty())
        state.text = QStringLiteral("Nothing in ") + m_model.category().title();
    else
        state.text = QStringLiteral("No Messages");
    state.showsClearFilter = !m_model.filters().isEmpty();
    return state;
}

QString MessageListPresenter::sectionTooltip(DateGroup group, bool collapsed)
{
    return (collapsed ? QStringLiteral("Show ") : QStringLiteral("Hide ")) + group.title();
}

// An unchanged selection returns early, so the message is not opened again. The keys are stored
// before the open call, which takes none itself.
void MessageListPresenter::select(const QSet<QString> &keys)
{
    if (keys == m_model.selectedMessageIds())
        return;
    m_model.setSelectedMessageIds(keys);
    m_model.openSelectedMessage();
}

MessageListPresenter::DoubleClick MessageListPresenter::doubleClick()
{
    const QSet<QString> &selected = m_model.selectedMessageIds();
    if (selected.size() != 1)
        return DoubleClick::nothing;
    // The selected key may no longer resolve to a message; then nothing is opened.
    const std::optional<MessageItem> item = m_model.message(*selected.cbegin());
    if (!item)
        return DoubleClick::nothing;
    if (item->email.isDraft()) {
        m_model.beginEditingDraft(*item);
        return DoubleClick::editDraft;
    }
    // The callback is optional; the result is openWindow with or without it.
    if (m_actions.openWindow)
        m_actions.openWindow(QStringLiteral("ostrel-message"), item->ref());
    return DoubleClick::openWindow;
}

void MessageListPresenter::clearFilter()
{
    m_model.setFilters({});
}

QString MessageListPresenter::filterLabel(MessageFilters filters)
{
    return filters.isEmpty() ? QStringLiteral("Filter") : QStringLiteral("Filter: ") + filters.summary();
}

QString MessageListPresenter::filterSymbol(MessageFilters filters)
{
    return filters.isEmpty() ? QStringLiteral("line.3.horizontal.decrease")
                             : QStringLiteral("line.3.horizontal.decrease.circle.fill");
}

QString MessageListPresenter::filterTooltip(MessageFilters filters)
{
    return filters.isEmpty() ? QStringLiteral("Filter messages") : QStringLiteral("Filtering by ") + filters.summary();
}

QString MessageListPresenter::allMessagesSymbol(MessageFilters filters)
{
    return filters.isEmpty() ? QStringLiteral("checkmark") : QStringLiteral("tray.full");
}

// Turning a filter off removes just that one and does not bring its opposite back. Turning it on
// drops the opposite first: {unread, flagged} with read on becomes {flagged, read}. Filters
// without an opposite are simply added.
MessageFilters MessageListPresenter::toggled(MessageFilters current, MessageFilters::Flag filter, bool on)
{
    if (!on) {
        current.remove(filter);
        return current;
    }
    switch (filter) {
    case MessageFilters::unread:
        current.remove(MessageFilters::read);
        break;
    case MessageFilters::read:
        current.remove(MessageFilters::unread);
        break;
    case MessageFilters::flagged:
        current.remove(MessageFilters::unflagged);
        break;
    case MessageFilters::unflagged:
        current.remove(MessageFilters::flagged);
        break;
    default:
        break;
    }
    current.insert(filter);
    return current;
}

void MessageListPresenter::setFilter(MessageFilters::Flag filter, bool on)
{
    m_model.setFilters(toggled(m_model.filters(), filter, on));
}

void MessageListPresenter::showAllMessages()
{
    m_model.setFilters({});
}

void MessageListPresenter::setShowMailCategories(bool on)
{
    // The setting is stored first, so that the regrouping sees the new value.
    m_preferences.setShowMailCategories(on);
    m_model.refreshGrouping();
}

void MessageListPresenter::setShowContactPhotos(bool on)
{
    m_preferences.setShowContactPhotos(on);
}

} // namespace ostrel
