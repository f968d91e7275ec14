#pragma once

#include "VaultErrors.h"
#include "VaultKEKSource.h"
#include "VaultKey.h"
#include "VaultKeyLocalStore.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace vivevod {

// One key wrap as the sync service lists it.
struct StoredWrap {
    QString id;
    VaultKEKKind kind = VaultKEKKind::device;
    std::optional<QByteArray> credentialId;  // the passkey credential (passkeyPRF wraps)
    std::optional<QString> deviceId;
    QByteArray envelope;  // the "FOLW" envelope
    std::optional<QString> label;
    bool revoked = false;
    friend bool operator==(const StoredWrap&, const StoredWrap&) = default;
};

// One revocation statement of the sync service.
struct RevokedWrap {
    QString id;
    VaultKEKKind kind = VaultKEKKind::device;
    std::optional<QString> deviceId;
    friend bool operator==(const RevokedWrap&, const RevokedWrap&) = default;
};

enum class VaultRevocationVerdict { noStatement, stillHasALiveWrap, revoked };

struct VaultUnlockOutcome {
    enum class Kind { unlocked, notEnrolled, allAccessRevoked };
    Kind kind = Kind::notEnrolled;
    std::optional<VaultKey> key;              // unlocked
    VaultKEKKind via = VaultKEKKind::device;  // unlocked: the kind of the wrap that opened it
};

struct VaultUnlockError {
    enum class Kind { exhausted, aborted, notUnlocked };
    Kind kind = Kind::exhausted;
    QList<VaultKEKKind> attempted;                    // exhausted: one entry per attempt, in order
    VaultKEKKind abortedKind = VaultKEKKind::device;  // aborted
    std::optional<VaultError> underlying;             // aborted: the error that stopped the ladder
};

using VaultManagerError = std::variant<VaultUnlockError, VaultError>;

// Holds the library key of one owner scope while the application runs: makes a fresh key and its
// wraps, adds wraps, unlocks from the service's wraps by trying the sources in a fixed ladder
// (device, passkey, recovery code, shamir), forgets the key, and applies revocations.
//
// Thread safety: one mutex guards the held key and is never held while a source works, because
// a source may block for a whole ceremony (a security-key touch, a typed recovery code); call the
// operations that ask sources (createVault, addWrap, unlock) off the GUI thread. Operations may
// overlap; the key changes only at the end of an operation (after the last seal, after a
// successful open), never in between. The local store is called without the lock too.
class VaultManager {
  public:
    using Source = std::shared_ptr<VaultKEKSource>;
    using Created = std::pair<VaultKey, QList<std::pair<Source, QByteArray>>>;

    VaultManager(QString ownerScope, std::shared_ptr<VaultKeyLocalStore> localStore);

    const QString& ownerScope() const { return m_ownerScope; }
    bool isUnlocked() const;
    // Forgets the key; the local store keeps its copy.
    void lock();

    // A new library key and, per source in the order given, its "FOLW" envelope. The key is held
    // and saved to the local store (a failed save is dropped) only after every wrap is sealed; the
    // first failing source or seal ends the operation and changes nothing.
    std::expected<Created, VaultError> createVault(const QList<Source>& sources);
    // One more envelope of the held key; notUnlocked without a key.
    std::expected<QByteArray, VaultManagerError> addWrap(VaultKEKSource& source);
    std::expected<VaultUnlockOutcome, VaultUnlockError> unlock(const QList<StoredWrap>& wraps,
                                                               const QList<Source>& sources,
                                                               bool skipLocalStore);

    static VaultRevocationVerdict revocationVerdict(const QString& deviceId,
                                                    const QList<RevokedWrap>& revokedWraps,
                                                    const QList<StoredWrap>& wraps);
    // On `revoked`: forgets the key, then clears the local store (whose error is returned; the key
    // is already forgotten). True exactly when the verdict is `revoked`.
    std::expected<bool, VaultKeyStoreError> applyRevocation(const QString& deviceId,
                                                            const QList<RevokedWrap>& revokedWraps,
                                                            const QList<StoredWrap>& wraps);

    // The held key, for the callers that seal and open with it.
    std::optional<VaultKey> vaultKey() const;

  private:
    void hold(const VaultKey& key);

    const QString m_ownerScope;
    const std::shared_ptr<VaultKeyLocalStore> m_localStore;
    mutable std::mutex m_mutex;
    std::optional<VaultKey> m_vaultKey;
};

}  // namespace vivevod
