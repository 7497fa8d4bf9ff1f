/*
 * Holds one account's state and tells listeners about it: the observed setters store first and
 * emit afterwards, so a slot that reads the property back gets the new value. The constructor and
 * replaceClient() build the back end through the same factory, and client() and jmapClient() reach
 * the JMAP client through it. beginConnecting() and endConnecting() bracket a connection attempt,
 * while sessionAttemptFailed() and sessionOpened() keep the wait before the next one. The mailbox
 * queries scan the flat list and return copies.
 */
#include "model/MailAccount.h"

#include "core/MailBackend.h"
#include "imap/AsyncCondition.h"
#include "imap/IMAPBackend.h"
#include "imap/IMAPPush.h"
#include "jmap/JMAPBackend.h"
#include "jmap/JMAPError.h"
#include "jmap/PushConnection.h"

#include <algorithm>

namespace ostrel {

QString MailAccount::Status::label() const
{
    switch (m_case) {
    case Case::offline:
        return m_reason.isEmpty() ? QStringLiteral("Offline") : m_reason;
    case Case::idle:
        return QStringLiteral("Not Connected");
    case Case::connecting:
        return QStringLiteral("Connecting…");
    case Case::online:
        return QStringLiteral("Connected");
    case Case::syncing:
        return QStringLiteral("Updating…");
    }
    return {};
}

// Members are initialised in the order the class declares them, so m_id is read from the
// credentials before the next member moves them away. The body must therefore use m_credentials,
// not the emptied parameter.
MailAccount::MailAccount(
    AccountCredentials credentials, BackendFactory makeBackend, std::shared_ptr<PushConnection> push, QObject *parent)
    : QObject(parent)
    , m_id(credentials.id)
    , m_credentials(std::move(credentials))
    , m_makeBackend(makeBackend ? std::move(makeBackend) : BackendFactory(&MailAccount::makeBackend))
    , m_push(push ? std::move(push) : PushConnection::create())
    , m_connectingEnded(std::make_unique<AsyncCondition>())
{
    m_backend = m_makeBackend(m_credentials);
}

// Defined here, where AsyncCondition is a complete type: the header only declares it, and the
// unique_ptr member could not delete it there.
MailAccount::~MailAccount() = default;

std::shared_ptr<MailBackend> MailAccount::makeBackend(const AccountCredentials &credentials)
{
    if (credentials.mailProtocol == MailProtocol::imap)
        return std::make_shared<IMAPBackend>(credentials);
    return std::make_shared<JMAPBackend>(credentials.jmapConfiguration());
}

void MailAccount::setCredentials(const AccountCredentials &credentials)
{
    if (m_credentials == credentials)
        return;
    m_credentials = credentials;
    emit changed(Property::credentials);
}

void MailAccount::setBackend(std::shared_ptr<MailBackend> backend)
{
    m_backend = std::move(backend);
    emit changed(Property::backend);
}

void MailAccount::setSession(std::shared_ptr<const JMAPSession> session)
{
    m_session = std::move(session);
    emit changed(Property::session);
}

void MailAccount::setJmapAccountId(const std::optional<QString> &id)
{
    if (m_jmapAccountId == id)
        return;
    m_jmapAccountId = id;
    emit changed(Property::jmapAccountId);
}

void MailAccount::setMailboxes(const QList<Mailbox> &mailboxes)
{
    // The comparison covers the order too: the same mailboxes in another order count as a change.
    if (m_mailboxes == mailboxes)
        return;
    m_mailboxes = mailboxes;
    emit changed(Property::mailboxes);
}

void MailAccount::setIdentities(const QList<Identity> &identities)
{
    if (m_identities == identities)
        return;
    m_identities = identities;
    emit changed(Property::identities);
}

void MailAccount::setContacts(const QList<MailContact> &contacts)
{
    if (m_contacts == contacts)
        return;
    m_contacts = contacts;
    emit changed(Property::contacts);
}

void MailAccount::setStatus(const Status &status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit changed(Property::status);
}

void MailAccount::setPushConnected(bool connected)
{
    if (m_pushConnected == connected)
        return;
    m_pushConnected = connected;
    emit changed(Property::pushConnected);
}

void MailAccount::setPushStatus(const QString &status)
{
    if (m_pushStatus == status)
        return;
    m_pushStatus = status;
    emit changed(Property::pushStatus);
}

void MailAccount::replaceClient(const AccountCredentials &credentials)
{
    // The four steps notify one after the other, so a slot reacting to the credentials still sees
    // the old back end and session. With equal credentials the first step is silent, but the back
    // end is replaced all the same.
    setCredentials(credentials);
    setBackend(m_makeBackend(credentials));
    setSession(nullptr);
    setJmapAccountId(std::nullopt);
}

bool MailAccount::isConnectingOn(const std::shared_ptr<MailBackend> &backend) const
{
    // The weak pointer gives null when no attempt is marked or the marked back end is gone.
    // Without the first test, a null argument would equal that null and count as connecting.
    return backend && m_connectingOn.lock() == backend;
}

bool MailAccount::beginConnecting(const std::shared_ptr<MailBackend> &backend)
{
    // Only an attempt on the same back end is refused. If A is connecting and replaceClient()
    // brings in B, B takes over the mark, and A's later endConnecting() finds B there and leaves
    // it alone.
    if (isConnectingOn(backend))
        return false;
    m_connectingOn = backend;
    return true;
}

void MailAccount::endConnecting(const std::shared_ptr<MailBackend> &backend)
{
    if (!isConnectingOn(backend))
        return;
    // Cleared before the wake-up, so that those who waited find no attempt running when they look
    // again.
    m_connectingOn.reset();
    m_connectingEnded->notifyAll();
}

void MailAccount::sessionAttemptFailed(const QDateTime &now)
{
    // The previous delay is the input for the next, so consecutive failures build on each other. A
    // resulting delay of 30 seconds at 12:00:00 sets the next attempt to 12:00:30.
    m_sessionRetryDelay = PushConnection::retryDelay(m_sessionRetryDelay);
    m_nextSessionAttempt = now.addSecs(m_sessionRetryDelay.count());
}

void MailAccount::sessionOpened()
{
    // Back to zero, so that the next failure starts the sequence of delays from its beginning.
    m_sessionRetryDelay = std::chrono::seconds(0);
    m_nextSessionAttempt.reset();
}

bool MailAccount::usesJMAP() const
{
    return m_credentials.mailProtocol == MailProtocol::jmap;
}

JMAPClient *MailAccount::client() const
{
    return m_backend ? m_backend->jmap() : nullptr;
}

JMAPClient &MailAccount::jmapClient() const
{
    JMAPClient *jmap = client();
    if (!jmap)
        throw JMAPError::notSupported(label() + QStringLiteral(" connects over IMAP, which does not offer that."));
    return *jmap;
}

qint64 MailAccount::unreadInbox() const
{
    const std::optional<Mailbox> inbox = mailbox(MailboxRole::inbox);
    return inbox ? inbox->unreadEmails.value_or(0) : 0;
}

std::optional<Mailbox> MailAccount::mailbox(const std::optional<QString> &id) const
{
    if (!id)
        return std::nullopt;
    for (const Mailbox &mailbox : m_mailboxes)
        if (mailbox.id == *id)
            return mailbox;
    return std::nullopt;
}

std::optional<Mailbox> MailAccount::mailbox(MailboxRole role) const
{
    const QString name = role.rawValue();
    // The whole list is searched for the role before any name is looked at, so a mailbox carrying
    // the role wins even over an earlier one that merely has a fitting name.
    for (const Mailbox &mailbox : m_mailboxes)
        if (mailbox.role == name)
            return mailbox;
    const QStringList &names = role.wellKnownNames();
    std::optional<Mailbox> firstCandidate;
    for (const Mailbox &mailbox : m_mailboxes) {
        if (!names.contains(mailbox.name.toLower()))
            continue;
        // A top-level match ends the search, while a nested one is only remembered. With a nested
        // match at index 0 and a top-level one at index 3, index 3 is returned; without the
        // latter, index 0.
        if (!mailbox.parentId)
            return mailbox;
        if (!firstCandidate)
            firstCandidate = mailbox;
    }
    return firstCandidate;
}

QList<Mailbox> MailAccount::rootMailboxes() const
{
    // All ids are gathered first, because a child may stand before its parent in the list and
    // would otherwise be taken for an orphan.
    QSet<QString> ids;
    for (const Mailbox &mailbox : m_mailboxes)
        ids.insert(mailbox.id);
    QList<Mailbox> roots;
    for (const Mailbox &mailbox : m_mailboxes)
        if (!mailbox.parentId || !ids.contains(*mailbox.parentId))
            roots.append(mailbox);
    sortMailboxes(roots);
    return roots;
}

QList<Mailbox> MailAccount::children(const std::optional<QString> &parentId) const
{
    QList<Mailbox> result;
    for (const Mailbox &mailbox : m_mailboxes)
        if (mailbox.parentId == parentId)
            result.append(mailbox);
    sortMailboxes(result);
    return result;
}

void MailAccount::sortMailboxes(QList<Mailbox> &mailboxes)
{
    // Each key is made once: making it lower-cases and normalises the name.
    QList<std::pair<Mailbox::SortKey, qsizetype>> keys;
    keys.reserve(mailboxes.size());
    for (qsizetype i = 0; i < mailboxes.size(); ++i)
        keys.append({ mailboxes.at(i).sortKey(), i });
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<Mailbox> sorted;
    sorted.reserve(mailboxes.size());
    // Each index occurs exactly once, so every mailbox can be moved out instead of copied. Keys c,
    // a, b at indexes 0, 1, 2 are taken in the order 1, 2, 0; until the final assignment the
    // caller's list holds moved-from entries.
    for (const auto &key : std::as_const(keys))
        sorted.append(std::move(mailboxes[key.second]));
    mailboxes = std::move(sorted);
}

} // namespace ostrel
