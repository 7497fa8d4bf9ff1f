#pragma once
// One account against a real server with the model made and connected, and the offline download run
// by the test: the passes, the cache's view of the account and its bookkeeping keys.

#include "ModelTestSupport.h"

#include "model/OfflineSync.h"

namespace ostrel::modeltest {

struct OfflinePasses {
    ModelFixture fixture;
    MailModel *model = nullptr;

    // Without `makeBackend`, the account gets the program's own back end for its settings. `now` is
    // the time of every window.
    OfflinePasses(const AccountCredentials &credentials, const QDateTime &now,
        const MailAccount::BackendFactory &makeBackend = {})
    {
        fixture.clock.setNow(now);
        fixture.clock.setTimeZone(QTimeZone::systemTimeZone());
        if (makeBackend)
            fixture.backends[credentials.id] = makeBackend(credentials);
        else
            fixture.realBackends = true;
        fixture.saveAccounts({ credentials });
        model = &fixture.make();
        run(model->start());
        // Start-up loads the Inbox's newest page into the list (and the cache) and refines its previews:
        // let that end and start the passes from an empty cache, as a first offline run would.
        settleList(*model);
        ModelFixture::waitFor([&] {
            for (const MessageItem &row : model->messages())
                if (!row.email.refinedPreview)
                    return false;
            return true;
        });
        const QSet<QString> listed = run(model->store()->cachedIds(accountId()));
        run(model->store()->deleteEmails(accountId(), QStringList(listed.cbegin(), listed.cend())));
    }
    MailModel::AccountPointer account() const { return model->accounts().first(); }
    QString accountId() const { return uuidText(account()->id()); }
    std::optional<QDateTime> cutoff(const QString &window) const
    {
        return OfflineRetention::fromRawValue(window)->cutoff(fixture.clock);
    }
    void pass(const QString &window, std::stop_token token = {})
    {
        run(model->offlineSync().run(model->accounts(), window, cutoff(window), token));
    }
    // A pass stopped when the progress line numbered `stopAt` (from 1) is published.
    void passStoppedAt(const QString &window, int stopAt)
    {
        std::stop_source stop;
        int seen = 0;
        const auto connection = QObject::connect(model, &MailModel::changed, model, [&](MailModel::Property p) {
            if (p == MailModel::Property::offlineProgress && ++seen == stopAt)
                stop.request_stop();
        });
        pass(window, stop.get_token());
        QObject::disconnect(connection);
    }
    // The account's cached ids, sorted.
    QStringList cached() const
    {
        QStringList ids = run(model->store()->cachedIds(accountId())).values();
        ids.sort();
        return ids;
    }
    qint64 missingBodies() const { return run(model->store()->countMissingBodies(accountId(), std::nullopt)); }
    // The bookkeeping key "offline.<kind>.<account>[.<mailbox>]".
    std::optional<QString> key(const QString &kind, const QString &mailbox = {}) const
    {
        return run(model->store()->state(QStringLiteral("offline.") + kind + QLatin1Char('.') + accountId()
            + (mailbox.isEmpty() ? QString() : QLatin1Char('.') + mailbox)));
    }
};

} // namespace ostrel::modeltest
