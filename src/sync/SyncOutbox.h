#pragma once

#include "OutboxItem.h"

#include <QDateTime>
#include <QString>

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace vivevod::sync {

struct SyncOutboxError {
    QString underlying;  // the failed write's description
};

using OutboxClock = std::function<QDateTime()>;

// The longest wait between two sends of an item.
inline constexpr double outboxBackoffCapSeconds = 300.0;
// The seconds to wait after the n-th failed send: 1 for n <= 0, else a uniform draw from 1 to
// min(2^min(n,17), outboxBackoffCapSeconds).
double outboxBackoff(std::int64_t attempt);
// Whether something that failed for a passing reason for the `failures`-th time, its first
// failure at `firstFailedAt`, is given up at `now`: after its eighth failure, once it has kept
// failing for a day (SyncOutbox::transientPatienceSeconds).
bool outboxGivesUp(std::int64_t failures, const QDateTime& firstFailedAt, const QDateTime& now);

// What the loader hands the outbox (see OutboxLoader.cpp).
struct OutboxLoadedState {
    std::vector<OutboxItem> items;
    std::vector<OutboxItem> abandoned;
    std::map<QString, std::int64_t> seqById;
    std::int64_t nextSeq = 0;
    std::map<QString, std::pair<QString, std::int64_t>> expectedHashById;
    bool migrationPending = false;
    // The store file could not be moved aside: no index may be written over it.
    bool indexWritesBlocked = false;
    std::optional<SyncOutboxLoadDiagnostic> diagnostic;
};

struct OutboxPaths {
    QString store;      // the index ("outbox.json")
    QString abandoned;  // the legacy abandoned file ("outbox-abandoned.json"); read only
    QString payloads;   // the sidecar folder ("outbox-payloads")
    static OutboxPaths forStore(const QString& storeURL);
};

OutboxLoadedState loadOutboxState(const OutboxPaths& paths, const OutboxClock& clock);

// The durable queue of versions waiting to be sent, for one sync folder. Each item is a payload
// file and an entry sidecar in the sidecar folder, named by an index file that is the commit
// point: an item exists from the moment an index that names it was written. Every file is
// written whole and flushed, and the folder is flushed after each rename.
//
// Items of a document are handed out one at a time, first in queue order, once their back-off
// has passed; a send ends with complete, fail (retried at least seven times, and for as long as
// the item has kept failing for less than a day) or abandon. Abandoned items stay, resolved or
// not; nothing prunes them.
//
// A back-off is kept as the instant it ends, by the clock, but no clock set back holds it any
// longer: a wait that reads longer than the pause it was given (none, for an item never tried)
// ends at once, and one read at load waits no longer from then than the longest pause.
//
// Not thread-safe: one owner (the sync engine's thread) calls it, and no operation suspends.
class SyncOutbox {
  public:
    SyncOutbox(QString storeURL, OutboxClock clock);

    // How long since its first failure a version that keeps failing for a passing reason is
    // tried.
    static constexpr qint64 transientPatienceSeconds = 24 * 60 * 60;

    const OutboxPaths& paths() const { return m_paths; }
    const std::optional<SyncOutboxLoadDiagnostic>& diagnostic() const { return m_diagnostic; }
    bool migrationPending() const { return m_migrationPending; }

    std::expected<OutboxItem, SyncOutboxError> enqueue(const QString& docId,
                                                       const QByteArray& payload);
    // Replaces the document's waiting (not leased) items by one new item that takes the oldest
    // one's place and enqueue time and is due at once.
    std::expected<OutboxItem, SyncOutboxError> enqueueCoalescing(const QString& docId,
                                                                 const QByteArray& payload);
    std::optional<OutboxItem> leaseNextDue();
    // The next version to go, of the documents' first waiting ones not being sent: when it is
    // due and how many sends of it failed. None when nothing waits.
    struct NextAttempt {
        QDateTime at;
        std::int64_t attempts = 0;
    };
    std::optional<NextAttempt> nextAttempt();
    // The service answers again: every waiting item whose last send found it unreachable is due
    // now, its back-off cut short (in memory; its count of tries stays). An item whose send it
    // answered, or that failed after it answered (a storage upload cut, a commit with no
    // answer), keeps its back-off. How many wait so.
    std::int64_t makeUnansweredDue();
    void complete(const QString& id);
    // A failure that passes: the item is tried again after a back-off (no sooner than the
    // failure's retryAfter, held to the back-off's cap), and given up after its eighth failure
    // once it has been tried for transientPatienceSeconds since its first failure, whatever the
    // clock did meanwhile (OutboxItem::firstFailedAt).
    void fail(const QString& id, const OutboxFailure& failure);
    void fail(const QString& id, const QString& message) {
        fail(id, OutboxFailure::fromMessage(message));
    }
    void fail(const QString& id, const SyncError& error) {
        fail(id, OutboxFailure::fromError(error));
    }
    void abandon(const QString& id, const OutboxFailure& failure);
    void abandon(const QString& id, const QString& message) {
        abandon(id, OutboxFailure::fromMessage(message));
    }
    void abandon(const QString& id, const SyncError& error) {
        abandon(id, OutboxFailure::fromError(error));
    }
    bool resolveAbandonedItem(const QString& id);
    int resolveAbandoned(const QString& docId);
    int resolveAllAbandoned();

    std::vector<OutboxItem> pendingItems(const QString& docId) const;
    bool isLeased(const QString& id) const { return m_leased.contains(id); }
    std::int64_t pendingCount() const { return std::int64_t(m_items.size()); }
    const std::vector<OutboxItem>& pendingItems() const { return m_items; }
    const std::vector<OutboxItem>& abandonedItems() const { return m_abandoned; }
    std::vector<OutboxItem> unresolvedAbandoned() const;
    bool hasUnresolvedAbandoned() const;
    bool hasUnresolvedRemoteMissing(const QString& docId) const;

    IndexEntry indexEntry(const OutboxItem& item, OutboxItemState state) const;

  private:
    std::expected<OutboxItem, SyncOutboxError> store(OutboxItem item, const char* payloadMessage);
    std::expected<void, QString> writeIndex();
    bool persistIndex(const char* operation);
    // Retries an index write that failed earlier, before anything else touches the files.
    void flushPendingIndex();
    void rewriteEntrySidecar(const OutboxItem& item, OutboxItemState state, const char* operation);
    void removeSidecars(const QString& id);
    void abandonItem(std::size_t position, const OutboxFailure& failure, bool countingAttempt);
    // Ends at once every wait that reads longer than its pause.
    void endWaitsTheClockHolds(const QDateTime& now);
    QString makeId() const;

    OutboxPaths m_paths;
    OutboxClock m_clock;
    std::vector<OutboxItem> m_items;
    std::vector<OutboxItem> m_abandoned;
    std::int64_t m_nextSeq = 0;
    std::map<QString, std::int64_t> m_seqById;
    std::map<QString, std::pair<QString, std::int64_t>> m_expectedHashById;
    bool m_migrationPending = false;
    bool m_indexWritesBlocked = false;
    bool m_indexStale = false;
    std::set<QString> m_leased;
    // The digest of each payload, computed once: payloads never change.
    mutable std::map<QString, QString> m_digestById;
    // The pause each waiting item was given at its last failure (or what was left of it at
    // load), in milliseconds; none for an item never tried.
    std::map<QString, qint64> m_pauseMsById;
    std::optional<SyncOutboxLoadDiagnostic> m_diagnostic;
};

// The store routines shared by the outbox and its loader.
namespace outbox_store {
QString payloadPath(const QString& payloadsDir, const QString& id);
QString entryPath(const QString& payloadsDir, const QString& id);
// The payload file (when none exists yet) and then the entry sidecar of `item`.
std::expected<void, QString> writeSidecars(const QString& payloadsDir, const OutboxItem& item,
                                           OutboxItemState state, std::int64_t seq);
std::expected<void, QString> writeSidecarEntry(const QString& payloadsDir, const IndexEntry& entry);
QByteArray encodeIndex(const std::vector<IndexEntry>& entries);
}  // namespace outbox_store

}  // namespace vivevod::sync
