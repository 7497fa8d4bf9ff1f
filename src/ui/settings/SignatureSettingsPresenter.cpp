/*
 * Keeps the selected identity, its text being edited and the copy last loaded or saved, and tells
 * the view of each change by signal. Selecting reads the text from the preferences; typing changes
 * only the text here until save writes it. Changes of preferences or accounts also end in changed,
 * upon which a view should read everything again.
 */
#include "ui/settings/SignatureSettingsPresenter.h"

#include "model/AccountWatch.h"
#include "model/MailModel.h"
#include "preferences/Preferences.h"

namespace ostrel {

SignatureSettingsPresenter::SignatureSettingsPresenter(MailModel &model, Preferences &preferences, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_preferences(preferences)
{
    connect(&m_preferences, &Preferences::changed, this, [this](const QString &key) {
        // Hiding aliases can take the selected identity off the list. An unsigned alias that was
        // selected then gives way to the first identity still offered, or to none, and its unsaved
        // text is dropped.
        if (key == Preferences::Keys::showAliases && m_selected) {
            const QList<Choice> offered = choices();
            const bool stillOffered = std::any_of(
                offered.cbegin(), offered.cend(), [this](const Choice &c) { return c.id == *m_selected; });
            if (!stillOffered) {
                m_selected = offered.isEmpty() ? std::nullopt : std::optional(offered.first().id);
                loadSelected();
            }
        }
        // Sent for every key, since a changed signature also alters the list's marks.
        emit changed();
    });
    // Identities arrive when an account connects, also one added while the tab is open.
    new AccountWatch(
        m_model, { MailAccount::Property::identities, MailAccount::Property::credentials }, [this] { emit changed(); },
        this);
}

bool SignatureSettingsPresenter::hasSignature(const QString &identityId) const
{
    return m_preferences.signature(identityId).has_value();
}

QList<SignatureSettingsPresenter::Choice> SignatureSettingsPresenter::choices() const
{
    QList<Choice> result;
    const bool aliases = m_preferences.showAliases();
    for (const MailModel::IdentityChoice &choice : m_model.identityChoices()) {
        const Identity &identity = choice.identity;
        const bool own = !MailModel::isAlias(identity, *choice.account);
        const bool signed_ = hasSignature(identity.id);
        // Left out only when all three hold: an alias without a signature stays hidden while
        // aliases are off, but appears once it has one.
        if (!aliases && !own && !signed_)
            continue;
        // Without a name the address serves as title, so the row shows it twice.
        const QString title = identity.name && !identity.name->isEmpty() ? *identity.name : identity.email;
        result.append({ identity.id, title, identity.email, signed_ });
    }
    return result;
}

void SignatureSettingsPresenter::appear()
{
    // An earlier selection is kept, but its text is still loaded again below, which drops unsaved
    // edits.
    if (!m_selected) {
        const QList<Choice> offered = choices();
        if (!offered.isEmpty())
            m_selected = offered.first().id;
    }
    loadSelected();
}

void SignatureSettingsPresenter::select(const std::optional<QString> &identityId)
{
    if (m_selected == identityId)
        return;
    m_selected = identityId;
    // Unsaved edits of the identity left are dropped without a question.
    loadSelected();
}

void SignatureSettingsPresenter::loadSelected()
{
    // Stays empty when nothing is selected or the identity has no signature.
    m_html.clear();
    if (m_selected)
        if (const std::optional<Signature> stored = m_preferences.signature(*m_selected))
            m_html = stored->html;
    // Text and snapshot start equal, so canSave is false until an edit.
    m_savedSnapshot = m_html;
    // The editors receive the new text before changed updates the rest.
    emit htmlReloaded();
    emit changed();
}

void SignatureSettingsPresenter::setHtml(const QString &html)
{
    // The same text again is no edit, and ends the round trip from an editor here.
    if (m_html == html)
        return;
    m_html = html;
    emit changed();
}

void SignatureSettingsPresenter::setEditsSource(bool source)
{
    if (m_editsSource == source)
        return;
    m_editsSource = source;
    emit changed();
}

void SignatureSettingsPresenter::save()
{
    if (!m_selected)
        return;
    // Nothing but white space removes the entry instead.
    m_preferences.setSignature(Signature { m_html }, *m_selected);
    m_savedSnapshot = m_html;
    emit changed();
}

void SignatureSettingsPresenter::clear()
{
    if (!m_selected)
        return;
    // Text and snapshot are emptied before the preference is written, so a refresh set off by that
    // write already finds nothing to save or clear.
    m_html.clear();
    m_savedSnapshot.clear();
    m_preferences.setSignature(std::nullopt, *m_selected);
    emit htmlReloaded();
    emit changed();
}

QString SignatureSettingsPresenter::placeholder() const
{
    return choices().isEmpty() ? QStringLiteral("This server has not published any sending identities.")
                               : QStringLiteral("Select an identity to edit its signature.");
}

} // namespace ostrel
