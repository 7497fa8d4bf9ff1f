#pragma once
// A keyring in memory that writes down every call asked of it ("read", "write" or "remove", the
// service and the account name) and can refuse the calls of one service as a locked keyring does.

#include "platform/MemorySecretStore.h"

#include <QtCore/QStringList>

namespace ostrel {

class RecordingSecretStore : public MemorySecretStore {
public:
    QStringList calls;
    // While set, every call for this service throws SecretStoreError.
    std::optional<QString> refusedService;

    std::optional<QByteArray> read(const SecretItemName &name) override
    {
        note(QStringLiteral("read"), name);
        return MemorySecretStore::read(name);
    }
    void write(const SecretItemName &name, const QByteArray &secret) override
    {
        note(QStringLiteral("write"), name);
        MemorySecretStore::write(name, secret);
    }
    bool remove(const SecretItemName &name) override
    {
        note(QStringLiteral("remove"), name);
        return MemorySecretStore::remove(name);
    }

private:
    void note(const QString &operation, const SecretItemName &name)
    {
        calls.append(operation + u' ' + name.service + u' ' + name.account);
        if (refusedService == name.service)
            throw SecretStoreError(QStringLiteral("The keyring is locked"));
    }
};

} // namespace ostrel
