#pragma once

#include "platform/KeychainBackend.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace vivevod {

// The statuses of the four item operations below: 0 for success, the two answers an operation
// handles itself, and otherwise the secret store's refusal (KeychainStatus raw value, 1..4).
namespace SyncKeychainStatus {
constexpr std::int32_t success = 0;
constexpr std::int32_t itemNotFound = -25300;
constexpr std::int32_t duplicateItem = -25299;
}  // namespace SyncKeychainStatus

// The error of the whole sync keychain layer. `detail` is the store's message, for logs; it never
// holds a secret.
struct SyncKeychainError {
    enum class Kind {
        unexpectedStatus,         // status: a status the operation does not handle itself
        malformedVaultKey,        // byteCount: stored library-key bytes are not 32 bytes
        dataConversion,           // a query succeeded but its result was not the expected data
        inaccessibleItem,         // update said missing, then add said already present
        malformedDeviceIdentity,  // the stored identity is not a valid identity record
    };
    Kind kind = Kind::unexpectedStatus;
    std::int32_t status = 0;
    int byteCount = 0;
    QString detail;

    static SyncKeychainError unexpected(std::int32_t s, QString d = {}) {
        return {Kind::unexpectedStatus, s, 0, std::move(d)};
    }
    static SyncKeychainError of(Kind k) { return {k, 0, 0, {}}; }
    QString description() const;
    // Equal when kind and payload are; the detail is not compared.
    friend bool operator==(const SyncKeychainError& a, const SyncKeychainError& b) {
        return a.kind == b.kind && a.status == b.status && a.byteCount == b.byteCount;
    }
};

enum class SyncKeychainAccessibility {
    deviceOnly,     // not synchronizable
    iCloudRoaming,  // marked synchronizable (Linux has no roaming keychain; kept like any other)
};

// What a query finds: the secret and the stamp kept with it (none when empty).
struct SyncKeychainFound {
    QByteArray data;
    std::optional<QByteArray> stamp;
};

// The four calls an item goes through. `system` binds them to a KeychainBackend (the desktop's
// Secret Service in the application); tests may bind them to anything that keeps the contract:
// - copyMatching: status and, on success, what was found (none: the result was not data);
// - add: creates the item; duplicateItem when it exists;
// - update: replaces the data (when given) and the stamp (when given) of an existing item;
//   itemNotFound when there is none;
// - remove: deletes the item; itemNotFound when there is none.
struct SyncKeychainSecItemAPI {
    struct Attributes {
        std::optional<QByteArray> data;
        std::optional<QByteArray> stamp;
    };
    std::function<std::int32_t(const KeychainItemKey&, std::optional<SyncKeychainFound>*,
                               QString* detail)>
        copyMatching;
    std::function<std::int32_t(const KeychainItemKey&, const Attributes&, QString* detail)> add;
    std::function<std::int32_t(const KeychainItemKey&, const Attributes&, QString* detail)> update;
    std::function<std::int32_t(const KeychainItemKey&, QString* detail)> remove;

    // Over a keychain backend. The stamp is kept with the secret in the same item: the stored
    // secret is 0x01, the stamp's length (u16 BE), the stamp, then the data.
    static SyncKeychainSecItemAPI system(
        std::shared_ptr<KeychainBackend> backend = KeychainBackend::shared());
};

// The read/write/delete of one keychain slot, what the key-group migration programs against.
class SyncKeychainSlot {
  public:
    virtual ~SyncKeychainSlot() = default;
    virtual std::expected<std::optional<QByteArray>, SyncKeychainError> read() const = 0;
    virtual std::expected<void, SyncKeychainError> write(const QByteArray& data) const = 0;
    virtual std::expected<void, SyncKeychainError> remove() const = 0;
};

class SyncStampedKeychainSlot : public SyncKeychainSlot {
  public:
    virtual std::expected<std::optional<SyncKeychainFound>, SyncKeychainError> readStamped()
        const = 0;
    virtual std::expected<void, SyncKeychainError> write(
        const QByteArray& data, const std::optional<QByteArray>& stamp) const = 0;
    virtual std::expected<void, SyncKeychainError> setStamp(const QByteArray& stamp) const = 0;
    using SyncKeychainSlot::write;
};

// Describes one generic-password item of sync; two items with the same service, account,
// accessibility and access group address the same entry. A plain value: any thread; no lock is
// held across the calls of a write.
class SyncKeychainItem final : public SyncStampedKeychainSlot {
  public:
    SyncKeychainItem(QString service, QString account, SyncKeychainAccessibility accessibility,
                     std::optional<QString> accessGroup, SyncKeychainSecItemAPI secItem);

    KeychainItemKey baseQuery() const;

    std::expected<std::optional<QByteArray>, SyncKeychainError> read() const override;
    std::expected<std::optional<SyncKeychainFound>, SyncKeychainError> readStamped() const override;
    // Update, then add when the item is missing. Without a stamp an existing item's stamp stays.
    std::expected<void, SyncKeychainError> write(
        const QByteArray& data, const std::optional<QByteArray>& stamp) const override;
    std::expected<void, SyncKeychainError> write(const QByteArray& data) const override {
        return write(data, std::nullopt);
    }
    // Replaces the stamp of an existing item; a missing item is unexpectedStatus(itemNotFound).
    std::expected<void, SyncKeychainError> setStamp(const QByteArray& stamp) const override;
    // A missing item is no error.
    std::expected<void, SyncKeychainError> remove() const override;

    const QString& service() const { return m_service; }
    const QString& account() const { return m_account; }
    const std::optional<QString>& accessGroup() const { return m_accessGroup; }

  private:
    QString m_service;
    QString m_account;
    SyncKeychainAccessibility m_accessibility;
    std::optional<QString> m_accessGroup;
    SyncKeychainSecItemAPI m_secItem;
};

// The names of sync's keychain items.
namespace SyncKeychainAttributes {
inline const QString deviceIdentityService = QStringLiteral("ziri.roredodaz.vivevod.sync.device");
inline const QString deviceIdentityAccount = QStringLiteral("device-identity");
inline const QString deviceIdentityAccountProd = QStringLiteral("device-identity-prod");
inline const QString vaultKeyService = QStringLiteral("ziri.roredodaz.vivevod.sync.vault");
inline const QString vaultKeyAccount = QStringLiteral("vault-key");
inline const QString vaultKeyAccountDev = QStringLiteral("vault-key-dev");
// The access groups are item attributes of the Secret Service here ("group"); the shared group
// is where the library key lives, the application's own group its legacy place.
inline const QString teamPrefix = QStringLiteral("ziri.roredodaz.");
inline const QString sharedAccessGroup = teamPrefix + QStringLiteral("shared");
inline const QString appAccessGroup = teamPrefix + QStringLiteral("vivevod");
}  // namespace SyncKeychainAttributes

}  // namespace vivevod
