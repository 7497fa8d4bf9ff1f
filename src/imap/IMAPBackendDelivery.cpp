// What reaches beyond the IMAP link: sending over SMTP with a copy in Sent, and the rules script over
// ManageSieve. Each call opens a client of its own and closes it in the background afterwards.

#include "core/Cancellation.h"
#include "core/MailLog.h"
#include "imap/IMAPBackend.h"
#include "imap/ManageSieveClient.h"
#include "imap/SMTPClient.h"

namespace ostrel {

namespace {

// Used by saveRulesScript() only when no script name is remembered and the server lists no script.
const QString defaultScriptName = QStringLiteral("ostrel");

// The active script wins wherever it stands in the list; with none active, the first one listed is
// taken. So "a", "b" (active) gives "b", and "a", "b" with neither active gives "a". Empty only
// for an empty list.
std::optional<QString> chosenScript(const QList<ManageSieveClient::Script> &scripts)
{
    for (const auto &script : scripts)
        if (script.isActive)
            return script.name;
    if (scripts.isEmpty())
        return std::nullopt;
    return scripts.first().name;
}

} // namespace

QCoro::Task<> IMAPBackend::send(OutgoingMessage message, std::stop_token token)
{
    // Cancellation is checked only here: the token goes no further, so a later stop request does
    // not interrupt the submission through it.
    throwIfCancelled(token);
    auto client = SMTPClient::create(m_credentials.smtpConfiguration());
    co_await client->connect();
    // A failed submission is rethrown after the disconnect, so the Sent copy below is reached only
    // once the server took the message.
    try {
        co_await client->send(message.raw, message.from, message.recipients);
    } catch (...) {
        client->disconnect();
        throw;
    }
    client->disconnect();

    // The message is out: a copy that cannot be stored is a note in the log, never a failed send.
    const QString mailbox
        = message.sentMailbox.value_or(m_mailboxesByRole.value(QStringLiteral("sent"), QStringLiteral("Sent")));
    try {
        const QStringList seen { QStringLiteral("\\Seen") };
        // The raw message may be moved from here because the submission, its other reader, has
        // finished.
        co_await m_session->append(std::move(message.raw), mailbox, seen);
    } catch (const IMAPError &e) {
        MailLog::shared().write(QStringLiteral("imap"),
            QStringLiteral("sent, but no copy kept in ") + mailbox + QStringLiteral(": ") + e.logText());
    }
}

// The client is held by this coroutine while the work runs, so the work must not keep the
// reference after it ends.
QCoro::Task<> IMAPBackend::withSieve(std::function<QCoro::Task<>(ManageSieveClient &)> work)
{
    auto client = ManageSieveClient::create(m_credentials.sieveConfiguration());
    co_await client->connect();
    try {
        co_await work(*client);
    } catch (...) {
        client->disconnect();
        throw;
    }
    client->disconnect();
}

// The probe is a connection with empty work: if connecting succeeds, the answer is true.
QCoro::Task<bool> IMAPBackend::supportsRules()
{
    // Clears the reason of an earlier probe, so an account without a sieve host answers false with
    // no reason given.
    m_rulesUnavailable.reset();
    if (m_credentials.sieveHost().isEmpty())
        co_return false;
    std::function<QCoro::Task<>(ManageSieveClient &)> nothing = [](ManageSieveClient &) -> QCoro::Task<> { co_return; };
    try {
        co_await withSieve(std::move(nothing));
        co_return true;
    } catch (const std::exception &e) {
        const ServerConfiguration sieve = m_credentials.sieveConfiguration();
        const QString where = sieve.host + QLatin1Char(':') + QString::number(sieve.port);
        MailLog::shared().write(QStringLiteral("rules"),
            QStringLiteral("no ManageSieve at %1 — %2").arg(where, QString::fromUtf8(e.what())));
        // The rules live on the ManageSieve server: say that it did not answer, and where it was asked.
        const auto *link = dynamic_cast<const IMAPError *>(&e);
        // Both values go into one arg() call, so a "%1" inside the error text is not taken for a
        // placeholder.
        m_rulesUnavailable = (link && link->isTransient()
                ? QStringLiteral("The rules server (ManageSieve) at %1 could not be reached: %2")
                : QStringLiteral("The rules server (ManageSieve) at %1 could not be used: %2"))
                                 .arg(where, QString::fromUtf8(e.what()));
        // Error texts may already end in a full stop; this avoids a second one.
        if (!m_rulesUnavailable->endsWith(QLatin1Char('.')))
            m_rulesUnavailable->append(QLatin1Char('.'));
        co_return false;
    }
}

QCoro::Task<std::optional<QString>> IMAPBackend::rulesScript(std::stop_token token)
{
    throwIfCancelled(token);
    std::optional<QString> text;
    // Capturing the local by reference works because this coroutine waits for withSieve() to end
    // before it reads the text.
    std::function<QCoro::Task<>(ManageSieveClient &)> work = [this, &text](ManageSieveClient &client) -> QCoro::Task<> {
        const QList<ManageSieveClient::Script> scripts = co_await client.listScripts();
        QStringList names;
        for (const auto &script : scripts)
            names << script.name + (script.isActive ? QStringLiteral(" [active]") : QString());
        MailLog::shared().write(QStringLiteral("sieve"),
            QStringLiteral("scripts: ")
                + (names.isEmpty() ? QStringLiteral("(none)") : names.join(QStringLiteral(", "))));
        const std::optional<QString> name = chosenScript(scripts);
        if (!name)
            co_return;
        // Set before the download, so a later save goes to this script even if getScript() throws.
        m_activeScriptName = *name;
        text = co_await client.getScript(*name);
    };
    co_await withSieve(std::move(work));
    co_return text;
}

QCoro::Task<> IMAPBackend::saveRulesScript(QString script, std::stop_token token)
{
    throwIfCancelled(token);
    std::function<QCoro::Task<>(ManageSieveClient &)> work
        = [this, script](ManageSieveClient &client) -> QCoro::Task<> {
        QString name;
        if (m_activeScriptName)
            name = *m_activeScriptName;
        else
            name = chosenScript(co_await client.listScripts()).value_or(defaultScriptName);
        // The script is stored before it is activated, since activation refers to it by name. If
        // storing throws, setActive() is not reached and the remembered name stays as it was.
        co_await client.putScript(name, script);
        co_await client.setActive(name);
        m_activeScriptName = name;
    };
    co_await withSieve(std::move(work));
}

} // namespace ostrel
