/*
 * Keeps working copies of the blocked and allowed lists and the mark-as-read choice, and moves
 * them between the view and the MailModel. An edit changes the copy, emits changed and starts a
 * save; when the write ends, the copies are read again from the model. Loads and saves are
 * coroutines that may outlive this object, so each holds a QPointer and checks it after waiting.
 * Two counters track running work, and idle is emitted when both reach zero. Nothing is loaded
 * before appear(), and nothing is saved before the first reload().
 */
#include "ui/rules/JunkSettingsPresenter.h"

#include "core/BlankText.h"
#include "model/MailModel.h"
#include "preferences/Preferences.h"
#include "ui/rules/RulesSettingsPresenter.h"

#include <QCoroSignal>
#include <QtCore/QPointer>

namespace ostrel {

namespace {

QString tidied(const QString &text)
{
    return trimmingBlanks(text).toLower();
}

} // namespace

const QString JunkSettingsPresenter::foreignTitle = QStringLiteral("Your filter script was not written here");
const QString JunkSettingsPresenter::foreignDetail = QStringLiteral(
    "Open Settings › Rules to see what is in it and take it over. Your existing filters are kept and go on running.");
const QString JunkSettingsPresenter::unsupportedTitle = QStringLiteral("Junk rules need the Sieve extension");
const QString JunkSettingsPresenter::sampleDomain = QStringLiteral("example.com");
const QString JunkSettingsPresenter::blockedPlaceholder = QStringLiteral("name@example.com or @example.com");
const QString JunkSettingsPresenter::allowedPlaceholder = QStringLiteral("name@example.com");
const QString JunkSettingsPresenter::trustButton = QStringLiteral("Trust Everyone in Contacts");
const QString JunkSettingsPresenter::marksAsReadTitle = QStringLiteral("Also mark blocked mail as read");
const QString JunkSettingsPresenter::noAccessText = QStringLiteral("Ostrel cannot read Contacts on this computer.");
// Holds a single ampersand. The widget doubles it for the button, so it should not be doubled
// here.
const QString JunkSettingsPresenter::privacyButton = QStringLiteral("Open Contacts & Calendar Settings");
const QString JunkSettingsPresenter::spamFilteringText = QStringLiteral(
    "Scores, thresholds and the server's own blocklists belong to the mail server, not to this account — they are "
    "not reachable over JMAP or IMAP, so they are changed wherever that server is administered. Everything on this "
    "page is a rule on your account, and appears in your webmail alongside your other rules.");

// The connections only react to the model; the first load waits for appear().
JunkSettingsPresenter::JunkSettingsPresenter(MailModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
    connect(&m_model, &MailModel::changed, this, [this](MailModel::Property property) {
        using P = MailModel::Property;
        switch (property) {
        case P::accounts:
        case P::selection:
        case P::rulesAccount:
            // These properties can change without the shown account changing, so the lists are
            // loaded again only when the key differs. Before appear() there is nothing to replace.
            if (m_shown && key() != m_key) {
                m_key = key();
                start();
            }
            emit changed();
            break;
        case P::ruleDocument: {
            // Lists changed elsewhere (the Rules tab, a block from the message list, a push) show here,
            // unless a write of this tab is on its way: its own reload follows.
            const auto lists = modelLists();
            // A rule document can change in ways that leave both lists alone. Comparing with the
            // last seen lists avoids a reload for those.
            if (lists != m_lastModelLists) {
                m_lastModelLists = lists;
                if (m_loaded && !isSaving())
                    reload();
            }
            emit changed();
            break;
        }
        case P::supportsRules:
        case P::rulesAreForeign:
        case P::rulesAccountId:
        case P::isLoadingRules:
            emit changed();
            break;
        default:
            break;
        }
    });
    connect(&m_model.preferences(), &Preferences::changed, this, [this](const QString &key) {
        if (key == Preferences::Keys::contactsSource)
            emit changed();
    });
    // Gives the first ruleDocument change something to be compared with.
    m_lastModelLists = modelLists();
}

// Identifies what the tab is showing: the id of the target account, or no id when there is no
// target, together with the model's rules account.
JunkSettingsPresenter::Key JunkSettingsPresenter::key() const
{
    const MailModel::AccountPointer target = m_model.rulesTarget();
    return { target ? std::optional<QUuid>(target->id()) : std::nullopt, m_model.rulesAccount() };
}

std::pair<QStringList, QStringList> JunkSettingsPresenter::modelLists() const
{
    return { m_model.blockedSenders(), m_model.allowedSenders() };
}

void JunkSettingsPresenter::appear()
{
    m_shown = true;
    // Recorded before loading, so that a later signal for the same account does not start a second
    // load.
    m_key = key();
    start();
}

// Loads the rules and then copies the lists. Starts may overlap: if account A takes ticket 1 and
// account B ticket 2 before A is done, A's end finds 1 against 2 and only lowers the counter,
// while B's end fills the lists.
void JunkSettingsPresenter::start()
{
    const quint64 ticket = ++m_startTicket;
    ++m_loading;
    // The values are passed as parameters and not captured, because a coroutine keeps its
    // parameters in its own frame, while captures would die with the temporary lambda at the first
    // wait.
    [[maybe_unused]] auto task
        = [](QPointer<JunkSettingsPresenter> self, MailModel &model, quint64 ticket) -> QCoro::Task<> {
        co_await model.loadRules();
        if (!self)
            co_return;
        --self->m_loading;
        // A newer start (the shown account moved on) reads the lists itself.
        if (ticket == self->m_startTicket) {
            self->m_contactsAccess = model.localDirectory().contactsAccess();
            self->reload();
        }
        // A delta of zero leaves the save count alone but still emits changed, and idle if this
        // was the last running work.
        self->saving(0);
    }(QPointer<JunkSettingsPresenter>(this), m_model, ticket);
}

// Access to the contacts can be changed outside the application, so it is read again when the user
// returns.
void JunkSettingsPresenter::applicationBecameActive()
{
    if (!m_shown)
        return;
    m_contactsAccess = m_model.localDirectory().contactsAccess();
    emit changed();
}

// The order matters: an account without rule support shows that notice even if the model also
// calls its rules foreign.
JunkSettingsPresenter::Content JunkSettingsPresenter::content() const
{
    if (!m_model.supportsRules())
        return Content::unsupported;
    if (m_model.rulesAreForeign())
        return Content::foreign;
    return Content::form;
}

// Editing is allowed while there is no rule document at all, but once there is one it must belong
// to the target account, or edits would go to the wrong lists.
bool JunkSettingsPresenter::isEditable() const
{
    return !m_model.ruleDocument() || m_model.rulesShownForTarget();
}

QString JunkSettingsPresenter::junkMailboxName() const
{
    if (const MailModel::AccountPointer target = m_model.rulesTarget())
        if (const std::optional<Mailbox> junk = target->mailbox(MailboxRole::junk))
            return junk->name;
    return QStringLiteral("Junk");
}

// Tests the causes in the same order as unsupportedDetail(), so that title and detail describe the
// same one. Keep both in step when adding a cause.
QString JunkSettingsPresenter::unsupportedNoticeTitle() const
{
    if (m_model.rulesUnavailable())
        return RulesSettingsPresenter::unreachableTitle;
    return RulesSettingsPresenter::hasNoRulesServer(m_model) ? RulesSettingsPresenter::noServerTitle
                                                             : unsupportedTitle;
}

QString JunkSettingsPresenter::unsupportedDetail() const
{
    const QString training
        = QStringLiteral(" Moving mail to ") + junkMailboxName() + QStringLiteral(" still trains the server's filter.");
    if (const std::optional<QString> &why = m_model.rulesUnavailable())
        return *why + training;
    if (RulesSettingsPresenter::hasNoRulesServer(m_model))
        return RulesSettingsPresenter::noServerDetail() + training;
    return QStringLiteral("This account's server does not advertise it, so rules cannot be stored there.") + training;
}

QString JunkSettingsPresenter::blockedFootnote() const
{
    return QStringLiteral("Mail from these senders is filed straight into ") + junkMailboxName()
        + QStringLiteral(". A bare domain like “@") + sampleDomain + QStringLiteral("” blocks everyone there.");
}

bool JunkSettingsPresenter::contactsFromComputer() const
{
    return m_model.preferences().contactsSource() == PersonalDataSource::mac;
}

QString JunkSettingsPresenter::trustFootnote() const
{
    return QStringLiteral("Copies the addresses from your contacts on ")
        + (contactsFromComputer() ? QStringLiteral("this computer") : QStringLiteral("your server"))
        + QStringLiteral(" into the list above. It is a snapshot, not a live link — rules run on the server, which "
                         "cannot see your address book, so run it again after adding people.");
}

// The label shows this as rich text, so the mailbox name is escaped; otherwise an angle bracket or
// ampersand in it would be taken for markup.
QString JunkSettingsPresenter::trainingText() const
{
    return QStringLiteral("Moving a message to ") + junkMailboxName().toHtmlEscaped()
        + QStringLiteral(" tells the server it was spam; <b>Message ▸ Not Junk</b> tells it the opposite and puts the "
                         "message back. The server learns from both.");
}

// The text is kept as typed and tidied only on use, so the field does not change under the user's
// cursor. Emitting changed lets the view ask canAdd() again.
void JunkSettingsPresenter::setEntryText(JunkRuleRole role, const QString &text)
{
    (role == JunkRuleRole::blocked ? m_newBlocked : m_newAllowed) = text;
    emit changed();
}

void JunkSettingsPresenter::setFilter(JunkRuleRole role, const QString &text)
{
    (role == JunkRuleRole::blocked ? m_blockedFilter : m_allowedFilter) = text;
    emit changed();
}

QStringList JunkSettingsPresenter::shownEntries(JunkRuleRole role) const
{
    // A filter of blanks alone becomes empty here and therefore shows the whole list.
    const QString query = tidied(filter(role));
    if (query.isEmpty())
        return list(role);
    QStringList shown;
    for (const QString &entry : list(role))
        if (entry.contains(query))
            shown << entry;
    return shown;
}

// Gives "Empty" for no entries, "1 address" for one and "12 addresses" for twelve. With a filter
// that leaves three of those it gives "3 of 12"; one that matches all twelve still gives the plain
// count.
QString JunkSettingsPresenter::countText(JunkRuleRole role) const
{
    const qsizetype all = list(role).size();
    if (all == 0)
        return QStringLiteral("Empty");
    const qsizetype shown = shownEntries(role).size();
    if (shown == all)
        return QString::number(all) + (all == 1 ? QStringLiteral(" address") : QStringLiteral(" addresses"));
    return QString::number(shown) + QStringLiteral(" of ") + QString::number(all);
}

std::optional<QString> JunkSettingsPresenter::nothingMatches(JunkRuleRole role) const
{
    if (list(role).isEmpty() || !shownEntries(role).isEmpty())
        return std::nullopt;
    return QStringLiteral("Nothing matches “") + filter(role) + QStringLiteral("”.");
}

// A loose test that wants an at sign and at least one more character. It accepts "@example.com",
// which blocks a whole domain, and refuses a lone "@".
bool JunkSettingsPresenter::isAddress(const QString &text)
{
    const QString trimmed = trimmingBlanks(text);
    return trimmed.contains(QLatin1Char('@')) && trimmed.size() > 1;
}

bool JunkSettingsPresenter::canAdd(JunkRuleRole role) const
{
    return isAddress(entryText(role)) && isEditable();
}

// Checks everything again because Return in the field calls it directly. A duplicate returns early
// and leaves the typed text in place; a new entry clears the field before changed is emitted, so
// the view empties it in the same refresh.
void JunkSettingsPresenter::add(JunkRuleRole role)
{
    const QString entry = tidied(entryText(role));
    if (!isAddress(entry) || !isEditable())
        return;
    QStringList &entries = listRef(role);
    if (entries.contains(entry))
        return;
    entries << entry;
    (role == JunkRuleRole::blocked ? m_newBlocked : m_newAllowed).clear();
    emit changed();
    save();
}

void JunkSettingsPresenter::remove(JunkRuleRole role, const QString &entry)
{
    if (!isEditable())
        return;
    // Takes out every copy equal to the given text, which must match exactly as the list holds it.
    listRef(role).removeAll(entry);
    emit changed();
    save();
}

void JunkSettingsPresenter::askToRemoveAll(JunkRuleRole role)
{
    if (!isEditable())
        return;
    m_clearing = role;
    emit clearingChanged();
}

QString JunkSettingsPresenter::clearingTitle() const
{
    if (!m_clearing)
        return {};
    return *m_clearing == JunkRuleRole::blocked ? QStringLiteral("Remove every blocked sender?")
                                                : QStringLiteral("Remove every allowed sender?");
}

void JunkSettingsPresenter::confirmRemoveAll()
{
    if (!m_clearing)
        return;
    // The role is copied before the reset destroys it. The question is settled first, so the
    // dialog is told to close before the list empties, and a second call finds nothing to confirm.
    const JunkRuleRole role = *m_clearing;
    m_clearing.reset();
    emit clearingChanged();
    listRef(role).clear();
    emit changed();
    save();
}

void JunkSettingsPresenter::cancelRemoveAll()
{
    if (!m_clearing)
        return;
    m_clearing.reset();
    emit clearingChanged();
}

void JunkSettingsPresenter::setMarksAsRead(bool marks)
{
    if (!isEditable())
        return;
    m_marksAsRead = marks;
    emit changed();
    save();
}

// Replaces the working copies with the model's values, dropping anything not yet handed to a save.
// It also updates the last seen lists, so the same values arriving by signal cause no second
// reload, and it opens the way for save().
void JunkSettingsPresenter::reload()
{
    m_blocked = m_model.blockedSenders();
    m_allowed = m_model.allowedSenders();
    m_marksAsRead = m_model.junkMarksAsRead();
    m_lastModelLists = modelLists();
    m_loaded = true;
    emit changed();
}

void JunkSettingsPresenter::save()
{
    if (!m_loaded)
        return; // nothing is written before the lists were read
    m_note.reset();
    // Counted before the write begins, because the ruleDocument handler leaves the lists alone
    // while a save is running.
    saving(+1);
    [[maybe_unused]] auto task = [](QPointer<JunkSettingsPresenter> self, MailModel &model, QStringList blocked,
                                     QStringList allowed, bool marks) -> QCoro::Task<> {
        // The lists were copied into the coroutine at the call, so edits made during the write do
        // not alter what is being sent.
        co_await model.saveJunkLists(blocked, allowed, marks);
        if (!self)
            co_return;
        self->reload();
        self->saving(-1);
    }(QPointer<JunkSettingsPresenter>(this), m_model, m_blocked, m_allowed, m_marksAsRead);
}

QString JunkSettingsPresenter::trustNote(qint64 added)
{
    if (added == 0)
        return QStringLiteral("Everyone in your contacts was already allowed.");
    if (added == 1)
        return QStringLiteral("Added 1 address from your contacts.");
    return QStringLiteral("Added ") + QString::number(added) + QStringLiteral(" addresses from your contacts.");
}

// Has the model add the contacts, then reads the lists back, as save() does. An empty result from
// the model leaves no note, while a count of zero is reported as everyone being allowed already.
void JunkSettingsPresenter::trustContacts()
{
    if (!isEditable())
        return;
    m_note.reset();
    saving(+1);
    [[maybe_unused]] auto task = [](QPointer<JunkSettingsPresenter> self, MailModel &model) -> QCoro::Task<> {
        const std::optional<qint64> added = co_await model.trustContacts();
        if (!self)
            co_return;
        self->m_contactsAccess = model.localDirectory().contactsAccess();
        self->reload();
        if (added)
            self->m_note = trustNote(*added);
        // Comes after the note is set, because the changed signal it emits is what makes the view
        // show that note.
        self->saving(-1);
    }(QPointer<JunkSettingsPresenter>(this), m_model);
}

// Lost access matters only when the contacts come from this computer; with contacts on the server
// the row stays hidden.
bool JunkSettingsPresenter::showsNoAccess() const
{
    return contactsFromComputer() && m_contactsAccess == LocalDirectory::Access::denied;
}

void JunkSettingsPresenter::openPrivacySettings()
{
    emit privacySettingsRequested();
}

// With one save and one load running, the load's end leaves the save count at 1 and emits no idle.
// The save's end brings both counters to 0 and does.
void JunkSettingsPresenter::saving(int delta)
{
    m_saving += delta;
    emit changed();
    if (m_saving == 0 && m_loading == 0)
        emit idle();
}

// Checks the counters first, since with no work running no idle signal may ever come and the wait
// would not end.
QCoro::Task<> JunkSettingsPresenter::whenIdle()
{
    if (m_saving > 0 || m_loading > 0)
        co_await qCoro(this, &JunkSettingsPresenter::idle);
}

} // namespace ostrel
