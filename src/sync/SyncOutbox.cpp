/*
 * Keeps a queue of unsent payloads in memory and mirrors it to disk as a payload file and an entry
 * file per item, plus one index listing them. A new item goes to its own files first and to the
 * index second; a finished one leaves the index before its files go. leaseNextDue hands out an
 * item, and complete, fail or abandon ends that lease. Sequence numbers, digests and pauses sit in
 * maps keyed by item id, which have to be kept in step with the item lists.
 */
#include "SyncOutbox.h"

#include "DurableFile.h"
#include "SyncLogging.h"
#include "json/JsonWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace vivevod::sync {

namespace outbox_store {

QString payloadPath(const QString& payloadsDir, const QString& id) {
    return payloadsDir + QLatin1Char('/') + id + QStringLiteral(".bin");
}

QString entryPath(const QString& payloadsDir, const QString& id) {
    return payloadsDir + QLatin1Char('/') + id + QStringLiteral(".json");
}

static QByteArray encodeEntry(const IndexEntry& entry) {
    json::Writer writer(json::Writer::Style::Canonical);
    entry.toJson(writer);
    return writer.finish().value_or(QByteArray());
}

std::expected<void, QString> writeSidecarEntry(const QString& payloadsDir,
                                               const IndexEntry& entry) {
    if (auto made = makeFolderDurably(payloadsDir); !made) {
        return made;
    }
    return writeDurably(encodeEntry(entry), entryPath(payloadsDir, entry.id));
}

std::expected<void, QString> writeSidecars(const QString& payloadsDir, const OutboxItem& item,
                                           OutboxItemState state, std::int64_t seq) {
    if (auto made = makeFolderDurably(payloadsDir); !made) {
        return made;
    }
    const QString payload = payloadPath(payloadsDir, item.id);
    // A payload already on disk is kept, since the bytes stored under an id do not change.
    if (!QFileInfo::exists(payload)) {
        if (auto written = writeDurably(item.payload, payload); !written) {
            return written;
        }
    }
    // The entry comes last, so that it is not written unless its payload file is there.
    return writeDurably(encodeEntry(IndexEntry::from(item, state, seq)),
                        entryPath(payloadsDir, item.id));
}

QByteArray encodeIndex(const std::vector<IndexEntry>& entries) {
    json::Writer writer(json::Writer::Style::Canonical);
    writer.beginObject();
    writer.key("version");
    writer.value(std::int64_t(2));
    writer.key("entries");
    writer.beginArray();
    for (const IndexEntry& entry : entries) {
        entry.toJson(writer);
    }
    writer.endArray();
    writer.endObject();
    return writer.finish().value_or(QByteArray());
}

}  // namespace outbox_store

// The random draw spreads out the retries of items that failed together. Its upper bound doubles
// with each failure until the cap: attempt 1 draws from 1 to 2 seconds, attempt 8 from 1 to 256,
// and attempt 9 would reach 512 but is held to 300.
double outboxBackoff(std::int64_t attempt) {
    if (attempt <= 0) {
        return 1.0;
    }
    const double upper = std::min(std::pow(2.0, double(std::min<std::int64_t>(attempt, 17))),
                                  outboxBackoffCapSeconds);
    if (upper <= 1.0) {
        return 1.0;
    }
    return 1.0 + QRandomGenerator::global()->generateDouble() * (upper - 1.0);
}

bool outboxGivesUp(std::int64_t failures, const QDateTime& firstFailedAt, const QDateTime& now) {
    // Both conditions must hold: 7 failures are not enough however old the first one is, and 50
    // are not enough until 86,400 seconds have passed since it.
    return failures > 7 && firstFailedAt.secsTo(now) >= SyncOutbox::transientPatienceSeconds;
}

OutboxPaths OutboxPaths::forStore(const QString& storeURL) {
    const QFileInfo info(storeURL);
    const QString folder = info.absolutePath() + QLatin1Char('/');
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The split is at the last dot, and a dot in first place does not count: "a.b.json" has the
    // stem "a.b", while ".outbox" is all stem and has no extension.
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot + 1) : QString();
    OutboxPaths paths;
    paths.store = info.absoluteFilePath();
    paths.abandoned = folder + stem + QStringLiteral("-abandoned") +
                      (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
    paths.payloads = folder + stem + QStringLiteral("-payloads");
    return paths;
}

// The two flags that block index writes are taken over from the load, and nothing here clears them
// later. While either is set, enqueue fails and other changes stay out of the index.
SyncOutbox::SyncOutbox(QString storeURL, OutboxClock clock)
    : m_paths(OutboxPaths::forStore(storeURL)), m_clock(std::move(clock)) {
    (void)makeFolderDurably(QFileInfo(m_paths.store).absolutePath());
    OutboxLoadedState state = loadOutboxState(m_paths, m_clock);
    m_items = std::move(state.items);
    m_abandoned = std::move(state.abandoned);
    m_seqById = std::move(state.seqById);
    m_nextSeq = state.nextSeq;
    m_expectedHashById = std::move(state.expectedHashById);
    m_migrationPending = state.migrationPending;
    m_indexWritesBlocked = state.indexWritesBlocked;
    m_diagnostic = std::move(state.diagnostic);
    // A wait read from the store began in an earlier run, by a clock that may have read later
    // than this one does: none waits longer from now than the longest pause a failure gives.
    const QDateTime now = m_clock();
    for (OutboxItem& item : m_items) {
        // A failed item whose wait reads two hours ahead now waits 300 seconds, and one with 40
        // seconds left keeps them. An item with no attempts gets no pause, so
        // endWaitsTheClockHolds will end a future due time on it.
        if (item.nextAttemptAt > now && item.attempts > 0) {
            const qint64 pause =
                std::min(now.msecsTo(item.nextAttemptAt), qint64(outboxBackoffCapSeconds * 1000));
            item.nextAttemptAt = now.addMSecs(pause);
            m_pauseMsById[item.id] = pause;
        }
    }
}

QString SyncOutbox::makeId() const {
    return QStringLiteral("obx_") + upperUuid();
}

// Builds the record saved for an item from the item and the maps keyed by its id. The payload is
// hashed at the first call for that id, so later index writes do not hash the whole queue again.
IndexEntry SyncOutbox::indexEntry(const OutboxItem& item, OutboxItemState state) const {
    const auto seq = m_seqById.find(item.id);
    auto digest = m_digestById.find(item.id);
    if (digest == m_digestById.end()) {
        digest = m_digestById.emplace(item.id, sha256Hex(item.payload)).first;
    }
    IndexEntry entry =
        IndexEntry::from(item, state, seq == m_seqById.end() ? 0 : seq->second, digest->second);
    // A hash and length handed over by the loader take precedence over those of the payload in
    // memory, so rewriting the index does not replace them.
    if (const auto expected = m_expectedHashById.find(item.id);
        expected != m_expectedHashById.end()) {
        entry.payloadSHA256 = expected->second.first;
        entry.payloadByteCount = expected->second.second;
    }
    return entry;
}

// Writes the whole index anew from m_items and m_abandoned, so both must already be in the state
// to be saved. The two early returns leave m_indexStale alone: a blocked index is not marked for a
// retry.
std::expected<void, QString> SyncOutbox::writeIndex() {
    if (m_migrationPending) {
        return std::unexpected(QStringLiteral("outbox migration deferred"));
    }
    if (m_indexWritesBlocked) {
        return std::unexpected(QStringLiteral("corrupt store could not be moved aside"));
    }
    std::vector<IndexEntry> entries;
    entries.reserve(m_items.size() + m_abandoned.size());
    for (const OutboxItem& item : m_items) {
        entries.push_back(indexEntry(item, OutboxItemState::queued));
    }
    for (const OutboxItem& item : m_abandoned) {
        entries.push_back(indexEntry(item, OutboxItemState::abandoned));
    }
    auto written = writeDurably(outbox_store::encodeIndex(entries), m_paths.store);
    m_indexStale = !written.has_value();
    return written;
}

// For changes that stand in memory even if the disk write fails: the failure is logged, and a
// write that was tried and failed leaves m_indexStale set for a later call.
bool SyncOutbox::persistIndex(const char* operation) {
    auto written = writeIndex();
    if (!written) {
        qCCritical(lcSyncOutbox).noquote() << QStringLiteral("outbox persist failed (%1): %2")
                                                  .arg(QLatin1String(operation), written.error());
        return false;
    }
    return true;
}

void SyncOutbox::flushPendingIndex() {
    if (m_indexStale) {
        (void)persistIndex("retry");
    }
}

void SyncOutbox::rewriteEntrySidecar(const OutboxItem& item, OutboxItemState state,
                                     const char* operation) {
    auto written = outbox_store::writeSidecarEntry(m_paths.payloads, indexEntry(item, state));
    if (!written) {
        qCCritical(lcSyncOutbox).noquote() << QStringLiteral("outbox sidecar write failed (%1): %2")
                                                  .arg(QLatin1String(operation), written.error());
    }
}

void SyncOutbox::removeSidecars(const QString& id) {
    QFile::remove(outbox_store::payloadPath(m_paths.payloads, id));
    QFile::remove(outbox_store::entryPath(m_paths.payloads, id));
}

std::expected<OutboxItem, SyncOutboxError> SyncOutbox::enqueue(const QString& docId,
                                                               const QByteArray& payload) {
    flushPendingIndex();
    const OutboxItem item = OutboxItem::make(makeId(), docId, payload, m_clock());
    const std::int64_t seq = m_nextSeq++;
    // The number is registered before the index write because indexEntry reads it from m_seqById.
    // A number taken by a failed enqueue is not used again.
    m_seqById[item.id] = seq;
    if (auto written =
            outbox_store::writeSidecars(m_paths.payloads, item, OutboxItemState::queued, seq);
        !written) {
        m_seqById.erase(item.id);
        qCCritical(lcSyncOutbox).noquote()
            << QStringLiteral("outbox enqueue failed to write payload: %1").arg(written.error());
        return std::unexpected(SyncOutboxError{written.error()});
    }
    // writeIndex saves what m_items holds, so the item joins the queue before the write and is
    // taken off again if that fails.
    m_items.push_back(item);
    if (auto written = writeIndex(); !written) {
        m_items.pop_back();
        m_seqById.erase(item.id);
        removeSidecars(item.id);
        qCCritical(lcSyncOutbox).noquote()
            << QStringLiteral("outbox enqueue failed to persist: %1").arg(written.error());
        return std::unexpected(SyncOutboxError{written.error()});
    }
    return item;
}

std::expected<OutboxItem, SyncOutboxError> SyncOutbox::enqueueCoalescing(
    const QString& docId, const QByteArray& payload) {
    flushPendingIndex();
    std::vector<std::size_t> noted;
    for (std::size_t i = m_items.size(); i-- > 0;) {
        if (m_items[i].docId != docId) {
            continue;
        }
        // The walk runs from the newest item back and stops at a leased one: a payload being sent
        // must stay, and so does whatever was queued ahead of it.
        if (m_leased.contains(m_items[i].id)) {
            break;
        }
        noted.push_back(i);
    }
    if (noted.empty()) {
        return enqueue(docId, payload);
    }
    std::sort(noted.begin(), noted.end());
    const std::size_t oldestPosition = noted.front();
    const QDateTime oldestEnqueued = m_items[oldestPosition].enqueuedAt;
    const OutboxItem item = OutboxItem::make(makeId(), docId, payload, oldestEnqueued);
    const std::int64_t seq = m_nextSeq++;
    m_seqById[item.id] = seq;
    if (auto written =
            outbox_store::writeSidecars(m_paths.payloads, item, OutboxItemState::queued, seq);
        !written) {
        m_seqById.erase(item.id);
        qCCritical(lcSyncOutbox).noquote()
            << QStringLiteral("outbox coalescing enqueue failed to write payload: %1")
                   .arg(written.error());
        return std::unexpected(SyncOutboxError{written.error()});
    }
    const std::vector<OutboxItem> before = m_items;
    std::vector<QString> replaced;
    // Erasing from the highest position down keeps the lower ones valid. With items at 2, 5 and 7,
    // the oldest is at 2, so after the loop that is still where the new item belongs.
    for (auto it = noted.rbegin(); it != noted.rend(); ++it) {
        replaced.push_back(m_items[*it].id);
        m_items.erase(m_items.begin() + std::ptrdiff_t(*it));
    }
    m_items.insert(m_items.begin() + std::ptrdiff_t(oldestPosition), item);
    if (auto written = writeIndex(); !written) {
        m_items = before;
        m_seqById.erase(item.id);
        removeSidecars(item.id);
        qCCritical(lcSyncOutbox).noquote()
            << QStringLiteral("outbox coalescing enqueue failed to persist: %1")
                   .arg(written.error());
        return std::unexpected(SyncOutboxError{written.error()});
    }
    // The replaced items lose their map entries and files only now that the saved index no longer
    // names them. Until then a rollback still needs them.
    for (const QString& id : replaced) {
        m_seqById.erase(id);
        m_digestById.erase(id);
        m_pauseMsById.erase(id);
        removeSidecars(id);
    }
    return item;
}

// Undoes the effect of a clock that was set back. With a pause of 60 seconds and the clock moved
// back one hour, up to 3,660 seconds appear to remain, so the item becomes due now.
void SyncOutbox::endWaitsTheClockHolds(const QDateTime& now) {
    for (OutboxItem& item : m_items) {
        if (item.nextAttemptAt <= now) {
            continue;
        }
        const auto pause = m_pauseMsById.find(item.id);
        // An item with no recorded pause counts as 0, so a due time still ahead of now ends here.
        if (now.msecsTo(item.nextAttemptAt) > (pause == m_pauseMsById.end() ? 0 : pause->second)) {
            item.nextAttemptAt = now;
        }
    }
}

std::optional<SyncOutbox::NextAttempt> SyncOutbox::nextAttempt() {
    endWaitsTheClockHolds(m_clock());
    std::optional<NextAttempt> next;
    std::set<QString> seenDocuments;
    for (const OutboxItem& item : m_items) {
        // The insert comes first in the test so that a leased item still claims its document;
        // otherwise the item behind it would be reported as the next to go.
        if (!seenDocuments.insert(item.docId).second || m_leased.contains(item.id)) {
            continue;
        }
        if (!next || item.nextAttemptAt < next->at) {
            next = NextAttempt{item.nextAttemptAt, item.attempts};
        }
    }
    return next;
}

std::optional<OutboxItem> SyncOutbox::leaseNextDue() {
    flushPendingIndex();
    const QDateTime now = m_clock();
    endWaitsTheClockHolds(now);
    std::set<QString> seenDocuments;
    for (const OutboxItem& item : m_items) {
        // Only a document's first item is considered, whether it is leased, waiting or due. If
        // that one has 30 seconds left, the document's second is held back too, which keeps its
        // versions in order, while other documents can still go.
        if (!seenDocuments.insert(item.docId).second) {
            continue;
        }
        if (!m_leased.contains(item.id) && item.nextAttemptAt <= now) {
            // The lease is held in memory only, so after a restart the item can be handed out
            // again. The caller gets a copy, and the original stays in m_items until it is
            // completed or abandoned.
            m_leased.insert(item.id);
            return item;
        }
    }
    return std::nullopt;
}

std::int64_t SyncOutbox::makeUnansweredDue() {
    const QDateTime now = m_clock();
    std::int64_t count = 0;
    for (OutboxItem& item : m_items) {
        if (m_leased.contains(item.id) || item.attempts == 0 || !item.lastFailureUnreachable) {
            continue;
        }
        // An item already overdue keeps its earlier due time and is still counted.
        item.nextAttemptAt = std::min(item.nextAttemptAt, now);
        ++count;
    }
    return count;
}

void SyncOutbox::complete(const QString& id) {
    m_leased.erase(id);
    const auto it = std::find_if(m_items.begin(), m_items.end(),
                                 [&](const OutboxItem& item) { return item.id == id; });
    if (it == m_items.end()) {
        return;
    }
    m_items.erase(it);
    m_seqById.erase(id);
    m_digestById.erase(id);
    m_pauseMsById.erase(id);
    // A committed version must not come back after a restart: the index write is retried at
    // once, and before every later operation until it succeeds.
    bool written = persistIndex("complete");
    for (int retry = 0; !written && retry < 2; ++retry) {
        written = persistIndex("complete");
    }
    // If all three writes failed, the index on disk may still name the item, so its files stay.
    if (written) {
        removeSidecars(id);
    }
}

void SyncOutbox::fail(const QString& id, const OutboxFailure& failure) {
    m_leased.erase(id);
    const auto it = std::find_if(m_items.begin(), m_items.end(),
                                 [&](const OutboxItem& item) { return item.id == id; });
    if (it == m_items.end()) {
        return;
    }
    const std::int64_t n = it->attempts + 1;
    const QDateTime now = m_clock();
    // Queued versions are sent again on their own (at launch, when the network comes back, after
    // each back-off), so a service away for a quarter of an hour would use up eight tries: a
    // version is given up only once it has also kept failing for a day, and until then it is
    // tried every few minutes. The day runs from its first failure, not from when it was queued:
    // a version saved before a weekend away is not given up ten minutes into an outage. It is a
    // day of trying, whatever the clock did: from one failure to the next no more counts than
    // the pause the version was given (none known, after a launch) and the longest pause more,
    // and a clock set back takes nothing off what was counted.
    if (!it->firstFailedAt) {
        it->firstFailedAt = now;
    } else if (it->lastFailedAt) {
        const qint64 gap = it->lastFailedAt->msecsTo(now);
        const auto pause = m_pauseMsById.find(id);
        const qint64 allowed = (pause == m_pauseMsById.end() ? 0 : pause->second) +
                               qint64(outboxBackoffCapSeconds * 1000);
        // Time beyond the allowed span is cut out by moving the first failure later. With a pause
        // of 200 seconds, 500 are allowed; a gap of 10,800 moves it by 10,300, so 500 count. A gap
        // of -3,600 is clamped to 0 and moves it back by 3,600, which leaves the counted time as
        // it was.
        it->firstFailedAt = it->firstFailedAt->addMSecs(gap - std::clamp<qint64>(gap, 0, allowed));
    }
    // A first failure an earlier build recorded reads later than now under a clock set back
    // since: its day begins now.
    if (*it->firstFailedAt > now) {
        it->firstFailedAt = now;
    }
    it->lastFailedAt = now;
    if (outboxGivesUp(n, *it->firstFailedAt, now)) {
        // The flag is true because attempts has not been raised yet on this path. The call erases
        // the element and invalidates the iterator, so nothing may use it afterwards.
        abandonItem(std::size_t(it - m_items.begin()), failure, true);
        qCCritical(lcSyncOutbox).noquote()
            << QStringLiteral("outbox abandoned item after attempt cap: %1").arg(id);
        return;
    }
    double delay = outboxBackoff(n);
    // A service that says when to come back is not asked again before then, but it cannot hold
    // the item off longer than the back-off's cap.
    if (failure.retryAfter && std::isfinite(*failure.retryAfter)) {
        // With a delay of 4 seconds, a retryAfter of 120 gives 120, one of 3,600 gives 300, and
        // one of 2 leaves the delay at 4. Infinite and not-a-number values do not get here.
        delay = std::max(delay, std::min(*failure.retryAfter, outboxBackoffCapSeconds));
    }
    const qint64 pause = qint64(std::llround(delay * 1000.0));
    it->attempts = n;
    it->nextAttemptAt = now.addMSecs(pause);
    // endWaitsTheClockHolds and the next failure both measure against this pause, so it has to
    // match the due time just set.
    m_pauseMsById[id] = pause;
    it->lastError = failure.description;
    it->lastFailureClass = failure.classification;
    it->lastFailureHTTPStatus = failure.httpStatus;
    it->lastFailureUnreachable = failure.serviceUnreachable;
    rewriteEntrySidecar(*it, OutboxItemState::queued, "fail");
    persistIndex("fail");
}

void SyncOutbox::abandon(const QString& id, const OutboxFailure& failure) {
    m_leased.erase(id);
    const auto it = std::find_if(m_items.begin(), m_items.end(),
                                 [&](const OutboxItem& item) { return item.id == id; });
    if (it == m_items.end()) {
        return;
    }
    abandonItem(std::size_t(it - m_items.begin()), failure, false);
}

// Moves an item from the queue to the abandoned list. Its sequence number stays in m_seqById, as
// indexEntry needs it for later index writes, and its payload file stays on disk.
void SyncOutbox::abandonItem(std::size_t position, const OutboxFailure& failure,
                             bool countingAttempt) {
    // This has to be a copy, because the element is erased on the next line.
    OutboxItem item = m_items[position];
    m_items.erase(m_items.begin() + std::ptrdiff_t(position));
    if (countingAttempt) {
        ++item.attempts;
    }
    item.lastError = failure.description;
    item.lastFailureClass = failure.classification;
    item.lastFailureHTTPStatus = failure.httpStatus;
    item.lastFailureUnreachable = failure.serviceUnreachable;
    m_pauseMsById.erase(item.id);
    m_abandoned.push_back(item);
    rewriteEntrySidecar(item, OutboxItemState::abandoned, "abandon");
    persistIndex("abandon");
}

bool SyncOutbox::resolveAbandonedItem(const QString& id) {
    const auto it = std::find_if(m_abandoned.begin(), m_abandoned.end(),
                                 [&](const OutboxItem& item) { return item.id == id; });
    // An item already resolved keeps its first resolution time.
    if (it == m_abandoned.end() || it->abandonedResolvedAt) {
        return false;
    }
    it->abandonedResolvedAt = m_clock();
    rewriteEntrySidecar(*it, OutboxItemState::abandoned, "resolve");
    persistIndex("resolve");
    return true;
}

int SyncOutbox::resolveAbandoned(const QString& docId) {
    const QDateTime now = m_clock();
    int count = 0;
    for (OutboxItem& item : m_abandoned) {
        if (item.docId == docId && !item.abandonedResolvedAt) {
            item.abandonedResolvedAt = now;
            rewriteEntrySidecar(item, OutboxItemState::abandoned, "resolve-doc");
            ++count;
        }
    }
    // One index write covers the whole batch, and none is made when nothing matched.
    if (count > 0) {
        persistIndex("resolve-doc");
    }
    return count;
}

int SyncOutbox::resolveAllAbandoned() {
    const QDateTime now = m_clock();
    int count = 0;
    for (OutboxItem& item : m_abandoned) {
        if (!item.abandonedResolvedAt) {
            item.abandonedResolvedAt = now;
            rewriteEntrySidecar(item, OutboxItemState::abandoned, "resolve-all");
            ++count;
        }
    }
    if (count > 0) {
        persistIndex("resolve-all");
    }
    return count;
}

std::vector<OutboxItem> SyncOutbox::pendingItems(const QString& docId) const {
    std::vector<OutboxItem> out;
    for (const OutboxItem& item : m_items) {
        if (item.docId == docId) {
            out.push_back(item);
        }
    }
    return out;
}

// Items that failed as remoteMissing are left out; hasUnresolvedRemoteMissing looks for those, one
// document at a time.
std::vector<OutboxItem> SyncOutbox::unresolvedAbandoned() const {
    std::vector<OutboxItem> out;
    for (const OutboxItem& item : m_abandoned) {
        if (!item.abandonedResolvedAt &&
            item.lastFailureClass != OutboxFailureClass::remoteMissing) {
            out.push_back(item);
        }
    }
    return out;
}

// Has to apply the same test as unresolvedAbandoned, so that it is true exactly when that list is
// not empty.
bool SyncOutbox::hasUnresolvedAbandoned() const {
    return std::any_of(m_abandoned.begin(), m_abandoned.end(), [](const OutboxItem& item) {
        return !item.abandonedResolvedAt &&
               item.lastFailureClass != OutboxFailureClass::remoteMissing;
    });
}

bool SyncOutbox::hasUnresolvedRemoteMissing(const QString& docId) const {
    return std::any_of(m_abandoned.begin(), m_abandoned.end(), [&](const OutboxItem& item) {
        return item.docId == docId && !item.abandonedResolvedAt &&
               item.lastFailureClass == OutboxFailureClass::remoteMissing;
    });
}

}  // namespace vivevod::sync
