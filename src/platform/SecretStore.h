#pragma once
// A secure store of passwords, one per service and account name: the system's keyring on Linux
// (LibsecretStore) or memory in tests (MemorySecretStore). There is deliberately no store that keeps
// passwords in a plain file.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <optional>
#include <stdexcept>

namespace ostrel {

// The store could not be reached or refused the operation; the message says why in the keyring's own
// words (for example "Cannot autolaunch D-Bus without X11 $DISPLAY").
class SecretStoreError : public std::runtime_error {
public:
    explicit SecretStoreError(const QString &message);
    QString message() const { return QString::fromUtf8(what()); }
};

// The name of one item. An item stored with an access group is also found by a name without one;
// a name with a group finds only items of that group.
struct SecretItemName {
    QString service;
    QString account;
    std::optional<QString> accessGroup;
};

class SecretStore {
public:
    virtual ~SecretStore();

    // The secret of the first item matching the name; absent when there is none. Throws
    // SecretStoreError when the store cannot answer.
    virtual std::optional<QByteArray> read(const SecretItemName &name) = 0;
    // Stores the secret under exactly this name, replacing the item's earlier secret. Throws
    // SecretStoreError when it cannot be stored.
    virtual void write(const SecretItemName &name, const QByteArray &secret) = 0;
    // Deletes every item matching the name; true when at least one was deleted, false when there was
    // none. Throws SecretStoreError when the store cannot answer.
    virtual bool remove(const SecretItemName &name) = 0;
};

} // namespace ostrel
