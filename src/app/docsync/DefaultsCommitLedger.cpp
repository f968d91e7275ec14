/*
 * Keeps the latest commit time of each document in a map guarded by a mutex, and mirrors that map
 * to a key-value store. The constructor fills the map once from the store; after that, lookups are
 * answered from memory alone. A stamp changes the map under the lock, takes a full copy and hands
 * it to the main thread to be written, so the store is not touched while the lock is held.
 */
#include "docsync/DefaultsCommitLedger.h"

#include "docsync/DocSyncLogging.h"

#include "CloudFunctions.h"
#include "platform/SyncSignals.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <vector>

namespace vivevod {

// Both closures hold the defaults by reference, so `defaults` must outlive every ledger built from
// the result.
DefaultsCommitLedger::Storage DefaultsCommitLedger::Storage::of(UserDefaults& defaults) {
    Storage storage;
    storage.read = [&defaults](const QString& key) { return defaults.objectForKey(key); };
    storage.write = [&defaults](const QString& key, const std::optional<JSONValue>& value) {
        if (value) {
            defaults.setValue(key, *value);
        } else {
            defaults.removeObject(key);
        }
    };
    return storage;
}

DefaultsCommitLedger::DefaultsCommitLedger(Storage storage, bool notify,
                                           SyncEnvironment environment)
    : m_scopedKey(QString::fromLatin1(commit_ledger::key) +
                  (environment == SyncEnvironment::dev ? QStringLiteral("-dev") : QString())),
      m_storage(std::move(storage)),
      m_notify(notify) {
    const std::optional<JSONValue> stored = m_storage.read(m_scopedKey);
    const JSONValue::Object* object = stored ? stored->asObject() : nullptr;
    if (!object) {
        return;
    }
    // A JSON number may be held as a double or as either integer type, and all three are taken as
    // seconds; a value of another type is skipped and the rest still load. For example,
    // 1700000000.5 becomes 1700000000500 milliseconds.
    for (const auto& [docId, value] : *object) {
        std::optional<double> seconds;
        if (const double* d = value.asDouble()) {
            seconds = *d;
        } else if (const std::int64_t* i = value.asInt()) {
            seconds = double(*i);
        } else if (const std::uint64_t* u = value.asUInt()) {
            seconds = double(*u);
        }
        if (seconds) {
            m_stamps[docId] = QDateTime::fromMSecsSinceEpoch(qint64(*seconds * 1000.0), Qt::UTC);
        }
    }
}

DefaultsCommitLedger::~DefaultsCommitLedger() {
    *m_alive = false;
}

DefaultsCommitLedger& DefaultsCommitLedger::shared() {
    static DefaultsCommitLedger ledger(
        Storage::of(UserDefaults::standard()), true,
        CloudFunctions::isProductionBackend() ? SyncEnvironment::prod : SyncEnvironment::dev);
    return ledger;
}

// Runs the work at once when the caller is on the main thread or no application object exists, and
// queues it otherwise. The flag is captured as a shared pointer because queued work may outlive
// the ledger whose `this` it holds.
void DefaultsCommitLedger::onMainThread(std::function<void()> work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(
        app,
        [alive = m_alive, work = std::move(work)] {
            if (*alive) {
                work();
            }
        },
        Qt::QueuedConnection);
}

void DefaultsCommitLedger::stamp(const QString& docId, const QDateTime& at) {
    JSONValue::Object copy;
    {
        std::lock_guard lock(m_lock);
        const auto found = m_stamps.find(docId);
        // An equal time counts as old too, so repeating a stamp neither writes nor notifies.
        if (found != m_stamps.end() && found->second >= at) {
            return;
        }
        m_stamps[docId] = at;
        // The new stamp is already in the map here. At 201 entries the sort puts the newest first
        // and the cut drops the last one, which is the stamp just added when its time is the
        // oldest.
        if (m_stamps.size() > std::size_t(capacity)) {
            std::vector<std::pair<QString, QDateTime>> ordered(m_stamps.begin(), m_stamps.end());
            std::sort(ordered.begin(), ordered.end(),
                      [](const auto& a, const auto& b) { return a.second > b.second; });
            ordered.resize(std::size_t(capacity));
            m_stamps = std::map<QString, QDateTime>(ordered.begin(), ordered.end());
        }
        for (const auto& [id, date] : m_stamps) {
            copy[id] = JSONValue(double(date.toMSecsSinceEpoch()) / 1000.0);
        }
    }
    qCDebug(lcSyncCommitLedger, "stamped %s", qUtf8Printable(docId));
    onMainThread([this, copy = std::move(copy)] { m_storage.write(m_scopedKey, JSONValue(copy)); });
    if (!m_notify) {
        return;
    }
    // Always a later turn of the main thread's loop, after the write above, and never inside the
    // caller's own turn: observers (the status chip, the recovery-kit offer) read the stored
    // stamps and may open windows. Emitted even when the ledger is gone by then.
    auto announce = [] { emit SyncSignals::shared().commitLedgerDidChange(); };
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, announce, Qt::QueuedConnection);
    } else {
        announce();
    }
}

std::optional<QDateTime> DefaultsCommitLedger::lastCommittedAt(const QString& docId) const {
    std::lock_guard lock(m_lock);
    const auto found = m_stamps.find(docId);
    if (found == m_stamps.end()) {
        return std::nullopt;
    }
    return found->second;
}

void DefaultsCommitLedger::clear() {
    {
        std::lock_guard lock(m_lock);
        m_stamps.clear();
    }
    // Passing no value makes the standard storage remove the key instead of keeping an empty
    // object. No change signal is emitted here.
    onMainThread([this] { m_storage.write(m_scopedKey, std::nullopt); });
}

}  // namespace vivevod
