/*
 * Stores, reads and deletes passwords through libsecret's synchronous calls, so each operation
 * blocks the calling thread until the keyring answers. Every call turns the item name into a fresh
 * attribute table and passes it along with one shared schema; no state is kept between calls. A
 * GError from libsecret ends in fail(), which throws SecretStoreError, while a missing item is an
 * ordinary result.
 */
#include "platform/LibsecretStore.h"

// GLib's headers use "signals" as a member name, which Qt defines as a keyword macro.
#undef signals
#include <libsecret/secret.h>

#include <memory>

namespace ostrel {

namespace {

// Items are found by their attributes alone, whatever schema name they were stored with, so an item
// written by another tool under the same service and account is the same item.
const SecretSchema *schema()
{
    static const SecretSchema instance = {
        "com.ostrel.client.Password",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "accessGroup", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SecretSchemaAttributeType(0) },
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &instance;
}

struct HashTableDeleter {
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableDeleter>;

// Without an access group the attribute is left out, not set to an empty string, so a search then
// places no condition on it.
Attributes attributes(const SecretItemName &name)
{
    Attributes table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    auto put = [&table](const char *key, const QString &value) {
        // The table frees keys and values with g_free, so both must be GLib copies; the UTF-8
        // temporary is gone after this statement.
        g_hash_table_insert(table.get(), g_strdup(key), g_strdup(value.toUtf8().constData()));
    };
    put("service", name.service);
    put("account", name.account);
    if (name.accessGroup)
        put("accessGroup", *name.accessGroup);
    return table;
}

// Takes ownership of `error`, which may be null; the text is copied out before the error is freed.
[[noreturn]] void fail(GError *error, const char *fallback)
{
    const QString message = error && error->message ? QString::fromUtf8(error->message) : QString::fromUtf8(fallback);
    if (error)
        g_error_free(error);
    throw SecretStoreError(message);
}

} // namespace

std::optional<QByteArray> LibsecretStore::read(const SecretItemName &name)
{
    GError *error = nullptr;
    SecretValue *value = secret_password_lookupv_binary_sync(schema(), attributes(name).get(), nullptr, &error);
    if (error)
        fail(error, "The keyring could not be read.");
    // Null without an error means that no item matched.
    if (!value)
        return std::nullopt;
    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    // Copies the bytes, which belong to `value`, before the unref; the explicit length keeps any
    // zero bytes.
    QByteArray secret(bytes, qsizetype(length));
    secret_value_unref(value);
    return secret;
}

void LibsecretStore::write(const SecretItemName &name, const QByteArray &secret)
{
    GError *error = nullptr;
    SecretValue *value = secret_value_new(secret.constData(), secret.size(), "text/plain");
    const QByteArray label = QStringLiteral("Ostrel password for %1").arg(name.account).toUtf8();
    const gboolean stored = secret_password_storev_binary_sync(
        schema(), attributes(name).get(), SECRET_COLLECTION_DEFAULT, label.constData(), value, nullptr, &error);
    // Released before the check, since fail() throws.
    secret_value_unref(value);
    if (error || !stored)
        fail(error, "The keyring did not store the password.");
}

bool LibsecretStore::remove(const SecretItemName &name)
{
    GError *error = nullptr;
    const gboolean removed = secret_password_clearv_sync(schema(), attributes(name).get(), nullptr, &error);
    if (error)
        fail(error, "The keyring could not be changed.");
    // False means nothing was removed, without an error.
    return removed;
}

} // namespace ostrel
