#include "ui/settings/AccountSetupForm.h"

#include "core/MailError.h"
#include "model/MailModel.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

namespace ostrel {

namespace {

// Spaces, tabs and other horizontal white space off both ends; line breaks stay.
QString trimmedHorizontally(const QString &text)
{
    // Every line break Unicode names stays: LF, CR, VT, FF, NEL, LS and PS.
    const auto horizontal = [](QChar c) {
        return c.isSpace() && c != u'\n' && c != u'\r' && c != QChar(0x0B) && c != QChar(0x0C) && c != QChar(0x85)
            && c != QChar(0x2028) && c != QChar(0x2029);
    };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && horizontal(text.at(start)))
        ++start;
    while (end > start && horizontal(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

AccountSetupForm::AccountSetupForm(MailModel &model, std::optional<QUuid> editing, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_modelGuard(&model)
    , m_editing(std::move(editing))
    , m_checks(serverChecks())
{
}

AccountSetupForm::~AccountSetupForm() = default;

std::shared_ptr<MailAccount> AccountSetupForm::existingAccount() const
{
    return m_model.account(m_editing);
}

void AccountSetupForm::prefill()
{
    const auto account = existingAccount();
    if (!account)
        return;
    const AccountCredentials stored = account->credentials();
    m_mailProtocol = stored.mailProtocol;
    m_serverURL = stored.serverURL;
    m_username = stored.username;
    m_emailAddress = stored.emailAddress;
    // An address given here before stays shown, so that it can be changed.
    if (stored.mailProtocol == MailProtocol::jmap && !stored.emailAddress.isEmpty())
        m_identityHasAddress = false;
    m_password = stored.password;
    m_displayName = stored.displayName;
    m_senderName = stored.senderName;
    m_imapHost = stored.imapHost;
    m_imapPort = QString::number(stored.imapPort);
    m_imapSecurity = stored.imapSecurity;
    m_smtpHost = stored.smtpHost;
    m_smtpPort = QString::number(stored.smtpPort);
    m_smtpSecurity = stored.smtpSecurity;
    m_smtpUsername = stored.smtpUsername;
    emit changed();
}

void AccountSetupForm::assign(QString &field, const QString &value)
{
    if (field == value)
        return;
    field = value;
    emit changed();
}

void AccountSetupForm::setServerURL(const QString &text)
{
    if (m_serverURL != text)
        m_identityHasAddress.reset();
    assign(m_serverURL, text);
}

void AccountSetupForm::setUsername(const QString &text)
{
    if (m_username != text)
        m_identityHasAddress.reset();
    assign(m_username, text);
}

void AccountSetupForm::setMailProtocol(MailProtocol protocol)
{
    // An existing account keeps its protocol.
    if (isExisting() || m_mailProtocol == protocol)
        return;
    m_mailProtocol = protocol;
    emit changed();
}

void AccountSetupForm::setHost(Server server, const QString &text)
{
    assign(server == Server::imap ? m_imapHost : m_smtpHost, text);
}

void AccountSetupForm::setPort(Server server, const QString &text)
{
    QString &field = server == Server::imap ? m_imapPort : m_smtpPort;
    if (field == text)
        return;
    field = text;
    // Only from port to encryption: choosing an encryption never touches the port.
    if (const auto port = readPort(text))
        if (const auto security = securityForPort(server, *port))
            (server == Server::imap ? m_imapSecurity : m_smtpSecurity) = *security;
    emit changed();
}

void AccountSetupForm::setSecurity(Server server, TLSSecurity security)
{
    TLSSecurity &field = server == Server::imap ? m_imapSecurity : m_smtpSecurity;
    if (field == security)
        return;
    field = security;
    emit changed();
}

void AccountSetupForm::setShowsSessionDump(bool shown)
{
    if (m_showsSessionDump == shown)
        return;
    m_showsSessionDump = shown;
    emit changed();
}

std::optional<quint16> AccountSetupForm::readPort(const QString &text)
{
    QStringView digits(text);
    if (digits.startsWith(QLatin1Char('+')))
        digits = digits.mid(1);
    if (digits.isEmpty() || digits.size() > 5)
        return std::nullopt;
    uint value = 0;
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + uint(c.unicode() - '0');
    }
    if (value > 65535)
        return std::nullopt;
    return quint16(value);
}

std::optional<TLSSecurity> AccountSetupForm::securityForPort(Server server, quint16 port)
{
    if (server == Server::imap) {
        if (port == 993)
            return TLSSecurity::tls;
        if (port == 143)
            return TLSSecurity::startTLS;
        return std::nullopt;
    }
    if (port == 465)
        return TLSSecurity::tls;
    if (port == 587 || port == 25)
        return TLSSecurity::startTLS;
    return std::nullopt;
}

AccountCredentials AccountSetupForm::credentials() const
{
    const auto account = existingAccount();
    AccountCredentials c;
    c.id = account ? account->id() : QUuid::createUuid();
    c.serverURL = trimmedHorizontally(m_serverURL);
    c.username = trimmedHorizontally(m_username);
    // Kept only where it is asked for: an address as the sign-in name, or one the server's identity
    // holds, is the address mail comes from.
    if (asksEmailAddress())
        c.emailAddress = trimmedHorizontally(m_emailAddress);
    c.password = m_password;
    c.displayName = m_displayName.isEmpty() ? m_username : m_displayName;
    c.senderName = trimmedHorizontally(m_senderName);
    c.mailProtocol = m_mailProtocol;
    c.imapHost = trimmedHorizontally(m_imapHost);
    c.imapPort = readPort(m_imapPort).value_or(993);
    c.imapSecurity = m_imapSecurity;
    c.smtpHost = trimmedHorizontally(m_smtpHost);
    c.smtpPort = readPort(m_smtpPort).value_or(587);
    c.smtpSecurity = m_smtpSecurity;
    c.smtpUsername = trimmedHorizontally(m_smtpUsername);
    // The form shows no rule-server settings: an edited account keeps its own, a new one gets the
    // usual ones.
    if (account) {
        const AccountCredentials &stored = account->credentials();
        c.sieveHostOverride = stored.sieveHostOverride;
        c.sievePort = stored.sievePort;
        c.sieveSecurity = stored.sieveSecurity;
        c.manageRulesOnServer = stored.manageRulesOnServer;
    } else {
        c.sieveHostOverride.clear();
        c.sievePort = 4190;
        c.sieveSecurity = TLSSecurity::startTLS;
        c.manageRulesOnServer = true;
    }
    return c;
}

bool AccountSetupForm::asksEmailAddress() const
{
    const QString login = trimmedHorizontally(m_username);
    if (login.isEmpty() || AccountCredentials::isAddress(login))
        return false;
    // An IMAP server names no sender; a JMAP server's identity may hold the address.
    return m_mailProtocol == MailProtocol::imap || m_identityHasAddress == false;
}

bool AccountSetupForm::canSubmit() const
{
    if (m_isTesting)
        return false;
    const AccountCredentials built = credentials();
    return built.isComplete() && (!asksEmailAddress() || !built.emailAddress.isEmpty());
}

QString AccountSetupForm::title() const
{
    return isExisting() ? QStringLiteral("Edit Mailbox") : QStringLiteral("Add a Mailbox");
}

QString AccountSetupForm::subtitle() const
{
    return m_mailProtocol == MailProtocol::jmap ? QStringLiteral("Connect to a mail server that speaks JMAP.")
                                                : QStringLiteral("Connect to any IMAP host.");
}

QString AccountSetupForm::fieldsFooter() const
{
    if (m_mailProtocol == MailProtocol::jmap)
        return QStringLiteral("Ostrel discovers your account at https://<server>/.well-known/jmap. An app password "
                              "works here if your server issues them.");
    return QStringLiteral(
        "IMAP reads your mail; it cannot send. The SMTP server below is what actually delivers a message.");
}

QString AccountSetupForm::saveButtonTitle() const
{
    return isExisting() ? QStringLiteral("Save") : QStringLiteral("Add Mailbox");
}

QString AccountSetupForm::smtpUsernamePlaceholder() const
{
    return m_username.isEmpty() ? QStringLiteral("same as above") : m_username;
}

QString AccountSetupForm::portHint(Server server)
{
    return server == Server::imap ? QStringLiteral("993") : QStringLiteral("465 or 587");
}

std::optional<QString> AccountSetupForm::prettyPrinted(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QByteArray utf8 = text->toUtf8();
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error == QJsonParseError::NoError && !document.isNull())
        return QString::fromUtf8(document.toJson(QJsonDocument::Indented)).trimmed();
    // A lone value at the top: read inside an array, written out alone.
    document = QJsonDocument::fromJson("[" + utf8 + "]", &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return text;
    const QJsonValue value = document.array().first();
    if (value.isArray() || value.isObject())
        return text;
    QByteArray written = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(written.mid(1, written.size() - 2));
}

void AccountSetupForm::setTesting(bool testing)
{
    if (m_isTesting == testing)
        return;
    m_isTesting = testing;
    emit changed();
}

void AccountSetupForm::show(const Report &report)
{
    // A save whose connection failed leaves the session text of an earlier test in place.
    if (report.sessionDump)
        m_sessionDump = report.sessionDump;
    if (report.opensSessionDump)
        m_showsSessionDump = true;
    if (report.outcome)
        m_testResult = report.outcome;
    if (report.identityHasAddress)
        m_identityHasAddress = report.identityHasAddress;
    emit changed();
}

bool AccountSetupForm::refusesAddress()
{
    // A server may sign users in by a bare name, but a message needs an address to come from: the
    // sign-in name when it is one, else the server's identity (JMAP), else the address given here.
    if (!asksEmailAddress() || credentials().ownAddress())
        return false;
    m_testResult = Outcome { Outcome::Kind::failure, emailAddressNeeded };
    emit changed();
    return true;
}

void AccountSetupForm::test()
{
    if (!canSubmit() || refusesAddress())
        return;
    runTest();
}

void AccountSetupForm::save()
{
    if (!canSubmit() || refusesAddress())
        return;
    runSave();
}

void AccountSetupForm::cancel()
{
    finish();
}

void AccountSetupForm::finish()
{
    if (onFinished)
        onFinished();
}

QCoro::Task<> AccountSetupForm::runTest()
{
    const QPointer<AccountSetupForm> self(this);
    const AccountCredentials credentials = this->credentials();
    m_testResult.reset();
    m_sessionDump.reset();
    m_isTesting = true;
    emit changed();
    const auto check = credentials.mailProtocol == MailProtocol::jmap ? m_checks.testJMAP : m_checks.testIMAP;
    Report report;
    try {
        report = co_await check(credentials);
    } catch (...) {
        report.outcome = Outcome { Outcome::Kind::failure, errorMessage(std::current_exception()) };
    }
    // Cancel does not stop a test; a form that is gone takes no result.
    if (!self)
        co_return;
    show(report);
    setTesting(false);
}

QCoro::Task<> AccountSetupForm::runSave()
{
    const QPointer<AccountSetupForm> self(this);
    const QPointer<MailModel> model = m_modelGuard;
    const std::optional<QUuid> editing = m_editing;
    // Built once: this value is what is checked and stored.
    const AccountCredentials credentials = this->credentials();
    setTesting(true);
    const auto check = credentials.mailProtocol == MailProtocol::jmap ? m_checks.checkJMAP : m_checks.checkIMAP;
    Report report;
    try {
        report = co_await check(credentials);
    } catch (...) {
        report.outcome = Outcome { Outcome::Kind::failure, errorMessage(std::current_exception()) };
    }
    if (self)
        show(report);
    if (!report.passed) {
        if (self)
            setTesting(false);
        co_return;
    }
    // A save the user walked away from (Cancel) still stores what passed its check; the model outlives
    // every form.
    if (!model)
        co_return;
    if (const auto account = model->account(editing))
        co_await model->updateAccount(account, credentials);
    else
        co_await model->addAccount(credentials);
    if (!self)
        co_return;
    finish();
    if (self)
        setTesting(false);
}

} // namespace ostrel
