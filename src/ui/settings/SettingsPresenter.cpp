/*
 * Holds the state of the settings frame and announces changes through two signals that carry no
 * values, so a listener reads the getters afterwards. Each setter therefore stores before it
 * emits. The account sheets close by the same route: a finish call clears the state, and
 * sheetsChanged tells the view to follow.
 */
#include "ui/settings/SettingsPresenter.h"

#include "model/MailModel.h"

namespace ostrel {

SettingsPresenter::SettingsPresenter(
    MailModel &model, Preferences &preferences, bool showsDoneButton, std::function<void()> onFinish, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_preferences(preferences)
    , m_showsDoneButton(showsDoneButton)
    , m_onFinish(std::move(onFinish))
{
}

void SettingsPresenter::done()
{
    if (m_onFinish)
        m_onFinish();
}

void SettingsPresenter::setTab(SettingsTab tab)
{
    // The view rebuilds its tab on tabChanged, so choosing the current tab again must not emit, or
    // that tab would lose its state.
    if (m_tab == tab)
        return;
    m_tab = tab;
    emit tabChanged();
}

void SettingsPresenter::edit(const QUuid &accountId)
{
    m_editing = accountId;
    emit sheetsChanged();
}

void SettingsPresenter::addAccount()
{
    m_isAddingAccount = true;
    emit sheetsChanged();
}

void SettingsPresenter::finishAdding()
{
    if (!m_isAddingAccount)
        return;
    m_isAddingAccount = false;
    emit sheetsChanged();
}

void SettingsPresenter::finishEditing()
{
    if (!m_editing)
        return;
    m_editing.reset();
    emit sheetsChanged();
}

void SettingsPresenter::synchronize(const std::shared_ptr<MailAccount> &account)
{
    if (account)
        m_model.refresh(account);
}

void SettingsPresenter::requestRemoval(const std::shared_ptr<MailAccount> &account)
{
    m_removalCandidate = account;
    emit sheetsChanged();
}

void SettingsPresenter::confirmRemoval()
{
    if (!m_removalCandidate)
        return;
    // The removal runs on its own; the question closes at once.
    m_model.removeAccount(m_removalCandidate);
    // Clears the candidate only after the model has been given it, and emits sheetsChanged so that
    // the view closes the box.
    cancelRemoval();
}

void SettingsPresenter::cancelRemoval()
{
    if (!m_removalCandidate)
        return;
    m_removalCandidate.reset();
    emit sheetsChanged();
}

QString SettingsPresenter::removalMessage() const
{
    const QString label = m_removalCandidate ? m_removalCandidate->label() : QString();
    return QStringLiteral("“") + label
        + QStringLiteral("” is removed from the sidebar and its cached mail is deleted from this computer. Nothing on "
                         "the server changes.");
}

} // namespace ostrel
