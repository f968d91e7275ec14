/*
 * Holds the library key of one owner scope and moves it between memory, the local store and the
 * wraps. createVault() and a ladder unlock both finish in hold(), which sets the key in memory and
 * then saves it; addWrap() works on a copy of the held key. unlock() tries the local store first,
 * unless told to skip it, and then the sources. The mutex is taken only for short reads and writes
 * of the key, so sources and the store run without it.
 */
#include "VaultManager.h"

#include "VaultCrypto.h"
#include "VaultKeyWrap.h"

namespace vivevod {
namespace {

// This order, not the enum's, decides what is tried first: device comes before passkeyPRF although
// its raw value is higher.
constexpr VaultKEKKind kLadder[] = {VaultKEKKind::device, VaultKEKKind::passkeyPRF,
                                    VaultKEKKind::recoveryCode, VaultKEKKind::shamirServer};

// Only a source's own error can end the ladder. Format and crypto errors, such as a damaged
// envelope or a wrong key, let the next candidate have its turn.
bool stopsLadder(const VaultError& error) {
    const auto* source = std::get_if<VaultSourceError>(&error);
    return source && (source->cancellation || source->abortsUnlock);
}

}  // namespace

VaultManager::VaultManager(QString ownerScope, std::shared_ptr<VaultKeyLocalStore> localStore)
    : m_ownerScope(std::move(ownerScope)), m_localStore(std::move(localStore)) {}

bool VaultManager::isUnlocked() const {
    std::lock_guard lock(m_mutex);
    return m_vaultKey.has_value();
}

void VaultManager::lock() {
    std::lock_guard lock(m_mutex);
    m_vaultKey.reset();
}

std::optional<VaultKey> VaultManager::vaultKey() const {
    std::lock_guard lock(m_mutex);
    return m_vaultKey;
}

void VaultManager::hold(const VaultKey& key) {
    {
        // The inner block releases the mutex before save(), so a slow store does not hold up
        // readers of the key.
        std::lock_guard lock(m_mutex);
        m_vaultKey = key;
    }
    // A failed save leaves the key held in memory; the next unlock asks the sources again.
    (void)m_localStore->save(key, m_ownerScope);
}

std::expected<VaultManager::Created, VaultError> VaultManager::createVault(
    const QList<Source>& sources) {
    auto key = VaultKey::generate();
    if (!key) {
        return std::unexpected(key.error());
    }
    // Collected locally and returned only when complete; on a failure the earlier envelopes are
    // discarded with the unused key. With no sources the key is still held and saved, with an
    // empty list of wraps.
    QList<std::pair<Source, QByteArray>> wraps;
    for (const Source& source : sources) {
        auto material = source->secret(std::nullopt);
        if (!material) {
            return std::unexpected(material.error());
        }
        auto envelope = VaultKeyWrap::seal(*key, material->secret, material->params, source->kind(),
                                           m_ownerScope);
        vaultcrypto::cleanse(material->secret);
        if (!envelope) {
            return std::unexpected(envelope.error());
        }
        wraps.append({source, *envelope});
    }
    hold(*key);
    return Created{*key, wraps};
}

std::expected<QByteArray, VaultManagerError> VaultManager::addWrap(VaultKEKSource& source) {
    // Works on a copy, so a lock() during the source's ceremony does not disturb the seal.
    const std::optional<VaultKey> key = vaultKey();
    if (!key) {
        return std::unexpected(VaultUnlockError{VaultUnlockError::Kind::notUnlocked, {}, {}, {}});
    }
    auto material = source.secret(std::nullopt);
    if (!material) {
        return std::unexpected(material.error());
    }
    auto envelope =
        VaultKeyWrap::seal(*key, material->secret, material->params, source.kind(), m_ownerScope);
    vaultcrypto::cleanse(material->secret);
    if (!envelope) {
        return std::unexpected(envelope.error());
    }
    return *envelope;
}

std::expected<VaultUnlockOutcome, VaultUnlockError> VaultManager::unlock(
    const QList<StoredWrap>& wraps, const QList<Source>& sources, bool skipLocalStore) {
    QList<StoredWrap> live;
    for (const StoredWrap& wrap : wraps) {
        if (!wrap.revoked) {
            live.append(wrap);
        }
    }
    // Without a live wrap neither the local store nor a source is asked: an empty list gives
    // notEnrolled, a list of two revoked wraps gives allAccessRevoked. A key already held stays
    // held.
    if (live.isEmpty()) {
        VaultUnlockOutcome outcome;
        outcome.kind = wraps.isEmpty() ? VaultUnlockOutcome::Kind::notEnrolled
                                       : VaultUnlockOutcome::Kind::allAccessRevoked;
        return outcome;
    }
    if (!skipLocalStore) {
        const auto stored = m_localStore->load(m_ownerScope);
        // A store error is treated like a missing key, and the ladder below takes over.
        if (stored && *stored) {
            {
                std::lock_guard lock(m_mutex);
                // Set directly, because hold() would write the key back to the store it has just
                // come from.
                m_vaultKey = **stored;
            }
            return VaultUnlockOutcome{VaultUnlockOutcome::Kind::unlocked, **stored,
                                      VaultKEKKind::device};
        }
    }
    QList<VaultKEKKind> attempted;
    // Within a kind, each source in the given order meets the candidates in list order, so two
    // device sources and two device wraps make up to four attempts.
    for (VaultKEKKind kind : kLadder) {
        QList<StoredWrap> candidates;
        for (const StoredWrap& wrap : live) {
            if (wrap.kind == kind) {
                candidates.append(wrap);
            }
        }
        if (candidates.isEmpty()) {
            continue;
        }
        for (const Source& source : sources) {
            if (source->kind() != kind) {
                continue;
            }
            for (const StoredWrap& candidate : candidates) {
                // A passkey is asked only about wraps of its own credential, which spares the user
                // touches that could not open anything. Other kinds are tried without this
                // comparison.
                if (kind == VaultKEKKind::passkeyPRF &&
                    candidate.credentialId != source->credentialId()) {
                    continue;
                }
                // Recorded before the envelope is parsed, so a malformed one counts too. Two
                // failed device attempts and one failed recovery code give device, device,
                // recoveryCode.
                attempted.append(kind);
                std::optional<VaultError> failure;
                const auto parsed = VaultKeyWrap::parse(candidate.envelope);
                // The salt inside the envelope is needed before the source can be asked. The
                // envelope's own kind must also agree with the source, since the kind listed
                // beside it may differ.
                if (!parsed) {
                    failure = parsed.error();
                } else if (parsed->kind != source->kind()) {
                    failure = VaultCryptoError::authenticationFailed();
                } else {
                    auto material = source->secret(parsed->params);
                    if (!material) {
                        failure = material.error();
                    } else {
                        auto key =
                            VaultKeyWrap::open(candidate.envelope, material->secret, m_ownerScope);
                        vaultcrypto::cleanse(material->secret);
                        if (key) {
                            hold(*key);
                            return VaultUnlockOutcome{VaultUnlockOutcome::Kind::unlocked, *key,
                                                      kind};
                        }
                        failure = key.error();
                    }
                }
                // `failure` is set on every path that gets here, as success has already returned.
                if (stopsLadder(*failure)) {
                    return std::unexpected(
                        VaultUnlockError{VaultUnlockError::Kind::aborted, {}, kind, *failure});
                }
            }
        }
    }
    // Also reached with an empty `attempted` when no source fits a live wrap.
    return std::unexpected(VaultUnlockError{VaultUnlockError::Kind::exhausted, attempted, {}, {}});
}

VaultRevocationVerdict VaultManager::revocationVerdict(const QString& deviceId,
                                                       const QList<RevokedWrap>& revokedWraps,
                                                       const QList<StoredWrap>& wraps) {
    // Without this check an empty id would match an entry whose deviceId is present but empty.
    if (deviceId.isEmpty()) {
        return VaultRevocationVerdict::noStatement;
    }
    bool statement = false;
    for (const RevokedWrap& revoked : revokedWraps) {
        statement = statement || (revoked.deviceId && *revoked.deviceId == deviceId);
    }
    if (!statement) {
        return VaultRevocationVerdict::noStatement;
    }
    // A listed wrap of the same device outweighs the statement: with "d1" in both lists the
    // verdict is stillHasALiveWrap, and applyRevocation() then changes nothing.
    for (const StoredWrap& wrap : wraps) {
        if (wrap.deviceId && *wrap.deviceId == deviceId) {
            return VaultRevocationVerdict::stillHasALiveWrap;
        }
    }
    return VaultRevocationVerdict::revoked;
}

std::expected<bool, VaultKeyStoreError> VaultManager::applyRevocation(
    const QString& deviceId, const QList<RevokedWrap>& revokedWraps,
    const QList<StoredWrap>& wraps) {
    if (revocationVerdict(deviceId, revokedWraps, wraps) != VaultRevocationVerdict::revoked) {
        return false;
    }
    // Memory goes first, so a failing store cannot keep the key in use. lock() takes m_mutex,
    // which is not recursive, so this must not run with the mutex held.
    lock();
    if (auto cleared = m_localStore->clear(); !cleared) {
        return std::unexpected(cleared.error());
    }
    return true;
}

}  // namespace vivevod
