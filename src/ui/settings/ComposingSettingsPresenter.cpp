/*
 * Turns the model's accounts into picker entries and converts between a row number and the stored
 * default account id. Reading a row and choosing one each rebuild the list, so a row number means
 * something only while the model's accounts keep their order.
 */
#include "ui/settings/ComposingSettingsPresenter.h"

#include "model/MailModel.h"
#include "preferences/Preferences.h"

namespace ostrel {

ComposingSettingsPresenter::ComposingSettingsPresenter(MailModel &model, Preferences &preferences)
    : m_model(model)
    , m_preferences(preferences)
{
}

QList<ComposingSettingsPresenter::Choice> ComposingSettingsPresenter::sendAccountChoices() const
{
    QList<Choice> choices { { QStringLiteral("Account of the selected mailbox"), std::nullopt } };
    for (const auto &account : m_model.accounts())
        choices.append({ account->label(), account->id() });
    return choices;
}

std::optional<int> ComposingSettingsPresenter::sendAccountRow() const
{
    // An unset id equals the first entry's empty id and gives row 0; the second account's id gives
    // row 2.
    const QList<Choice> choices = sendAccountChoices();
    for (int row = 0; row < choices.size(); ++row)
        if (choices.at(row).accountId == m_preferences.defaultSendAccountId())
            return row;
    return std::nullopt;
}

void ComposingSettingsPresenter::chooseSendAccount(int row)
{
    const QList<Choice> choices = sendAccountChoices();
    if (row < 0 || row >= choices.size())
        return;
    m_preferences.setDefaultSendAccountId(choices.at(row).accountId);
}

} // namespace ostrel
