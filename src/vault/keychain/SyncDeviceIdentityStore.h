#pragma once

#include "SyncKeychainItem.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <mutex>
#include <optional>

namespace vivevod {

// The id under which this machine is enrolled with the sync service, with the owner scope it
// belongs to. Stored as the compact JSON object {"deviceId": ..., "ownerScope": ...}; both
// members are required, others are ignored.
struct SyncDeviceIdentity {
    QString deviceId;
    QString ownerScope;

    QByteArray toJson() const;
    static std::optional<SyncDeviceIdentity> fromJson(const QByteArray& json);
    friend bool operator==(const SyncDeviceIdentity&, const SyncDeviceIdentity&) = default;
};

class SyncDeviceIdentityStore {
  public:
    virtual ~SyncDeviceIdentityStore() = default;
    virtual std::expected<std::optional<SyncDeviceIdentity>, SyncKeychainError> load() = 0;
    virtual std::expected<void, SyncKeychainError> save(const SyncDeviceIdentity& identity) = 0;
    virtual std::expected<void, SyncKeychainError> clear() = 0;
};

// The identity in a device-only keychain item without a stamp. Holds no lock; any thread.
class KeychainDeviceIdentityStore final : public SyncDeviceIdentityStore {
  public:
    KeychainDeviceIdentityStore(
        const QString& service, const QString& account, const std::optional<QString>& accessGroup,
        const SyncKeychainSecItemAPI& secItem = SyncKeychainSecItemAPI::system());

    std::expected<std::optional<SyncDeviceIdentity>, SyncKeychainError> load() override;
    std::expected<void, SyncKeychainError> save(const SyncDeviceIdentity& identity) override;
    std::expected<void, SyncKeychainError> clear() override;

    const SyncKeychainItem& item() const { return m_item; }

  private:
    SyncKeychainItem m_item;
};

// The substitute for tests; the application never builds it. One mutex; any thread.
class InMemorySyncDeviceIdentityStore final : public SyncDeviceIdentityStore {
  public:
    explicit InMemorySyncDeviceIdentityStore(std::optional<SyncDeviceIdentity> identity = {})
        : m_value(std::move(identity)) {}

    std::expected<std::optional<SyncDeviceIdentity>, SyncKeychainError> load() override;
    std::expected<void, SyncKeychainError> save(const SyncDeviceIdentity& identity) override;
    std::expected<void, SyncKeychainError> clear() override;

  private:
    std::mutex m_mutex;
    std::optional<SyncDeviceIdentity> m_value;
};

}  // namespace vivevod
