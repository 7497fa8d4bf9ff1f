/*
 * Carries error text as UTF-8, which message() decodes again.
 */
#include "platform/SecretStore.h"

namespace ostrel {

SecretStoreError::SecretStoreError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

SecretStore::~SecretStore() = default;

} // namespace ostrel
