#pragma once

#include "platform/KeychainBackend.h"

#include <mutex>

namespace vivevod {

// The desktop's secret store through libsecret (the freedesktop Secret Service: GNOME Keyring,
// KeePassXC, KWallet's bridge). Items are generic passwords of the schema
// "ziri.roredodaz.vivevod.GenericPassword" with the attributes "service", "account", "group"
// (empty when the key has none) and "synchronizable" ("true" or "false"); all four take part in
// every look-up, so the items of different keys never mix. New items go to the default
// collection, usually the login keyring.
//
// Failures of the service or the bus are mapped to KeychainStatus: a service that is not there
// gives ServiceUnavailable, a locked collection whose unlock was dismissed gives Locked, a refusal
// Denied, anything else Failed. There is no fallback: when the service cannot keep a secret, the
// operation fails.
//
// Calls block until the service answers (the service may show an unlock prompt). Any thread; the
// calls of one object are serialised by a mutex.
class SecretServiceKeychainBackend final : public KeychainBackend {
  public:
    std::expected<void, KeychainError> store(const KeychainItemKey& key, const QByteArray& secret,
                                             const QString& label) override;
    std::expected<std::optional<QByteArray>, KeychainError> find(
        const KeychainItemKey& key) override;
    std::expected<void, KeychainError> remove(const KeychainItemKey& key) override;

  private:
    std::mutex m_mutex;
};

}  // namespace vivevod
