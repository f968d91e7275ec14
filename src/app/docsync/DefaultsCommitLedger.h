#pragma once

#include "json/JSONValue.h"
#include "syncsession/DocumentSyncCoordination.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace vivevod {

class UserDefaults;

namespace commit_ledger {
inline constexpr const char* key = "vivevod.sync.lastCommittedAt";
}  // namespace commit_ledger

// When this machine last saw a version of each sync document committed, kept in the user
// defaults under "vivevod.sync.lastCommittedAt" (with "-dev" appended for the development
// service) as {docId: seconds since 1970}. Stamps only move forward; at most 200 are kept (the
// oldest go). Stamped from the after-commit path off the main thread; the user defaults are
// written on the main thread from a copy taken under the lock, and each accepted stamp emits
// SyncSignals::commitLedgerDidChange there, in a later turn of its loop, when `notify` is on.
class DefaultsCommitLedger final : public SyncCommitLedger {
  public:
    static constexpr int capacity = 200;

    // The stored map under the key, read now; `store` writes it (none removes it) and is called
    // on the main thread. The standard one is the standard user defaults.
    struct Storage {
        std::function<std::optional<JSONValue>(const QString& key)> read;
        std::function<void(const QString& key, const std::optional<JSONValue>& value)> write;
        static Storage of(UserDefaults& defaults);
    };

    DefaultsCommitLedger(Storage storage, bool notify, SyncEnvironment environment);
    ~DefaultsCommitLedger() override;

    // The process-wide ledger over the standard user defaults, for the environment configured
    // when it is first used.
    static DefaultsCommitLedger& shared();

    const QString& scopedKey() const { return m_scopedKey; }

    void stamp(const QString& docId, const QDateTime& at) override;
    std::optional<QDateTime> lastCommittedAt(const QString& docId) const override;
    void clear() override;

  private:
    void onMainThread(std::function<void()> work);

    QString m_scopedKey;
    Storage m_storage;
    bool m_notify;
    mutable std::mutex m_lock;
    std::map<QString, QDateTime> m_stamps;
    // Cleared on the main thread when the ledger goes, so that a write still queued is dropped.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace vivevod
