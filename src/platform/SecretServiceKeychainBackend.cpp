/*
 * Stores, finds and removes secrets through libsecret's blocking calls. Each operation takes the
 * mutex, turns the key into an attribute table and makes its call with the shared schema; a GError
 * goes through mapped(), which picks a status and frees it. Secret values and errors are released
 * by hand, while the attribute table is held by a unique_ptr.
 */
#include "platform/SecretServiceKeychainBackend.h"

// glib's headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <memory>

namespace vivevod {
namespace {

const SecretSchema* schema() {
    // Static, so the pointer handed out stays valid after the call returns. The entry with a null
    // name ends the attribute list. With SECRET_SCHEMA_NONE, libsecret matches the schema name
    // too, so items with equal attributes under another schema are not found.
    static const SecretSchema kSchema = {
        "ziri.roredodaz.vivevod.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"group", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"synchronizable", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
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
    return &kSchema;
}

struct HashTableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableDeleter>;

Attributes attributesOf(const KeychainItemKey& key) {
    // The table frees its names and values with g_free, so both must be g_strdup copies; the UTF-8
    // buffer behind a value lasts only until the end of the insert statement.
    Attributes table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    const auto put = [&](const char* name, const QString& value) {
        g_hash_table_insert(table.get(), g_strdup(name), g_strdup(value.toUtf8().constData()));
    };
    put("service", key.service);
    put("account", key.account);
    // A key with no group and one with an empty group give the same attribute, and so address the
    // same item.
    put("group", key.group.value_or(QString()));
    put("synchronizable", key.synchronizable ? QStringLiteral("true") : QStringLiteral("false"));
    return table;
}

// Takes ownership of the error and frees it, so callers must not use it afterwards. Null is
// accepted and gives Failed with a fixed text.
KeychainError mapped(GError* error) {
    if (error == nullptr) {
        return KeychainError::unexpected(KeychainStatus::Failed,
                                         QStringLiteral("the service reported no reason"));
    }
    // Copied out before g_error_free() releases the message.
    const QString detail = QString::fromUtf8(error->message);
    // An error from a domain not tested below keeps this status.
    KeychainStatus status = KeychainStatus::Failed;
    if (error->domain == SECRET_ERROR) {
        status =
            error->code == SECRET_ERROR_IS_LOCKED ? KeychainStatus::Locked : KeychainStatus::Failed;
    } else if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_SPAWN_FAILED:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_FILE_NOT_FOUND:
                status = KeychainStatus::ServiceUnavailable;
                break;
            case G_DBUS_ERROR_ACCESS_DENIED:
            case G_DBUS_ERROR_AUTH_FAILED:
                status = KeychainStatus::Denied;
                break;
            default:
                status = KeychainStatus::Failed;
        }
    } else if (error->domain == G_IO_ERROR) {
        // A dismissed unlock prompt ends the call as cancelled; a missing bus as an I/O error.
        status = error->code == G_IO_ERROR_CANCELLED ? KeychainStatus::Locked
                                                     : KeychainStatus::ServiceUnavailable;
    }
    g_error_free(error);
    return KeychainError::unexpected(status, detail);
}

}  // namespace

std::expected<void, KeychainError> SecretServiceKeychainBackend::store(const KeychainItemKey& key,
                                                                       const QByteArray& secret,
                                                                       const QString& label) {
    std::lock_guard lock(m_mutex);
    const Attributes attributes = attributesOf(key);
    SecretValue* value =
        secret_value_new(secret.constData(), secret.size(), "application/octet-stream");
    GError* error = nullptr;
    const gboolean stored =
        secret_password_storev_binary_sync(schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                           label.toUtf8().constData(), value, nullptr, &error);
    // Drops this function's reference on success and failure alike, before the early return.
    secret_value_unref(value);
    if (!stored) {
        return std::unexpected(mapped(error));
    }
    return {};
}

std::expected<std::optional<QByteArray>, KeychainError> SecretServiceKeychainBackend::find(
    const KeychainItemKey& key) {
    std::lock_guard lock(m_mutex);
    const Attributes attributes = attributesOf(key);
    GError* error = nullptr;
    SecretValue* value =
        secret_password_lookupv_binary_sync(schema(), attributes.get(), nullptr, &error);
    if (error != nullptr) {
        if (value != nullptr) {
            secret_value_unref(value);
        }
        return std::unexpected(mapped(error));
    }
    // No value and no error means nothing matched: the call succeeds with an empty optional, which
    // callers can tell from a failure.
    if (value == nullptr) {
        return std::optional<QByteArray>();
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // The bytes belong to the SecretValue, so they are copied before it is released; the explicit
    // length keeps zero bytes inside the secret.
    QByteArray result(bytes, qsizetype(length));
    secret_value_unref(value);
    return std::optional<QByteArray>(std::move(result));
}

std::expected<void, KeychainError> SecretServiceKeychainBackend::remove(
    const KeychainItemKey& key) {
    std::lock_guard lock(m_mutex);
    const Attributes attributes = attributesOf(key);
    GError* error = nullptr;
    // False without an error means that nothing matched, which is no failure.
    secret_password_clearv_sync(schema(), attributes.get(), nullptr, &error);
    if (error != nullptr) {
        return std::unexpected(mapped(error));
    }
    return {};
}

}  // namespace vivevod
