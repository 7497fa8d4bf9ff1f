#pragma once
// A secret store in memory, for tests: the same matching rules as the keyring, and a switch that makes
// every call fail the way an unreachable keyring does.

#include "platform/SecretStore.h"

#include <QtCore/QList>
#include <optional>

namespace ostrel {

class MemorySecretStore : public SecretStore {
public:
    struct Item {
        SecretItemName name;
        QByteArray secret;
    };

    std::optional<QByteArray> read(const SecretItemName &name) override;
    void write(const SecretItemName &name, const QByteArray &secret) override;
    bool remove(const SecretItemName &name) override;

    // Every item, in the order stored.
    const QList<Item> &items() const { return m_items; }
    // While set, every call throws SecretStoreError with this message.
    void setFailure(std::optional<QString> message) { m_failure = std::move(message); }

private:
    void failIfAsked() const;

    QList<Item> m_items;
    std::optional<QString> m_failure;
};

} // namespace ostrel
