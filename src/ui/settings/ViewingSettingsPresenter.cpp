/*
 * Supplies the preview choices and carries out the switches that affect the message list: each
 * stores its preference first, then has the model update, so that the update finds the new value.
 */
#include "ui/settings/ViewingSettingsPresenter.h"

#include "model/MailModel.h"
#include "preferences/Preferences.h"

namespace ostrel {

ViewingSettingsPresenter::ViewingSettingsPresenter(MailModel &model, Preferences &preferences)
    : m_model(model)
    , m_preferences(preferences)
{
}

QList<ViewingSettingsPresenter::Choice> ViewingSettingsPresenter::previewChoices()
{
    QList<Choice> choices { { QStringLiteral("None"), 0 } };
    for (int n = 1; n <= 5; ++n)
        choices.append({ QString::number(n) + QStringLiteral(" Lines"), n });
    return choices;
}

std::optional<int> ViewingSettingsPresenter::previewRow() const
{
    // Searches by value, not by position: a stored 3 gives row 3 only because the choices start at
    // 0 without gaps.
    const QList<Choice> choices = previewChoices();
    for (int row = 0; row < choices.size(); ++row)
        if (choices.at(row).value == m_preferences.listPreviewLines())
            return row;
    return std::nullopt;
}

void ViewingSettingsPresenter::setGroupMessagesByDate(bool value)
{
    m_preferences.setGroupMessagesByDate(value);
    m_model.refreshVisible();
}

void ViewingSettingsPresenter::setGroupByDateEverywhere(bool value)
{
    m_preferences.setGroupByDateEverywhere(value);
    m_model.refreshVisible();
}

void ViewingSettingsPresenter::setGroupByThread(bool value)
{
    m_preferences.setGroupByThread(value);
    // Conversation settings reload the list, where the date settings above only refresh what is
    // visible.
    m_model.reloadList();
}

void ViewingSettingsPresenter::setNewestMessageAtTop(bool value)
{
    m_preferences.setNewestMessageAtTop(value);
    m_model.reloadList();
}

bool ViewingSettingsPresenter::groupEverywhereEnabled() const
{
    // The wider option has no meaning while grouping by date is off.
    return m_preferences.groupMessagesByDate();
}

} // namespace ostrel
