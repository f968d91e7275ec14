#pragma once

#include "platform/KeychainBackend.h"

#include <map>
#include <mutex>
#include <tuple>

namespace vivevod {

// A keychain that lives in this process's memory only: for tests, and for nothing that must
// outlive the process. Nothing is ever written to disk. A status can be injected so that the next
// operations of a kind fail as a real secret store would.
//
// Thread safety: every member is guarded by one mutex; any thread.
class InMemoryKeychainBackend final : public KeychainBackend {
  public:
    enum class Operation { Store, Find, Remove };

    std::expected<void, KeychainError> store(const KeychainItemKey& key, const QByteArray& secret,
                                             const QString& label) override;
    std::expected<std::optional<QByteArray>, KeychainError> find(
        const KeychainItemKey& key) override;
    std::expected<void, KeychainError> remove(const KeychainItemKey& key) override;

    // Every later `operation` fails with `status` until failNothing().
    void failOperation(Operation operation, KeychainStatus status);
    void failNothing();

    // How many items are held, and whether one is held for `key`.
    std::size_t itemCount() const;
    bool contains(const KeychainItemKey& key) const;

  private:
    using Id = std::tuple<QString, QString, std::optional<QString>, bool>;
    static Id idOf(const KeychainItemKey& key) {
        return {key.service, key.account, key.group, key.synchronizable};
    }
    std::optional<KeychainError> injected(Operation operation) const;

    mutable std::mutex m_mutex;
    std::map<Id, QByteArray> m_items;
    std::map<Operation, KeychainStatus> m_failures;
};

}  // namespace vivevod
