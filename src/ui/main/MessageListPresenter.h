#pragma once
// The message list's behaviour: the row appearance from the settings, the empty state, the section
// headers' help, what selecting and double-clicking do, and the quick-filter and view-option menus.

#include "core/DateGrouping.h"
#include "core/MessageFilters.h"
#include "ui/main/MainWindowActions.h"
#include "ui/main/MessageRowFormat.h"

#include <QtCore/QString>

namespace ostrel {

class MailModel;
class Preferences;

struct EmptyState {
    // Only a spinner while the list loads.
    bool loading = false;
    QString symbol;
    QString text;
    bool showsClearFilter = false;
    friend bool operator==(const EmptyState &, const EmptyState &) = default;
};

class MessageListPresenter {
public:
    MessageListPresenter(MailModel &model, Preferences &preferences, MainWindowActions actions = {});

    MessageRowStyle rowStyle() const;
    EmptyState emptyState() const;
    static QString sectionTooltip(DateGroup group, bool collapsed);

    // The list's selection became these keys: the model follows and opens or closes the message.
    void select(const QSet<QString> &keys);
    enum class DoubleClick { nothing, editDraft, openWindow };
    DoubleClick doubleClick();
    void clearFilter();

    // The filter menu.
    static QString filterLabel(MessageFilters filters);
    static QString filterSymbol(MessageFilters filters);
    static QString filterTooltip(MessageFilters filters);
    static QString allMessagesSymbol(MessageFilters filters);
    // The set after a toggle: on removes the filter's opposite (unread/read, flagged/not flagged).
    static MessageFilters toggled(MessageFilters current, MessageFilters::Flag filter, bool on);
    void setFilter(MessageFilters::Flag filter, bool on);
    void showAllMessages();

    // The view options.
    void setShowMailCategories(bool on);
    void setShowContactPhotos(bool on);

private:
    MailModel &m_model;
    Preferences &m_preferences;
    MainWindowActions m_actions;
};

} // namespace ostrel
