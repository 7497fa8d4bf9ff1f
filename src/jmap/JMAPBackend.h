#pragma once
// The MailBackend of a JMAP account: owns the account's JMAPClient, remembers which JMAP account of the
// session holds the mail, and carries out each operation with the client's mail methods. The model also
// reaches the client itself through jmap() for what IMAP has no counterpart of (change queries,
// submission, contacts, calendars, push).
//
// Beyond MailBackend's contract: every operation but openSession() and supportsRules() uses the account
// id of the last successful openSession() (empty before it). Refusals inside a successful /set reply
// fail createMailbox, renameMailbox, deleteMailbox, setKeywords and destroy with JMAPError.

#include "core/MailBackend.h"
#include "jmap/JMAPClient.h"

#include <memory>

namespace ostrel {

class JMAPBackend : public MailBackend {
public:
    // Makes the client; sends nothing.
    explicit JMAPBackend(JMAPClient::Configuration configuration, QList<QSslCertificate> additionalCertificates = {});
    ~JMAPBackend() override;

    JMAPClient *jmap() const override { return m_client.get(); }
    const QString &accountId() const { return m_accountId; }
    const std::optional<QString> &activeScriptId() const { return m_activeScriptId; }

    QCoro::Task<BackendIdentity> openSession(std::stop_token token = {}) override;
    QCoro::Task<QList<Mailbox>> listMailboxes(std::stop_token token = {}) override;
    QCoro::Task<> createMailbox(QString name, std::optional<QString> parentId, std::stop_token token = {}) override;
    QCoro::Task<> renameMailbox(QString id, QString name, std::stop_token token = {}) override;
    QCoro::Task<> deleteMailbox(QString id, bool removeEmails, std::stop_token token = {}) override;
    QCoro::Task<QueryPage> query(std::optional<MailFilter> filter, qint64 position, qint64 limit, bool collapseThreads,
        std::stop_token token = {}) override;
    QCoro::Task<QStringList> allIds(QString inMailbox, qint64 cap, std::stop_token token = {}) override;
    QCoro::Task<QList<Email>> envelopes(QStringList ids, std::stop_token token = {}) override;
    QCoro::Task<QList<Email>> bodies(QStringList ids, qint64 maxBytes, std::stop_token token = {}) override;
    QCoro::Task<> setKeywords(QStringList ids, Patch patch, std::stop_token token = {}) override;
    QCoro::Task<> move(QStringList ids, QString to, std::stop_token token = {}) override;
    QCoro::Task<> destroy(QStringList ids, std::stop_token token = {}) override;
    QCoro::Task<QByteArray> download(EmailBodyPart part, std::stop_token token = {}) override;
    QCoro::Task<QByteArray> rawMessage(QString id, std::stop_token token = {}) override;
    QCoro::Task<QList<Identity>> identities(std::stop_token token = {}) override;
    QCoro::Task<> send(OutgoingMessage message, std::stop_token token = {}) override;
    QCoro::Task<std::optional<QString>> rulesScript(std::stop_token token = {}) override;
    QCoro::Task<> saveRulesScript(QString script, std::stop_token token = {}) override;
    QCoro::Task<bool> supportsRules() override;
    QCoro::Task<> close() override;

    // The name of a rules script the back end creates.
    static inline const QString rulesScriptName = QStringLiteral("filters");

private:
    void checkAlive(const std::weak_ptr<int> &alive) const;

    std::unique_ptr<JMAPClient> m_client;
    QString m_accountId;
    std::optional<QString> m_activeScriptId;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace ostrel
