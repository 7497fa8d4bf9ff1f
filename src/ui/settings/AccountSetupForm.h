#pragma once
// What the account form does, without a widget: its fields as typed, the credentials built from them,
// the port that picks its encryption, the texts that follow the protocol and the edited account, and
// the connection test and save with the result they leave for the banner. The view shows it and
// forwards input. Main thread only.

#include "core/AccountCredentials.h"
#include "core/MailProtocol.h"

#include <QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace ostrel {

class MailAccount;
class MailModel;

class AccountSetupForm : public QObject {
    Q_OBJECT
public:
    struct Outcome {
        enum class Kind { success, warning, failure };
        Kind kind;
        QString message;
        friend bool operator==(const Outcome &, const Outcome &) = default;
    };
    // What one connection check found: the banner's result and, for JMAP, the session text.
    struct Report {
        // None for a save's check that passed: the form then closes.
        std::optional<Outcome> outcome;
        std::optional<QString> sessionDump;
        // A session arrived but names no mail account: the session text is opened for the user.
        bool opensSessionDump = false;
        // The save may store the account.
        bool passed = false;
        // For a JMAP sign-in name that is no address: whether the server's identities hold an address
        // to send from; none when they were not read.
        std::optional<bool> identityHasAddress;
    };
    // The link checks, replaceable by tests; the defaults talk to the servers of the credentials.
    struct Checks {
        std::function<QCoro::Task<Report>(AccountCredentials)> testJMAP;
        std::function<QCoro::Task<Report>(AccountCredentials)> testIMAP;
        std::function<QCoro::Task<Report>(AccountCredentials)> checkJMAP;
        std::function<QCoro::Task<Report>(AccountCredentials)> checkIMAP;
    };
    enum class Server { imap, smtp };

    // `editing` names the account to edit; none (or an id the model does not hold) makes a new one.
    AccountSetupForm(MailModel &model, std::optional<QUuid> editing, QObject *parent = nullptr);
    ~AccountSetupForm() override;

    // Called after a successful save and by Cancel; the presenter closes the form in it.
    std::function<void()> onFinished;
    void setChecks(Checks checks) { m_checks = std::move(checks); }
    static Checks serverChecks();

    // The edited account when the model still holds it.
    std::shared_ptr<MailAccount> existingAccount() const;
    bool isExisting() const { return existingAccount() != nullptr; }
    const std::optional<QUuid> &editing() const { return m_editing; }

    // Fills the fields from the edited account; nothing for a new one.
    void prefill();

    MailProtocol mailProtocol() const { return m_mailProtocol; }
    void setMailProtocol(MailProtocol protocol);
    const QString &serverURL() const { return m_serverURL; }
    void setServerURL(const QString &text);
    const QString &username() const { return m_username; }
    void setUsername(const QString &text);
    // The address mail is sent from, asked for when the account has none: its sign-in name is no
    // e-mail address and, for JMAP, the server's identities hold none either.
    const QString &emailAddress() const { return m_emailAddress; }
    void setEmailAddress(const QString &text) { assign(m_emailAddress, text); }
    // Whether the form asks for that address: a sign-in name is typed and it is no e-mail address;
    // for JMAP, once a check found no address in the server's identities (or the edited account was
    // given one here).
    bool asksEmailAddress() const;
    const QString &password() const { return m_password; }
    void setPassword(const QString &text) { assign(m_password, text); }
    const QString &displayName() const { return m_displayName; }
    void setDisplayName(const QString &text) { assign(m_displayName, text); }
    const QString &senderName() const { return m_senderName; }
    void setSenderName(const QString &text) { assign(m_senderName, text); }
    const QString &host(Server server) const { return server == Server::imap ? m_imapHost : m_smtpHost; }
    void setHost(Server server, const QString &text);
    const QString &port(Server server) const { return server == Server::imap ? m_imapPort : m_smtpPort; }
    // A port of the server's table also picks its encryption.
    void setPort(Server server, const QString &text);
    TLSSecurity security(Server server) const { return server == Server::imap ? m_imapSecurity : m_smtpSecurity; }
    void setSecurity(Server server, TLSSecurity security);
    const QString &smtpUsername() const { return m_smtpUsername; }
    void setSmtpUsername(const QString &text) { assign(m_smtpUsername, text); }

    bool isTesting() const { return m_isTesting; }
    const std::optional<Outcome> &testResult() const { return m_testResult; }
    const std::optional<QString> &sessionDump() const { return m_sessionDump; }
    bool showsSessionDump() const { return m_showsSessionDump; }
    void setShowsSessionDump(bool shown);

    // The account the fields describe; a new account gets a fresh id at every reading.
    AccountCredentials credentials() const;
    // Test and the save button: complete credentials and nothing running.
    bool canSubmit() const;

    // Texts.
    QString title() const;
    QString subtitle() const;
    QString protocolSummary() const { return m_mailProtocol.summary(); }
    QString fieldsFooter() const;
    QString saveButtonTitle() const;
    QString smtpUsernamePlaceholder() const;
    static QString portHint(Server server);
    static inline const QString emailAddressNote = QStringLiteral(
        "This sign-in name is not an email address. Enter the address your messages are sent from.");
    static inline const QString emailAddressNeeded
        = QStringLiteral("Enter the address your messages are sent from, such as name@example.com.");
    static inline const QString plaintextWarning
        = QStringLiteral("Your password would be sent unencrypted. Ostrel refuses this except to localhost.");

    // A whole unsigned 16-bit decimal number: digits with an optional leading "+", nothing else.
    static std::optional<quint16> readPort(const QString &text);
    // The encryption a port of the server's table stands for.
    static std::optional<TLSSecurity> securityForPort(Server server, quint16 port);
    // JSON written again with one member or element per line and sorted keys; other text unchanged.
    static std::optional<QString> prettyPrinted(const std::optional<QString> &text);

    // Starts a test or a save; each runs on after the form is gone, touching nothing of it then.
    void test();
    void save();
    void cancel();
    // The same runs, for callers that wait for them.
    QCoro::Task<> runTest();
    QCoro::Task<> runSave();

signals:
    void changed();

private:
    void assign(QString &field, const QString &value);
    void setTesting(bool testing);
    // Shows why the account has no address to send from, when it has none; true then.
    bool refusesAddress();
    void show(const Report &report);
    void finish();

    MailModel &m_model;
    QPointer<MailModel> m_modelGuard;
    std::optional<QUuid> m_editing;
    Checks m_checks;
    MailProtocol m_mailProtocol = MailProtocol::jmap;
    QString m_serverURL;
    QString m_username;
    QString m_emailAddress;
    // What the last JMAP check found in the server's identities, for this server and sign-in name.
    std::optional<bool> m_identityHasAddress;
    QString m_password;
    QString m_displayName;
    QString m_senderName;
    QString m_imapHost;
    QString m_imapPort;
    TLSSecurity m_imapSecurity = TLSSecurity::tls;
    QString m_smtpHost;
    QString m_smtpPort;
    TLSSecurity m_smtpSecurity = TLSSecurity::startTLS;
    QString m_smtpUsername;
    bool m_isTesting = false;
    std::optional<Outcome> m_testResult;
    std::optional<QString> m_sessionDump;
    bool m_showsSessionDump = false;
};

} // namespace ostrel
