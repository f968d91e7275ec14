#pragma once

#include "VaultKey.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <mutex>
#include <optional>

namespace vivevod {

// Compares two byte strings in time that depends only on their length: different lengths are
// unequal at once; otherwise every byte pair is looked at.
bool constantTimeEqual(const QByteArray& a, const QByteArray& b);

// Why a local store could not do what it was asked; `detail` is for logs and holds no secret.
struct VaultKeyStoreError {
    QString detail;
    friend bool operator==(const VaultKeyStoreError&, const VaultKeyStoreError&) = default;
};

// Where the vault manager keeps the library key on this machine. A key is returned only for the
// owner scope it was kept for.
class VaultKeyLocalStore {
  public:
    virtual ~VaultKeyLocalStore() = default;
    virtual std::expected<std::optional<VaultKey>, VaultKeyStoreError> load(
        const QString& ownerScope) = 0;
    virtual std::expected<void, VaultKeyStoreError> save(const VaultKey& key,
                                                         const QString& ownerScope) = 0;
    virtual std::expected<void, VaultKeyStoreError> clear() = 0;
};

// A store held in memory, for tests; the application never builds one. The held key carries a
// stamp (owner scope and raw bytes) and loads only when the stamp matches both.
//
// Thread safety: one mutex around every operation; any thread.
class InMemoryVaultKeyStore final : public VaultKeyLocalStore {
  public:
    InMemoryVaultKeyStore(std::optional<VaultKey> key = std::nullopt,
                          std::optional<QString> ownerScope = std::nullopt);

    std::expected<std::optional<VaultKey>, VaultKeyStoreError> load(
        const QString& ownerScope) override;
    std::expected<void, VaultKeyStoreError> save(const VaultKey& key,
                                                 const QString& ownerScope) override;
    std::expected<void, VaultKeyStoreError> clear() override;

    std::optional<VaultKey> storedKey() const;
    std::optional<QString> stampedOwnerScope() const;
    // Holds another key under the old stamp, so that a later load finds a key that does not
    // match its stamp.
    void replaceKeyKeepingStamp(const VaultKey& key);

  private:
    mutable std::mutex m_mutex;
    std::optional<VaultKey> m_stored;
    std::optional<QString> m_stampScope;
    std::optional<QByteArray> m_stampBytes;
};

}  // namespace vivevod
