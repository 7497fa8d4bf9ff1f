/*
 * Turns the mail model's rule state into what the Rules tab shows, and turns the tab's actions
 * into writes of the whole rule document. Model notifications arrive through one connection and
 * leave as changed(); those that can move the shown account also compare a stored key and load
 * again when it differs. Switching, moving, editing and deleting end in change(), which alters a
 * copy of the document and passes it to write(). The rule being edited and the rule about to be
 * deleted are held here as copies and cleared before their write starts. A count of running writes
 * feeds isSaving() and savingFinished().
 */
#include "ui/rules/RulesSettingsPresenter.h"

#include "core/AccountList.h"
#include "model/MailModel.h"
#include "platform/UserDefaults.h"

#include <QCoroSignal>
#include <QtCore/QPointer>

namespace ostrel {

const QString RulesSettingsPresenter::noRulesTitle = QStringLiteral("This server does not offer rules");
const QString RulesSettingsPresenter::noRulesDetail
    = QStringLiteral("Rules need the JMAP Sieve extension, which this account's server does not advertise.");
const QString RulesSettingsPresenter::unreachableTitle = QStringLiteral("The rules server could not be reached");
const QString RulesSettingsPresenter::noServerTitle = QStringLiteral("No rules server is set for this account");
const QString RulesSettingsPresenter::foreignTitle = QStringLiteral("Your filter script was not written here");
const QString RulesSettingsPresenter::foreignExplanation
    = QStringLiteral("Ostrel can take it over: the script below is kept exactly as it is and goes on filtering "
                     "your mail, and rules you add here run after it. Nothing already in it is rewritten.");
const QString RulesSettingsPresenter::adoptButton = QStringLiteral("Manage Rules Here");
const QString RulesSettingsPresenter::emptyTitle = QStringLiteral("No Rules");
const QString RulesSettingsPresenter::emptyDetail
    = QStringLiteral("Rules run on the server, so they apply to every message however you read your mail.");
const QString RulesSettingsPresenter::deleteMessage
    = QStringLiteral("This removes the rule from the server, so it stops filtering your mail everywhere.");
const QString RulesSettingsPresenter::untitled = QStringLiteral("Untitled rule");
const QString RulesSettingsPresenter::lockTip
    = QStringLiteral("This rule uses something Ostrel cannot rewrite safely, so it is shown but not edited here.");

// The model is kept by reference, so it must outlive the presenter. The connection names this
// object as its context, so Qt drops it when the presenter is destroyed.
RulesSettingsPresenter::RulesSettingsPresenter(MailModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
    connect(&m_model, &MailModel::changed, this, [this](MailModel::Property property) {
        using P = MailModel::Property;
        // The first group can alter key(), so a needed load is requested before changed() goes out
        // and listeners read the state after that request. The second group alters only what is
        // displayed and must not start a load, since loading itself touches those properties.
        switch (property) {
        case P::accounts:
        case P::selection:
        case P::rulesAccount:
            keyMayHaveMoved();
            emit changed();
            break;
        case P::ruleDocument:
        case P::isLoadingRules:
        case P::rulesAreForeign:
        case P::foreignRulesScript:
        case P::supportsRules:
        case P::rulesAccountId:
            emit changed();
            break;
        default:
            break;
        }
    });
}

// With account A as target and no explicit choice the key is (A, none). Choosing A by hand makes
// it (A, A), which compares unequal, so keyMayHaveMoved() loads although the target is the same.
// Without a target the first half is empty.
RulesSettingsPresenter::Key RulesSettingsPresenter::key() const
{
    const MailModel::AccountPointer target = m_model.rulesTarget();
    // The choice is part of the key: choosing the account already shown empties the model's rules, so
    // they are read again.
    return { target ? std::optional<QUuid>(target->id()) : std::nullopt, m_model.rulesAccount() };
}

void RulesSettingsPresenter::appear()
{
    m_shown = true;
    m_key = key();
    load();
}

// The key is not compared here: the account may be the same while its rules were changed on the
// server in the meantime.
void RulesSettingsPresenter::applicationBecameActive()
{
    if (m_shown)
        load();
}

void RulesSettingsPresenter::keyMayHaveMoved()
{
    if (!m_shown)
        return;
    const Key now = key();
    if (now == m_key)
        return;
    // The key is stored before the load, so a notification raised while loadRules() runs compares
    // equal and does not start a second load.
    m_key = now;
    load();
}

void RulesSettingsPresenter::load()
{
    // A newer load supersedes this one inside the model, which drops a late answer.
    [[maybe_unused]] auto task = m_model.loadRules();
}

RulesSettingsPresenter::State RulesSettingsPresenter::state() const
{
    // Loading counts only while there is no document, so reading again keeps the present rules on
    // show instead of flashing the loading page.
    if (m_model.isLoadingRules() && !m_model.ruleDocument())
        return State::loading;
    // This must be asked before the plain supportsRules() test below, which is also true for a
    // foreign script and would show the list.
    if (m_model.supportsRules() && m_model.rulesAreForeign())
        return State::foreign;
    if (m_model.supportsRules())
        return State::list;
    return State::noRules;
}

bool RulesSettingsPresenter::isEditable() const
{
    // With nothing shown there is nothing that could be written elsewhere.
    return !m_model.ruleDocument() || m_model.rulesShownForTarget();
}

QString RulesSettingsPresenter::foreignScript() const
{
    return m_model.foreignRulesScript().value_or(QString());
}

QList<MailRule> RulesSettingsPresenter::rules() const
{
    return m_model.rules();
}

bool RulesSettingsPresenter::showsEmptyNotice() const
{
    return rules().isEmpty();
}

QString RulesSettingsPresenter::footerText() const
{
    const std::optional<RuleDocument> &document = m_model.ruleDocument();
    if (document && document->dialect == RuleDocument::SieveDialect::roundcube)
        return QStringLiteral("Shared with your webmail. Rules run top to bottom; drag to reorder.");
    return QStringLiteral("Rules run top to bottom. Drag to reorder.");
}

QString RulesSettingsPresenter::title(const MailRule &rule)
{
    return rule.name.isEmpty() ? untitled : rule.name;
}

QString RulesSettingsPresenter::switchTip(bool enabled)
{
    return enabled ? QStringLiteral("Turn this rule off") : QStringLiteral("Turn this rule on");
}

std::optional<MailRule> RulesSettingsPresenter::rule(const QString &ruleId) const
{
    for (const MailRule &r : m_model.rules())
        if (r.id == ruleId)
            return r;
    return std::nullopt;
}

// The rule is looked up afresh by id, so a row that has vanished since it was drawn is ignored.
// Unlike edit(), this does not ask isFullyUnderstood(): a locked rule can still be switched.
void RulesSettingsPresenter::setEnabled(const QString &ruleId, bool enabled)
{
    std::optional<MailRule> switched = rule(ruleId);
    if (!switched || !isEditable())
        return;
    switched->enabled = enabled;
    change([rule = *switched](RuleDocument &document) { document.replace(rule); });
}

void RulesSettingsPresenter::move(const QList<int> &positions, int destination)
{
    if (positions.isEmpty() || !isEditable() || !m_model.ruleDocument())
        return;
    // A drop where the rows stood writes nothing.
    RuleDocument trial = *m_model.ruleDocument();
    // With rules A, B, C, moving position 0 before destination 1 leaves A, B, C, so the trial
    // equals the model's list and no write starts. Moving it before 2 gives B, A, C and goes on to
    // change().
    trial.move(positions, destination);
    if (trial.rules == m_model.ruleDocument()->rules)
        return;
    change([positions, destination](RuleDocument &document) { document.move(positions, destination); });
}

MailRule RulesSettingsPresenter::newRule()
{
    MailRule rule;
    rule.name.clear();
    rule.enabled = true;
    rule.matchType = QStringLiteral("all");
    rule.conditions = { MailRule::Condition(QStringLiteral("from"), QStringLiteral("contains"), QString()) };
    rule.actions = { MailRule::Action(QStringLiteral("move"), QStringLiteral("INBOX")) };
    rule.stopProcessing = false;
    rule.original.reset();
    return rule;
}

void RulesSettingsPresenter::addRule()
{
    if (!isEditable())
        return;
    // Both fields are set before the signal, because a listener opening the editor reads isNew()
    // and editing() at once.
    m_isNew = true;
    m_editing = newRule();
    emit editingChanged();
}

void RulesSettingsPresenter::edit(const QString &ruleId)
{
    const std::optional<MailRule> found = rule(ruleId);
    if (!found || !found->isFullyUnderstood() || !isEditable())
        return;
    m_isNew = false;
    m_editing = found;
    emit editingChanged();
}

QStringList RulesSettingsPresenter::mailboxNames() const
{
    return m_model.ruleMailboxNames();
}

// The edited rule is cleared before the signal, so if closing the dialog reports a result again,
// that second call returns at the first test. The result must not be a reference to editing()
// itself, since the reset would empty it before it is read.
void RulesSettingsPresenter::finishEditing(const std::optional<MailRule> &result)
{
    if (!m_editing)
        return;
    m_editing.reset();
    emit editingChanged();
    if (result)
        change([rule = *result](RuleDocument &document) { document.replace(rule); });
}

void RulesSettingsPresenter::askToDelete(const QString &ruleId)
{
    const std::optional<MailRule> found = rule(ruleId);
    if (!found || !isEditable())
        return;
    // A copy is kept, so the question goes on naming the same rule even if the list is read again
    // while it is open.
    m_deleting = found;
    emit deletingChanged();
}

QString RulesSettingsPresenter::deleteTitle() const
{
    return QStringLiteral("Delete “") + (m_deleting ? m_deleting->name : QString()) + QStringLiteral("”?");
}

void RulesSettingsPresenter::confirmDelete()
{
    if (!m_deleting)
        return;
    // The id is copied out first because the reset destroys the rule that holds it.
    const QString id = m_deleting->id;
    m_deleting.reset();
    emit deletingChanged();
    change([id](RuleDocument &document) { document.remove(id); });
}

void RulesSettingsPresenter::cancelDelete()
{
    if (!m_deleting)
        return;
    m_deleting.reset();
    emit deletingChanged();
}

void RulesSettingsPresenter::change(std::function<void(RuleDocument &)> apply)
{
    const std::optional<RuleDocument> &document = m_model.ruleDocument();
    if (!document)
        return; // nothing was read: there is nothing to change
    // The work is done on a copy, so the model's document stays as last read until the save has
    // gone through.
    RuleDocument copy = *document;
    apply(copy);
    // Dropping the task does not cancel it: a QCoro coroutine starts at once and runs on by
    // itself. The write is therefore already counted when change() returns.
    [[maybe_unused]] auto task = write(std::move(copy));
}

// The document is taken by value so that it lives in the coroutine for as long as the save runs.
// The presenter may be destroyed during the wait, for instance when the tab is closed, so no
// member is touched afterwards unless the guarded pointer still holds.
QCoro::Task<> RulesSettingsPresenter::write(RuleDocument copy)
{
    const QPointer<RulesSettingsPresenter> self(this);
    MailModel &model = m_model;
    saving(+1);
    co_await model.saveRules(std::move(copy));
    if (self)
        saving(-1);
}

void RulesSettingsPresenter::adopt()
{
    const QPointer<RulesSettingsPresenter> self(this);
    saving(+1);
    // The lambda captures nothing on purpose. Captures would live in the temporary lambda object,
    // which is gone once this statement ends, while the coroutine is still waiting; parameters are
    // kept in the coroutine itself.
    [[maybe_unused]] auto task = [](QPointer<RulesSettingsPresenter> self, MailModel &model) -> QCoro::Task<> {
        co_await model.adoptForeignRules();
        if (self)
            self->saving(-1);
    }(self, m_model);
}

// Writes may overlap, so they are counted. For two of them the count goes 0, 1, 2, 1, 0: changed()
// is emitted at the first and last step only, and savingFinished() once, when it is back at 0.
void RulesSettingsPresenter::saving(int delta)
{
    const bool was = isSaving();
    m_saving += delta;
    if (was != isSaving())
        emit changed();
    if (!isSaving())
        emit savingFinished();
}

// Returns at once when nothing is being written, as no signal would then come to end the wait.
// Otherwise it waits until the last of the overlapping writes is done.
QCoro::Task<> RulesSettingsPresenter::whenSaved()
{
    if (isSaving())
        co_await qCoro(this, &RulesSettingsPresenter::savingFinished);
}

QString RulesSettingsPresenter::noRulesNoticeTitle() const
{
    // A stated reason for unavailability wins over the account's settings. noRulesNoticeDetail()
    // tests in the same order, so title and detail describe the same case.
    if (m_model.rulesUnavailable())
        return unreachableTitle;
    return hasNoRulesServer(m_model) ? noServerTitle : noRulesTitle;
}

QString RulesSettingsPresenter::noRulesNoticeDetail() const
{
    if (const std::optional<QString> &why = m_model.rulesUnavailable())
        return *why;
    return hasNoRulesServer(m_model) ? noServerDetail() : noRulesDetail;
}

// Looks at the account the rules were read for, which can differ from the one now picked. An
// unknown account answers false and so gets the general notice.
bool RulesSettingsPresenter::hasNoRulesServer(const MailModel &model)
{
    const MailModel::AccountPointer account = model.account(model.rulesAccountId());
    if (!account)
        return false;
    const AccountCredentials &credentials = account->credentials();
    return credentials.mailProtocol == MailProtocol::imap && credentials.sieveHost().isEmpty();
}

QString RulesSettingsPresenter::noServerDetail()
{
    // The account form has no rules-server fields: the setting lives in the account's entry of the
    // saved account list.
    const QString file = AccountList::sharedDefaults().filePath();
    // The file is named only when the settings have a path; without one the sentence ends right
    // after the quoted key.
    return QStringLiteral("Rules are kept on the account's ManageSieve server, and this account is set to use none, "
                          "so rules cannot be stored. To keep them on its IMAP server, set “manageRulesOnServer” "
                          "to true in the account's entry of “")
        + AccountList::key + QStringLiteral("”")
        + (file.isEmpty() ? QString() : QStringLiteral(" in ") + file) + QStringLiteral(".");
}

} // namespace ostrel
