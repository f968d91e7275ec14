#pragma once

#include "SyncKeychainItem.h"
#include "VaultKeyLocalStore.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <optional>

namespace vivevod {

// Keeps the library key in the keychain for the vault manager: the 32 raw bytes as the item's
// data, and beside them the ownership stamp SHA-256(owner scope UTF-8 ‖ key bytes) that ties the
// key to one owner scope. A key is returned only when its stamp verifies for the loading scope;
// an unstamped primary item (as the group migration leaves one) is stamped by its first load.
// When the store is built for the shared access group it also has the legacy item (the
// application's own group) and runs the group migration at the start of every load.
//
// Holds no lock; its one user is the vault manager. Any thread.
class KeychainVaultKeyStore final : public VaultKeyLocalStore {
  public:
    KeychainVaultKeyStore(const QString& service, const QString& account,
                          const std::optional<QString>& accessGroup,
                          const SyncKeychainSecItemAPI& secItem = SyncKeychainSecItemAPI::system());

    std::expected<std::optional<VaultKey>, VaultKeyStoreError> load(
        const QString& ownerScope) override;
    std::expected<void, VaultKeyStoreError> save(const VaultKey& key,
                                                 const QString& ownerScope) override;
    std::expected<void, VaultKeyStoreError> clear() override;

    // The same operations with the keychain's own error.
    std::expected<std::optional<VaultKey>, SyncKeychainError> loadKey(
        const QString& ownerScope) const;
    std::expected<void, SyncKeychainError> saveKey(const VaultKey& key,
                                                   const QString& ownerScope) const;
    std::expected<void, SyncKeychainError> clearKey() const;

    // True when the primary item, or else the legacy item, holds data; read errors count as none.
    bool hasStoredKey() const;

    static QByteArray ownershipStamp(const QString& ownerScope, const QByteArray& keyBytes);
    static std::expected<VaultKey, SyncKeychainError> decodeKey(const QByteArray& data);

    const SyncKeychainItem& item() const { return m_item; }
    const std::optional<SyncKeychainItem>& legacyItem() const { return m_legacyItem; }

  private:
    std::expected<std::optional<VaultKey>, SyncKeychainError> verified(const SyncKeychainItem& item,
                                                                       const QString& ownerScope,
                                                                       bool stampUnstamped) const;

    SyncKeychainItem m_item;
    std::optional<SyncKeychainItem> m_legacyItem;
};

}  // namespace vivevod
