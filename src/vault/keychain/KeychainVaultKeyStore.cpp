/*
 * Moves one library key between the vault manager's types and a keychain item, and withholds a key
 * whose stamp belongs to another owner scope. Saving writes key and stamp together; loading first
 * lets the group migration run when there is a legacy item, then checks the stamp and only after
 * that decodes the bytes. The load, save and clear overrides wrap loadKey, saveKey and clearKey
 * and reduce the keychain error to its description text.
 */
#include "KeychainVaultKeyStore.h"

#include "VaultCrypto.h"
#include "VaultKeyGroupMigration.h"

namespace vivevod {

KeychainVaultKeyStore::KeychainVaultKeyStore(const QString& service, const QString& account,
                                             const std::optional<QString>& accessGroup,
                                             const SyncKeychainSecItemAPI& secItem)
    : m_item(service, account, SyncKeychainAccessibility::iCloudRoaming, accessGroup, secItem) {
    // Only the shared group has a legacy place to migrate from. With no group or a different one,
    // m_legacyItem stays empty and the branches on it are skipped.
    if (accessGroup && *accessGroup == SyncKeychainAttributes::sharedAccessGroup) {
        m_legacyItem.emplace(service, account, SyncKeychainAccessibility::iCloudRoaming,
                             SyncKeychainAttributes::appAccessGroup, secItem);
    }
}

QByteArray KeychainVaultKeyStore::ownershipStamp(const QString& ownerScope,
                                                 const QByteArray& keyBytes) {
    // No separator is needed between the two parts: a key that decodeKey accepts has a fixed
    // length, so the split is unambiguous.
    return vaultcrypto::sha256(ownerScope.toUtf8() + keyBytes);
}

std::expected<VaultKey, SyncKeychainError> KeychainVaultKeyStore::decodeKey(
    const QByteArray& data) {
    auto key = VaultKey::fromData(data);
    if (!key) {
        SyncKeychainError error = SyncKeychainError::of(SyncKeychainError::Kind::malformedVaultKey);
        error.byteCount = static_cast<int>(data.size());
        return std::unexpected(error);
    }
    return *key;
}

std::expected<std::optional<VaultKey>, SyncKeychainError> KeychainVaultKeyStore::verified(
    const SyncKeychainItem& item, const QString& ownerScope, bool stampUnstamped) const {
    const auto found = item.readStamped();
    if (!found) {
        return std::unexpected(found.error());
    }
    if (!*found) {
        return std::nullopt;
    }
    const QByteArray expected = ownershipStamp(ownerScope, (*found)->data);
    if ((*found)->stamp) {
        // A mismatch means the key was stamped for another scope or its bytes changed; it reads as
        // absent, not as an error, and the item is left untouched.
        if (*(*found)->stamp != expected) {
            return std::nullopt;
        }
        auto key = decodeKey((*found)->data);
        if (!key) {
            return std::unexpected(key.error());
        }
        return *key;
    }
    if (!stampUnstamped) {
        return std::nullopt;
    }
    // Decoding comes before stamping, so bytes that are no valid key are reported and never get a
    // stamp.
    auto key = decodeKey((*found)->data);
    if (!key) {
        return std::unexpected(key.error());
    }
    // A failed stamp is tried again by the next load.
    (void)item.setStamp(expected);
    return *key;
}

std::expected<std::optional<VaultKey>, SyncKeychainError> KeychainVaultKeyStore::loadKey(
    const QString& ownerScope) const {
    if (m_legacyItem) {
        // Must run before the primary item is read, since the migration may only now put the key
        // there. Outcomes other than the two below fall through to the normal primary load.
        const auto [outcome, bytes] = VaultKeyGroupMigration(*m_legacyItem, m_item).run();
        if (outcome == VaultKeyGroupMigration::Outcome::sharedGroupUnavailable ||
            outcome == VaultKeyGroupMigration::Outcome::readBackMismatch) {
            // The key stays in the legacy item; it is handed out only when that item's own stamp
            // verifies for this owner scope, like every other load. An unstamped legacy key is not
            // stamped here (the migration leaves the legacy item alone) and reads as absent.
            if (!bytes) {
                return std::nullopt;
            }
            const auto legacy = verified(*m_legacyItem, ownerScope, false);
            // The legacy item is read again here; comparing with the migration's bytes rejects a
            // key replaced in between. A read error or a malformed key also ends as absent on this
            // path.
            if (!legacy || !*legacy || !constantTimeEqual((**legacy).rawBytes(), *bytes)) {
                return std::nullopt;
            }
            return *legacy;
        }
    }
    return verified(m_item, ownerScope, true);
}

std::expected<void, SyncKeychainError> KeychainVaultKeyStore::saveKey(
    const VaultKey& key, const QString& ownerScope) const {
    return m_item.write(key.rawBytes(), ownershipStamp(ownerScope, key.rawBytes()));
}

std::expected<void, SyncKeychainError> KeychainVaultKeyStore::clearKey() const {
    if (const auto removed = m_item.remove(); !removed) {
        return std::unexpected(removed.error());
    }
    if (m_legacyItem) {
        (void)m_legacyItem->remove();
    }
    return {};
}

bool KeychainVaultKeyStore::hasStoredKey() const {
    const auto primary = m_item.read();
    // Presence only: neither the stamp nor the length is checked, so this can be true while
    // loadKey returns no key.
    if (primary && *primary) {
        return true;
    }
    if (m_legacyItem) {
        const auto legacy = m_legacyItem->read();
        return legacy && *legacy;
    }
    return false;
}

std::expected<std::optional<VaultKey>, VaultKeyStoreError> KeychainVaultKeyStore::load(
    const QString& ownerScope) {
    auto key = loadKey(ownerScope);
    if (!key) {
        return std::unexpected(VaultKeyStoreError{key.error().description()});
    }
    return *key;
}

std::expected<void, VaultKeyStoreError> KeychainVaultKeyStore::save(const VaultKey& key,
                                                                    const QString& ownerScope) {
    if (auto saved = saveKey(key, ownerScope); !saved) {
        return std::unexpected(VaultKeyStoreError{saved.error().description()});
    }
    return {};
}

std::expected<void, VaultKeyStoreError> KeychainVaultKeyStore::clear() {
    if (auto cleared = clearKey(); !cleared) {
        return std::unexpected(VaultKeyStoreError{cleared.error().description()});
    }
    return {};
}

}  // namespace vivevod
