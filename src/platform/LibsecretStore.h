#pragma once
// Passwords in the Secret Service (GNOME Keyring, KWallet's bridge) through libsecret's synchronous
// calls. Items carry the attributes "service", "account" and, when given, "accessGroup", and live in
// the default collection (the login keyring).

#include "platform/SecretStore.h"

namespace ostrel {

class LibsecretStore : public SecretStore {
public:
    std::optional<QByteArray> read(const SecretItemName &name) override;
    void write(const SecretItemName &name, const QByteArray &secret) override;
    bool remove(const SecretItemName &name) override;
};

} // namespace ostrel
