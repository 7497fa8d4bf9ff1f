// Push: the event stream of a JMAP account and the IDLE watcher of an IMAP account. The push objects
// call back on the main thread in the middle of their own work; every handler only queues a task that
// finds the account again by its id and holds the model weakly, so events of a removed account or a
// released model are dropped.
#include "model/MailModel.h"

#include "core/MailBackend.h"
#include "core/MailLog.h"
#include "imap/IMAPPush.h"
#include "jmap/JMAPClient.h"
#include "model/ChangeCatchUp.h"
#include "model/MailboxSync.h"
#include "store/MailStore.h"

#include <QtCore/QTimer>

namespace ostrel {

namespace {

const QString pushArea = QStringLiteral("push");

// Runs `work` from the event loop, never inside the push object's own call.
void later(QObject *context, std::function<void()> work)
{
    QTimer::singleShot(0, context, std::move(work));
}

QString statusText(const PushConnection::Status &status)
{
    switch (status.kind) {
    case PushConnection::Status::Case::idle:
        return QStringLiteral("not started");
    case PushConnection::Status::Case::connecting:
        return QStringLiteral("connecting");
    case PushConnection::Status::Case::connected:
        return QStringLiteral("connected");
    case PushConnection::Status::Case::failed:
        return QStringLiteral("failed \u2014 ") + status.message;
    }
    return {};
}

QString describe(const QMap<QString, QString> &types)
{
    QStringList pairs;
    for (auto it = types.cbegin(); it != types.cend(); ++it)
        pairs << it.key() + QLatin1Char(':') + it.value();
    return QLatin1Char('[') + pairs.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QCoro::Task<std::optional<QString>> readState(std::shared_ptr<MailStore> store, QString key)
{
    if (!store)
        co_return std::nullopt;
    try {
        co_return co_await store->state(std::move(key));
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

} // namespace

QCoro::Task<> MailModel::startPush(AccountPointer account)
{
    if (!account->usesJMAP()) {
        co_await startIMAPPush(std::move(account));
        co_return;
    }
    const QPointer<MailModel> self(this);
    // Holding the back end keeps its client alive across the wait.
    const std::shared_ptr<MailBackend> backend = account->backend();
    JMAPClient *client = account->client();
    std::optional<QUrl> url;
    if (client) {
        try {
            url = co_await client->eventSourceURL();
        } catch (const std::exception &) {
            url.reset();
        }
    }
    if (!self)
        co_return;
    // The stream carries the account's password: only over https, or plain http to this computer.
    if (!client || !url || !url->isValid() || !JMAPClient::mayCarryCredentials(*url)) {
        account->setPushStatus(QStringLiteral("this server publishes no event source"));
        m_log->write(pushArea, account->label() + QStringLiteral(": no usable event source URL"));
        co_return;
    }
    m_log->write(pushArea, account->label() + QStringLiteral(": starting on ") + url->toString());

    const QString authorization = client->currentAuthorizationHeader();
    const QUuid id = account->id();
    const QPointer<MailModel> weak(this);
    const auto dropped = std::make_shared<bool>(false);
    PushConnection &push = *account->push();
    push.onStatus([weak, id, dropped](const PushConnection::Status &status) {
        if (!weak)
            return;
        later(weak, [weak, id, status, dropped] {
            const AccountPointer found = weak ? weak->account(id) : nullptr;
            if (!found)
                return;
            const bool connected = status.kind == PushConnection::Status::Case::connected;
            found->setPushConnected(connected);
            found->setPushStatus(statusText(status));
            // The stream is tried again on its own back-off, often before the next poll: what it finds
            // is the account's news too (said once in the status, no alert). A server that answers
            // without a stream is there all the same; that it has no stream is no news: polling covers it.
            if (connected || status.answered)
                weak->serverReached(found);
            else if (status.kind == PushConnection::Status::Case::failed && status.unreachable
                && found->jmapAccountId())
                weak->serverUnreachable(found, status.message);
            if (status.kind == PushConnection::Status::Case::failed)
                *dropped = true;
            else if (connected && std::exchange(*dropped, false))
                weak->catchUpOnReturn(found);
        });
    });
    push.onChange([weak, id](const PushConnection::StateChange &change) {
        if (!weak)
            return;
        later(weak, [weak, id, change] {
            if (weak)
                weak->handlePush(change, id);
        });
    });
    push.onCalendarAlert([weak, id](const PushConnection::CalendarAlert &alert) {
        if (!weak)
            return;
        later(weak, [weak, id, alert] {
            if (weak)
                weak->handleCalendarAlert(alert, id);
        });
    });
    push.start(*url, authorization);
}

QCoro::Task<> MailModel::startIMAPPush(AccountPointer account)
{
    const std::optional<Mailbox> inbox = account->mailbox(MailboxRole::inbox);
    if (!inbox) {
        account->setPushStatus(QStringLiteral("no inbox to watch"));
        co_return;
    }
    const AccountCredentials &credentials = account->credentials();
    // The watcher held before is released, not stopped: it ends by itself after its current cycle.
    const std::shared_ptr<IMAPPush> watcher = IMAPPush::create(
        credentials.imapConfiguration(), credentials.username, credentials.password, inbox->id, *m_clock);
    account->setIMAPPush(watcher);
    const QUuid id = account->id();
    const QPointer<MailModel> weak(this);
    const auto dropped = std::make_shared<bool>(false);
    watcher->onStatus([weak, id, dropped](bool connected) {
        if (!weak)
            return;
        later(weak, [weak, id, connected, dropped] {
            const AccountPointer found = weak ? weak->account(id) : nullptr;
            if (!found)
                return;
            found->setPushConnected(connected);
            found->setPushStatus(connected ? QStringLiteral("idling") : QStringLiteral("reconnecting"));
            if (connected) {
                // The command link, lost with the server, need not wait out its pause any longer.
                if (const std::shared_ptr<MailBackend> &backend = found->backend())
                    backend->serverAnswered();
                weak->serverReached(found);
            }
            if (!connected)
                *dropped = true;
            else if (std::exchange(*dropped, false))
                weak->catchUpOnReturn(found);
        });
    });
    // The watcher is the first to try the server again after a drop: its failed attempt is the news.
    watcher->onUnreachable([weak, id](const QString &what) {
        if (!weak)
            return;
        later(weak, [weak, id, what] {
            const AccountPointer found = weak ? weak->account(id) : nullptr;
            if (found && found->imapPush() && found->jmapAccountId())
                weak->serverUnreachable(found, what);
        });
    });
    // A large move or deletion is reported one message at a time: the reports that come together ask
    // for one catch-up, and the catch-up merges those that come while it runs.
    const auto asked = std::make_shared<bool>(false);
    watcher->onChange([weak, id, asked](const IMAPPush::Change &) {
        if (!weak || std::exchange(*asked, true))
            return;
        later(weak, [weak, id, asked] {
            *asked = false;
            const AccountPointer found = weak ? weak->account(id) : nullptr;
            if (found)
                weak->m_catchUp->catchUp(found);
        });
    });
    // The command link back on the server: the watcher need not wait out a pause that grew while the
    // server was away (the other way round, the watcher's link wakes the command link).
    if (const std::shared_ptr<MailBackend> &backend = account->backend())
        backend->setReconnectHook([weak, watching = std::weak_ptr<IMAPPush>(watcher)] {
            if (!weak)
                return;
            later(weak, [watching] {
                if (const std::shared_ptr<IMAPPush> watcher = watching.lock())
                    watcher->serverAnswered();
            });
        });
    watcher->start();
    account->setPushStatus(QStringLiteral("starting"));
    m_log->write(pushArea, account->label() + QStringLiteral(": watching ") + inbox->id + QStringLiteral(" over IMAP"));
}

void MailModel::catchUpOnReturn(const AccountPointer &account)
{
    if (account->isRemoved() || !account->jmapAccountId())
        return;
    // Nothing could be reported while the link was down. Asked for a turn later, so that the work that
    // found the server back (a poll, a refresh) catches up itself first and this one is not repeated.
    const QUuid id = account->id();
    const quint64 begun = m_catchUp->passesBegun(id);
    later(this, [weak = QPointer<MailModel>(this), id, begun] {
        const AccountPointer found = weak ? weak->account(id) : nullptr;
        if (!found || weak->m_catchUp->passesBegun(id) != begun)
            return;
        weak->m_log->write(pushArea, found->label() + QStringLiteral(": back, catching up"));
        weak->m_catchUp->catchUp(found);
    });
}

QCoro::Task<> MailModel::handlePush(PushConnection::StateChange change, QUuid accountId)
{
    const AccountPointer account = this->account(accountId);
    if (!account || !account->jmapAccountId())
        co_return;
    const QPointer<MailModel> self(this);
    const QMap<QString, QString> types = change.changed.value(*account->jmapAccountId());
    // Read once, before any of the work below, so a state stored meanwhile does not hide this change.
    const std::optional<QString> knownEmail = co_await readState(m_store, ChangeCatchUp::stateKey(account->id()));
    if (!self)
        co_return;
    m_log->write(pushArea,
        QStringLiteral("change for ") + account->label() + QStringLiteral(": types ") + describe(types)
            + QStringLiteral(", known email state ") + knownEmail.value_or(QStringLiteral("(none)")));

    // Mailboxes first, so the mail changes that follow are filed into mailboxes the account knows.
    if (const auto pushed = types.constFind(QStringLiteral("Mailbox")); pushed != types.cend()) {
        const std::optional<QString> saved = co_await readState(m_store, MailboxSync::stateKey(account->id()));
        if (!self)
            co_return;
        if (saved != *pushed) {
            co_await syncMailboxes(account, false);
            if (!self)
                co_return;
        }
    }
    if (types.contains(QStringLiteral("SieveScript")) && (m_ruleDocument || m_rulesAreForeign)) {
        co_await loadRules();
        if (!self)
            co_return;
    }
    if (const auto pushed = types.constFind(QStringLiteral("Email")); pushed != types.cend()) {
        // A delivery is already covered by the Email change.
        if (knownEmail != *pushed)
            co_await m_catchUp->applyEmailChanges(account, *pushed);
        co_return;
    }
    if (types.contains(QStringLiteral("EmailDelivery")))
        co_await catchUpChanges(account);
}

} // namespace ostrel
