#pragma once
// The live object of one configured account: its settings, the back end that speaks its protocol, what
// its session said, its mailboxes, identities and server contacts, its connection status and its push
// state. It does no network work itself: the model's operations fill it. Used on the main thread.
//
// Observation: every observed property notifies through changed(Property) when a write changes it; a
// write of an equal value is silent, except backend and session, whose writes always notify.

#include "core/AccountCredentials.h"
#include "core/Identity.h"
#include "core/Mailbox.h"
#include "core/MailboxRef.h"
#include "pim/MailContact.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUuid>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ostrel {

class AsyncCondition;
class IMAPPush;
class JMAPClient;
class MailBackend;
class PushConnection;
struct JMAPSession;

class MailAccount : public QObject {
    Q_OBJECT
public:
    enum class Property {
        credentials,
        backend,
        session,
        jmapAccountId,
        mailboxes,
        identities,
        contacts,
        status,
        pushConnected,
        pushStatus,
    };
    Q_ENUM(Property)

    class Status {
    public:
        enum class Case { offline, idle, connecting, online, syncing };

        static Status offline(QString reason) { return Status(Case::offline, std::move(reason)); }
        static Status idle() { return Status(Case::idle); }
        static Status connecting() { return Status(Case::connecting); }
        static Status online() { return Status(Case::online); }
        static Status syncing() { return Status(Case::syncing); }

        Case kind() const { return m_case; }
        // The reason of `offline`; empty for the others.
        const QString &reason() const { return m_reason; }
        // What the sidebar footer, the account sheet and the settings show.
        QString label() const;
        // Connecting or syncing: the polling loop leaves the account alone meanwhile.
        bool isBusy() const { return m_case == Case::connecting || m_case == Case::syncing; }
        friend bool operator==(const Status &, const Status &) = default;

    private:
        explicit Status(Case kind, QString reason = {})
            : m_case(kind)
            , m_reason(std::move(reason))
        {
        }
        Case m_case;
        QString m_reason;
    };

    using BackendFactory = std::function<std::shared_ptr<MailBackend>(const AccountCredentials &)>;

    // Builds the back end with `makeBackend` (none: makeBackend()); `push` is the account's event-stream
    // connection, idle (none: a new one on the system clock). Opens no connection.
    explicit MailAccount(AccountCredentials credentials, BackendFactory makeBackend = {},
        std::shared_ptr<PushConnection> push = nullptr, QObject *parent = nullptr);
    ~MailAccount() override;

    // The back end of the settings' protocol: a JMAP back end over a new client for JMAP accounts; for
    // IMAP accounts see MailAccount.cpp.
    static std::shared_ptr<MailBackend> makeBackend(const AccountCredentials &credentials);

    const QUuid &id() const { return m_id; }
    const AccountCredentials &credentials() const { return m_credentials; }
    void setCredentials(const AccountCredentials &credentials);
    // Shared so that an operation keeps the back end it started with alive across its waits.
    const std::shared_ptr<MailBackend> &backend() const { return m_backend; }
    void setBackend(std::shared_ptr<MailBackend> backend);
    const std::shared_ptr<const JMAPSession> &session() const { return m_session; }
    void setSession(std::shared_ptr<const JMAPSession> session);
    const std::optional<QString> &jmapAccountId() const { return m_jmapAccountId; }
    void setJmapAccountId(const std::optional<QString> &id);
    const QList<Mailbox> &mailboxes() const { return m_mailboxes; }
    void setMailboxes(const QList<Mailbox> &mailboxes);
    const QList<Identity> &identities() const { return m_identities; }
    void setIdentities(const QList<Identity> &identities);
    const QList<MailContact> &contacts() const { return m_contacts; }
    void setContacts(const QList<MailContact> &contacts);
    const Status &status() const { return m_status; }
    void setStatus(const Status &status);
    bool pushConnected() const { return m_pushConnected; }
    void setPushConnected(bool connected);
    const QString &pushStatus() const { return m_pushStatus; }
    void setPushStatus(const QString &status);
    const std::shared_ptr<PushConnection> &push() const { return m_push; }
    const std::shared_ptr<IMAPPush> &imapPush() const { return m_imapPush; }
    void setIMAPPush(std::shared_ptr<IMAPPush> watcher) { m_imapPush = std::move(watcher); }

    // New settings: a new back end from the factory, no session, no JMAP account id. The old back end
    // is released, not closed; mailboxes, identities, contacts, status and push state stay.
    void replaceClient(const AccountCredentials &credentials);

    // Set once the user removed the account: work still running for it drops what it brings back, so
    // nothing of the account is stored again after its removal.
    bool isRemoved() const { return m_removed; }
    void markRemoved() { m_removed = true; }

    // A session that could not be opened is opened again by polling, waiting between failed attempts
    // as push waits between failed streams. None while the last attempt succeeded (or none was made).
    const std::optional<QDateTime> &nextSessionAttempt() const { return m_nextSessionAttempt; }
    void sessionAttemptFailed(const QDateTime &now);
    void sessionOpened();

    // One connection attempt at a time on one back end: a second session would log the first out.
    // beginConnecting() is false while an attempt on `backend` runs; connectingEnded() wakes those that
    // wait for it when endConnecting() closes it.
    bool isConnectingOn(const std::shared_ptr<MailBackend> &backend) const;
    bool beginConnecting(const std::shared_ptr<MailBackend> &backend);
    void endConnecting(const std::shared_ptr<MailBackend> &backend);
    AsyncCondition &connectingEnded() { return *m_connectingEnded; }

    // The display name, else the user name: the account's name in every text and log line.
    QString label() const { return m_credentials.label(); }
    bool usesJMAP() const;
    // The back end's JMAP client; none for IMAP.
    JMAPClient *client() const;
    // The same, failing with JMAPError::notSupported for an account that connects over IMAP.
    JMAPClient &jmapClient() const;
    bool isConnected() const { return m_status.kind() == Status::Case::online; }
    // The Inbox's unread count; 0 without an Inbox or a count.
    qint64 unreadInbox() const;

    std::optional<Mailbox> mailbox(const std::optional<QString> &id) const;
    // The mailbox carrying the role; without one, a mailbox with one of the role's well-known names,
    // a top-level one preferred.
    std::optional<Mailbox> mailbox(MailboxRole role) const;
    // Mailboxes without a parent, or whose parent is not among the account's (orphans), in display order.
    QList<Mailbox> rootMailboxes() const;
    // Children of the parent; with none, the mailboxes without a parent id (orphans excluded).
    QList<Mailbox> children(const std::optional<QString> &parentId) const;
    MailboxRef ref(const QString &mailboxId) const { return MailboxRef { m_id, mailboxId }; }

    // Mailbox display order: ascending sortKey(), stable.
    static void sortMailboxes(QList<Mailbox> &mailboxes);

signals:
    void changed(MailAccount::Property property);

private:
    QUuid m_id;
    AccountCredentials m_credentials;
    BackendFactory m_makeBackend;
    std::shared_ptr<MailBackend> m_backend;
    std::shared_ptr<const JMAPSession> m_session;
    std::optional<QString> m_jmapAccountId;
    QList<Mailbox> m_mailboxes;
    QList<Identity> m_identities;
    QList<MailContact> m_contacts;
    Status m_status = Status::idle();
    bool m_pushConnected = false;
    QString m_pushStatus = QStringLiteral("not started");
    std::shared_ptr<PushConnection> m_push;
    std::shared_ptr<IMAPPush> m_imapPush;
    bool m_removed = false;
    std::optional<QDateTime> m_nextSessionAttempt;
    std::chrono::seconds m_sessionRetryDelay { 0 };
    std::weak_ptr<MailBackend> m_connectingOn;
    std::unique_ptr<AsyncCondition> m_connectingEnded;
};

} // namespace ostrel
