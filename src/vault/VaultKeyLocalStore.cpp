/*
 * Compares secrets without an early exit and keeps one library key in memory together with a stamp
 * of its owner scope and bytes. save() writes key and stamp together, load() checks one against
 * the other, and clear() drops both, all under one mutex.
 */
#include "VaultKeyLocalStore.h"

namespace vivevod {

bool constantTimeEqual(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    // Reading through volatile keeps the compiler from dropping reads once the result is known.
    // Differing bits pile up in `difference`: 0x41 against 0x43 sets 0x02, and no later pair can
    // clear it.
    const auto* pa = reinterpret_cast<const volatile unsigned char*>(a.constData());
    const auto* pb = reinterpret_cast<const volatile unsigned char*>(b.constData());
    for (qsizetype i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(pa[i] ^ pb[i]);
    }
    return difference == 0;
}

InMemoryVaultKeyStore::InMemoryVaultKeyStore(std::optional<VaultKey> key,
                                             std::optional<QString> ownerScope)
    : m_stored(std::move(key)) {
    // A scope given without a key is dropped; a key given without a scope stays unstamped until
    // the first load().
    if (m_stored && ownerScope) {
        m_stampScope = std::move(ownerScope);
        m_stampBytes = m_stored->rawBytes();
    }
}

std::expected<std::optional<VaultKey>, VaultKeyStoreError> InMemoryVaultKeyStore::load(
    const QString& ownerScope) {
    std::lock_guard lock(m_mutex);
    if (!m_stored) {
        return std::nullopt;
    }
    // An unstamped key is adopted by whichever scope loads it first; later loads for another scope
    // get nothing.
    if (!m_stampScope || !m_stampBytes) {
        m_stampScope = ownerScope;
        m_stampBytes = m_stored->rawBytes();
        return m_stored;
    }
    if (*m_stampScope == ownerScope && constantTimeEqual(*m_stampBytes, m_stored->rawBytes())) {
        return m_stored;
    }
    // A mismatch reads as "no key", not as an error, and the held key stays in place.
    return std::nullopt;
}

std::expected<void, VaultKeyStoreError> InMemoryVaultKeyStore::save(const VaultKey& key,
                                                                    const QString& ownerScope) {
    std::lock_guard lock(m_mutex);
    m_stored = key;
    m_stampScope = ownerScope;
    m_stampBytes = key.rawBytes();
    return {};
}

std::expected<void, VaultKeyStoreError> InMemoryVaultKeyStore::clear() {
    std::lock_guard lock(m_mutex);
    m_stored.reset();
    m_stampScope.reset();
    m_stampBytes.reset();
    return {};
}

std::optional<VaultKey> InMemoryVaultKeyStore::storedKey() const {
    std::lock_guard lock(m_mutex);
    return m_stored;
}

std::optional<QString> InMemoryVaultKeyStore::stampedOwnerScope() const {
    std::lock_guard lock(m_mutex);
    return m_stampScope;
}

void InMemoryVaultKeyStore::replaceKeyKeepingStamp(const VaultKey& key) {
    std::lock_guard lock(m_mutex);
    m_stored = key;
}

}  // namespace vivevod
