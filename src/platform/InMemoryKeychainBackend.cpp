/*
 * Keeps secrets in a map under one mutex and can be told to fail by kind of operation. store(),
 * find() and remove() each take the lock, ask injected() first and touch the items only when it
 * gives no error, so a failed call changes nothing. itemCount() and contains() skip that question
 * and show the true contents even while failures are set.
 */
#include "platform/InMemoryKeychainBackend.h"

namespace vivevod {

// The caller holds m_mutex: it is not recursive, so locking here again would deadlock. The entry
// is read, not used up, so the failure repeats.
std::optional<KeychainError> InMemoryKeychainBackend::injected(Operation operation) const {
    const auto it = m_failures.find(operation);
    if (it == m_failures.end()) {
        return std::nullopt;
    }
    return KeychainError::unexpected(it->second, QStringLiteral("injected failure"));
}

std::expected<void, KeychainError> InMemoryKeychainBackend::store(const KeychainItemKey& key,
                                                                  const QByteArray& secret,
                                                                  const QString&) {
    std::lock_guard lock(m_mutex);
    if (auto failure = injected(Operation::Store)) {
        return std::unexpected(*failure);
    }
    m_items[idOf(key)] = secret;
    return {};
}

std::expected<std::optional<QByteArray>, KeychainError> InMemoryKeychainBackend::find(
    const KeychainItemKey& key) {
    std::lock_guard lock(m_mutex);
    if (auto failure = injected(Operation::Find)) {
        return std::unexpected(*failure);
    }
    const auto it = m_items.find(idOf(key));
    if (it == m_items.end()) {
        // A missing item is a success holding an empty optional; the error side is kept for
        // injected failures.
        return std::optional<QByteArray>();
    }
    return std::optional<QByteArray>(it->second);
}

std::expected<void, KeychainError> InMemoryKeychainBackend::remove(const KeychainItemKey& key) {
    std::lock_guard lock(m_mutex);
    if (auto failure = injected(Operation::Remove)) {
        return std::unexpected(*failure);
    }
    m_items.erase(idOf(key));
    return {};
}

void InMemoryKeychainBackend::failOperation(Operation operation, KeychainStatus status) {
    std::lock_guard lock(m_mutex);
    // A second call for the same operation replaces its status.
    m_failures[operation] = status;
}

void InMemoryKeychainBackend::failNothing() {
    std::lock_guard lock(m_mutex);
    m_failures.clear();
}

std::size_t InMemoryKeychainBackend::itemCount() const {
    std::lock_guard lock(m_mutex);
    return m_items.size();
}

bool InMemoryKeychainBackend::contains(const KeychainItemKey& key) const {
    std::lock_guard lock(m_mutex);
    return m_items.contains(idOf(key));
}

}  // namespace vivevod
