#pragma once
// A cache of one account whose Inbox holds 100,000 messages (every tenth a shipping notice from a list,
// the rest reports; a third unread; a minute apart), and a model started over it with date sections
// and categories on: the setting of the list benchmarks.

#include "core/AccountList.h"
#include "core/Clock.h"
#include "core/Keychain.h"
#include "core/MailLog.h"
#include "core/Uuid.h"
#include "model/MailModel.h"
#include "platform/MemorySecretStore.h"
#include "platform/UserDefaults.h"
#include "preferences/Preferences.h"
#include "store/MailStore.h"

#include <QCoroTask>
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <cstdio>
#include <functional>

namespace ostrel::bench {

inline bool spinUntil(const std::function<bool()> &condition)
{
    QElapsedTimer limit;
    limit.start();
    while (!condition()) {
        if (limit.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

class CachedMailbox {
public:
    static constexpr int messageCount = 100000;

    QTcpServer server;
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("mail.sqlite"));
    AccountCredentials credentials { QUuid::createUuid(), QStringLiteral("http://127.0.0.1:1"),
        QStringLiteral("me@example.com"), QStringLiteral("pw"), QString(), QString() };
    QString account = uuidText(credentials.id);
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    std::unique_ptr<UserDefaults> accountDefaults = UserDefaults::inMemory();
    Preferences preferences { *defaults };
    std::unique_ptr<MailLog> log;
    std::unique_ptr<MailModel> model;
    // When set, given the newest messages (oldest first) after every envelope is written, to add their
    // bodies: they are stored again with them, as the offline download leaves them.
    std::function<void(QList<Email> &)> addBodies;
    qsizetype bodiedCount = 0;

    static Email envelope(int n, qint64 second)
    {
        Email email(QStringLiteral("M%1").arg(n));
        email.blobId = QStringLiteral("B%1").arg(n);
        email.threadId = QStringLiteral("T%1").arg(n / 3);
        email.mailboxIds = JMAPSet { { QStringLiteral("inbox"), true } };
        email.keywords = JMAPSet { { QStringLiteral("$seen"), (n % 3) != 0 } };
        email.size = 2000 + n % 5000;
        email.receivedAt = QDateTime::fromSecsSinceEpoch(second, QTimeZone::utc());
        email.from = QList<EmailAddress> { EmailAddress(
            QStringLiteral("Sender %1").arg(n % 97), QStringLiteral("sender%1@example.com").arg(n % 97)) };
        email.to = QList<EmailAddress> { EmailAddress(QStringLiteral("Me"), QStringLiteral("me@example.com")) };
        email.subject = n % 10 == 0 ? QStringLiteral("Your order %1 has shipped").arg(n)
                                    : QStringLiteral("Quarterly report number %1 and some words").arg(n);
        email.preview = QStringLiteral("Hello, here is the preview text of message %1, long enough to look like "
                                       "the first line of a real message body.")
                            .arg(n);
        if (n % 10 == 0)
            email.listUnsubscribe = QStringLiteral("<mailto:leave@shop.example>");
        return email;
    }

    // Writes the cache; false when the model did not come up over it with the whole cached Inbox.
    bool prepare()
    {
        if (!server.listen(QHostAddress::LocalHost))
            return false;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (server.hasPendingConnections())
                server.nextPendingConnection()->setParent(&server);
        });
        credentials.serverURL = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
        Keychain::setStore(std::make_shared<MemorySecretStore>());
        {
            std::unique_ptr<MailStore> store = QCoro::waitFor(MailStore::open(path));
            Mailbox inbox;
            inbox.id = QStringLiteral("inbox");
            inbox.name = QStringLiteral("Inbox");
            inbox.role = QStringLiteral("inbox");
            QCoro::waitFor(store->save(QList<Mailbox> { inbox }, account));
            const qint64 start = QDateTime::currentSecsSinceEpoch() - messageCount * 60;
            for (int batch = 0; batch < messageCount; batch += 10000) {
                QList<Email> emails;
                for (int n = batch; n < batch + 10000; ++n)
                    emails.append(envelope(n, start + n * 60));
                QCoro::waitFor(store->save(emails, account));
            }
            if (addBodies && bodiedCount > 0) {
                QList<Email> newest;
                for (qsizetype n = messageCount - bodiedCount; n < messageCount; ++n)
                    newest.append(envelope(int(n), start + n * 60));
                addBodies(newest);
                if (QCoro::waitFor(store->saveBodies(newest, account)) != newest.size())
                    return false;
            }
        }
        std::fprintf(stderr, "cache of %d messages written\n", messageCount);
        preferences.setShowMailCategories(true);
        preferences.setGroupMessagesByDate(true);
        AccountList::save({ credentials }, *accountDefaults);
        log = std::make_unique<MailLog>(folder.filePath(QStringLiteral("log")), Clock::system());
        model = startModel();
        return model != nullptr;
    }

    // A model over the cache, started, with the whole cached Inbox loaded; none when that failed.
    // Several models may share the cache.
    std::unique_ptr<MailModel> startModel()
    {
        MailModelServices services;
        services.preferences = &preferences;
        services.accountDefaults = accountDefaults.get();
        const QString file = path;
        services.openStore = [file]() { return MailStore::open(file); };
        services.log = log.get();
        auto started = std::make_unique<MailModel>(services);
        // Not awaited: the start goes on waiting for the silent server, the cache shows before that.
        started->start();
        if (!spinUntil([&] { return started->selection() && fullyLoaded(*started); }))
            return nullptr;
        return started;
    }

    static bool fullyLoaded(const MailModel &model)
    {
        return model.messages().size() == MailModel::cachedListLimit && !model.isLoadingList();
    }
    bool fullyLoaded() const { return fullyLoaded(*model); }

    ~CachedMailbox()
    {
        model.reset();
        Keychain::setStore(nullptr);
    }
};

} // namespace ostrel::bench
