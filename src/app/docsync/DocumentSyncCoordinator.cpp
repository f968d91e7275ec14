/*
 * Takes a saved document from the main thread to the sync outbox and from there to the service. A
 * save that passes the checks is queued by the engine on a pool thread; the outcome is posted back
 * to the main thread, where it either starts a drain at once or arms the idle timer. Files without
 * a binding take a second path: they are listed, bound in a coroutine with growing pauses between
 * failures, and then queued like a save. Two more timers drive what has to wait, one for outbox
 * versions and one for listed files. Threads share only the counted in-flight enqueues and the set
 * of queued ids, each behind its own lock; the other state belongs to the main thread.
 */
#include "docsync/DocumentSyncCoordinator.h"

#include "docsync/DocSyncLogging.h"
#include "docsync/MainThreadBlockade.h"
#include "docsync/SyncDocumentFiles.h"

#include "documents/OpenDocumentRegistry.h"
#include "project/FolFile.h"
#include "project/SyncContentHash.h"

#include "platform/HeldFolder.h"
#include "platform/SyncSignals.h"

#include "SyncOutbox.h"
#include "SyncSteps.h"

#include <QCoro/QCoroFuture>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QGuiApplication>
#include <QPromise>
#include <QThreadPool>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include <sys/stat.h>

namespace vivevod {

// ---- small companions

void InflightEnqueues::increment() {
    std::lock_guard lock(m_mutex);
    ++m_count;
}

void InflightEnqueues::decrement() {
    {
        std::lock_guard lock(m_mutex);
        --m_count;
    }
    // Notified after the lock is released, so the waiter in flushForQuit can take the mutex as
    // soon as it wakes. Its condition is a count of zero or less.
    m_condition.notify_all();
}

// Locks the mutex itself. Code that already holds it, such as the wait in flushForQuit, has to use
// countLocked(), because a std::mutex cannot be locked twice by one thread.
int InflightEnqueues::count() const {
    std::lock_guard lock(m_mutex);
    return m_count;
}

// Called from the engine's answer, on whatever thread that arrives, hence the lock. Queueing one
// document several times leaves a single id, since one drain covers them all.
void PendingCheckpointDocs::insert(const QString& docId) {
    std::lock_guard lock(m_lock);
    m_docIds.insert(docId);
}

bool PendingCheckpointDocs::contains(const QString& docId) const {
    std::lock_guard lock(m_lock);
    return m_docIds.contains(docId);
}

std::size_t PendingCheckpointDocs::count() const {
    std::lock_guard lock(m_lock);
    return m_docIds.size();
}

std::set<QString> PendingCheckpointDocs::takeAll() {
    std::lock_guard lock(m_lock);
    // Read and emptied under one lock: an id inserted meanwhile is either in the returned set or
    // stays for the next drain, so none slips between the two.
    return std::exchange(m_docIds, {});
}

BoundedWait BoundedWait::system() {
    return {[](std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
               const std::function<bool()>& done, double seconds) {
        // With a predicate, wait_for returns at once when `done` already holds, even for zero
        // seconds, and sees through spurious wake-ups. On a timeout it returns the last value of
        // `done`. The lock must be held on entry and is held again on return.
        return condition.wait_for(lock, std::chrono::duration<double>(seconds), done);
    }};
}

namespace {

// Set once by a drain's task when the drain and its bookkeeping are over.
struct DrainSignal {
    std::mutex mutex;
    std::condition_variable condition;
    bool finished = false;
    void finish() {
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        condition.notify_all();
    }
};

// Only these two outcomes let a save go up under the id its file carries. Any other holds the save
// back as an unresolved claim.
bool corroborates(const IdentityResolution& resolution) {
    return resolution.kind == IdentityResolution::Kind::registered ||
           resolution.kind == IdentityResolution::Kind::unchanged;
}

QString lastPathComponent(const QString& url) {
    return QFileInfo(url).fileName();
}

// Whether the back-off of an entry is over at `now`. One further ahead than a back-off can be
// (the clock was set back, or the list was not written here) does not hold the file longer.
bool backoffOver(const SyncFirstSends::Entry& entry, const QDateTime& now) {
    // An entry without a retry time has not failed yet, or was made due, and counts as over.
    return !entry.retryAt || *entry.retryAt <= now ||
           double(now.msecsTo(*entry.retryAt)) / 1000.0 > sync::outboxBackoffCapSeconds;
}

}  // namespace

// ---- the coordinator

DocumentSyncCoordinator::DocumentSyncCoordinator(QObject* parent) : QObject(parent) {
    // Until these hooks are replaced an ordinary save ends as "sync not configured", and even a
    // configured one would be held back, since the default corroboration answers `rebound`.
    // `autoBind` has no default, so its users test it first.
    isSyncConfigured = [] { return false; };
    isSignedIn = [] { return false; };
    corroborate = [](const QString&, const QString&) {
        return IdentityResolution{IdentityResolution::Kind::rebound, {}};
    };
    preference = [] { return SyncPreference::unchosen; };
    isOptedOutOfSync = [](const QString&) { return false; };
    accountScope = [] { return std::optional<QString>(); };
    keptFiles = [] { return std::vector<QString>(); };
    resolveEnvironment = [] { return SyncEnvironment::prod; };
    now = [] { return QDateTime::currentDateTimeUtc(); };
    isOnline = [] { return true; };
    // All three timers are single shot, so whoever handles one has to arm it again if there is
    // more to wait for. Starting a running one moves its deadline instead of adding a second.
    m_idleTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this,
            [this] { checkpointIfPending(SyncCheckpointTrigger::idleElapsed, 0, true); });
    m_sendTimer.setSingleShot(true);
    connect(&m_sendTimer, &QTimer::timeout, this, &DocumentSyncCoordinator::lookAgain);
    m_firstSendTimer.setSingleShot(true);
    connect(&m_firstSendTimer, &QTimer::timeout, this, &DocumentSyncCoordinator::resumeFirstSends);
}

DocumentSyncCoordinator::~DocumentSyncCoordinator() {
    m_runs.end();
}

void DocumentSyncCoordinator::setEngine(std::shared_ptr<SnapshotEnqueueing> engine) {
    // Work already begun keeps the engine it started with. Answers to questions asked of the
    // former engine are dropped by the comparison each callback makes with m_engine.
    m_engine = std::move(engine);
    // What an earlier run left in the outbox goes as soon as the session is ready (it becomes
    // ready right after its engine is attached), not at the next save.
    if (m_engine) {
        m_sendTimer.start(0);
    } else {
        m_sendTimer.stop();
    }
    emit engineChanged();
}

std::set<QString> DocumentSyncCoordinator::failedEnqueues() const {
    std::set<QString> ids;
    for (const auto& [docId, held] : m_failedEnqueues) {
        ids.insert(docId);
    }
    return ids;
}

// The text of the last refusal, as recordEnqueue stored it, or nothing when no snapshot of this
// document is held for another try. While a retry is under way the snapshot is out of the map, so
// this is empty then too.
std::optional<QString> DocumentSyncCoordinator::failedEnqueueError(const QString& docId) const {
    const auto found = m_failedEnqueues.find(docId);
    if (found == m_failedEnqueues.end()) {
        return std::nullopt;
    }
    return found->second.refusal;
}

void DocumentSyncCoordinator::recordUnbindFailure(const QString& docId, const QString& reason) {
    m_unbindFailures[docId] = reason;
    emit unbindFailuresChanged();
}

void DocumentSyncCoordinator::announce(void (SyncSignals::*signal)()) {
    if (syncSignals) {
        emit(syncSignals->*signal)();
    }
}

void DocumentSyncCoordinator::setLastDecision(SyncSaveDecision decision) {
    // Two saves with the same outcome give one lastDecisionChanged. A listener that has to see
    // every recorded enqueue uses enqueueRecorded, which is emitted even when the decision
    // repeats.
    if (m_lastDecision == decision) {
        return;
    }
    m_lastDecision = std::move(decision);
    emit lastDecisionChanged();
}

void DocumentSyncCoordinator::setDraining(bool draining) {
    if (m_isCheckpointDraining == draining) {
        return;
    }
    m_isCheckpointDraining = draining;
    emit checkpointDrainingChanged();
    announce(&SyncSignals::checkpointDrainingDidChange);
}

void DocumentSyncCoordinator::documentDidSave(const QString& url, const FileMetadata& metadata,
                                              const QByteArray& fileData, bool isBenchmarkDocument,
                                              SyncCheckpointTrigger trigger,
                                              const CompleteScriptData& snapshot) {
    decideAndEnqueue(url, metadata, fileData, isBenchmarkDocument, trigger, snapshot, {});
}

void DocumentSyncCoordinator::decideAndEnqueue(
    const QString& url, const FileMetadata& metadata, const QByteArray& fileData,
    bool isBenchmarkDocument, SyncCheckpointTrigger trigger, const CompleteScriptData& snapshot,
    std::function<void(const SyncSaveDecision&)> recorded) {
    const bool configured = isSyncConfigured();
    const bool signedIn = isSignedIn();
    const std::shared_ptr<SnapshotEnqueueing> engineNow = m_engine;
    // Resolved at the first save and kept from then on, so one run compares its files against a
    // single environment.
    if (!m_runtimeEnvironment) {
        m_runtimeEnvironment = resolveEnvironment();
    }
    const SyncEnvironment runtime = *m_runtimeEnvironment;

    using Kind = SyncSkipReason::Kind;
    std::optional<SyncSkipReason> skip;
    // The first reason that applies is the one reported, from the general to the particular. The
    // order also matters below: `unbound` is reached only with sync configured, the user signed in
    // and an engine attached, which is what automatic binding needs.
    if (isBenchmarkDocument) {
        skip = SyncSkipReason(Kind::benchmarkDocument);
    } else if (!configured) {
        skip = SyncSkipReason(Kind::syncNotConfigured);
    } else if (!signedIn) {
        skip = SyncSkipReason(Kind::notSignedIn);
    } else if (!engineNow) {
        skip = SyncSkipReason(Kind::noEngine);
    } else if (!metadata.sync || metadata.sync->docId.isEmpty()) {
        // A binding that names no environment counts as prod. On a prod runtime such a file
        // passes; on any other it is skipped, with prod as the environment reported.
        skip = SyncSkipReason(Kind::unbound);
    } else if (metadata.sync->environment.value_or(SyncEnvironment::prod) != runtime) {
        skip = SyncSkipReason(Kind::wrongEnvironment, std::nullopt,
                              metadata.sync->environment.value_or(SyncEnvironment::prod));
    }
    if (skip) {
        setLastDecision(SyncSaveDecision::skipped(*skip));
        // Only a file with no binding at all is bound. One whose binding has an empty id is
        // skipped as `unbound` as well, but left alone here.
        if (preference() == SyncPreference::on && !metadata.sync && skip->kind == Kind::unbound) {
            autoBindIfEligible(url);
        }
        // For a skip `recorded` runs before this method returns. For a save that is queued it runs
        // later, from recordEnqueue. Callers must be ready for both.
        if (recorded) {
            recorded(SyncSaveDecision::skipped(*skip));
        }
        return;
    }
    startEnqueue(
        HeldSnapshot{url, *metadata.sync, fileData, snapshot, trigger, {}, std::move(recorded)});
}

void DocumentSyncCoordinator::startEnqueue(HeldSnapshot held) {
    // Counted before the task starts, so that a quit flush right after the save waits for it.
    m_inflight->increment();
    // The outcome is posted to the application object and not to the coordinator, which may be
    // gone by then. The pool thread only carries the weak pointer; it is looked at on the main
    // thread, where the coordinator lives.
    QPointer<DocumentSyncCoordinator> weak(this);
    auto record = [weak](HeldSnapshot snapshot, SyncSaveDecision decision) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {
            return;
        }
        QMetaObject::invokeMethod(
            app,
            [weak, snapshot = std::move(snapshot), decision = std::move(decision)] {
                if (weak) {
                    weak->recordEnqueue(snapshot, decision);
                }
            },
            Qt::QueuedConnection);
    };
    // The task captures copies and shared pointers and no `this`, so it can outlast the
    // coordinator. The corroboration hook therefore runs on a pool thread and has to cope with
    // that. Each way out lowers the in-flight count once, which relies on the engine calling its
    // callback exactly once.
    QThreadPool::globalInstance()->start([held = std::move(held), engine = m_engine,
                                          corroborateFn = corroborate, inflight = m_inflight,
                                          pending = m_pending, record] {
        const QString docId = held.binding.docId;
        const IdentityResolution resolution = corroborateFn(docId, held.url);
        if (!corroborates(resolution)) {
            inflight->decrement();
            record(held, SyncSaveDecision::skipped(SyncSkipReason(
                             SyncSkipReason::Kind::claimNotCorroborated, resolution)));
            return;
        }
        // Autosaves and idle checkpoints may replace a version of the same document still waiting
        // in the outbox. A save with any other trigger is queued as a version of its own.
        const bool coalesce = held.trigger == SyncCheckpointTrigger::autosave ||
                              held.trigger == SyncCheckpointTrigger::idleElapsed;
        const std::optional<QString> marker = SyncContentHash::markerForContent(held.snapshot);
        engine->enqueue(docId, held.fileData, coalesce, marker,
                        [held, inflight, pending, record](std::optional<QString> error) {
                            const QString id = held.binding.docId;
                            // The id is marked as pending before the count drops. flushForQuit
                            // waits for the count and then looks at the pending ids; in the other
                            // order it could wake in between, find nothing and quit without the
                            // last drain.
                            if (!error) {
                                pending->insert(id);
                            }
                            inflight->decrement();
                            if (error) {
                                record(held, SyncSaveDecision::failed(id, *error));
                            } else {
                                record(held, SyncSaveDecision::enqueued(id));
                            }
                        });
    });
}

void DocumentSyncCoordinator::recordEnqueue(const HeldSnapshot& held,
                                            const SyncSaveDecision& decision) {
    setLastDecision(decision);
    const QString docId = held.binding.docId;
    const bool claimRefused = decision.kind == SyncSaveDecision::Kind::skip &&
                              decision.reason.kind == SyncSkipReason::Kind::claimNotCorroborated;
    // Claims are kept per file, not per document id. Any other outcome that arrives here means the
    // corroboration passed, so it clears the file's claim even when the engine then refused the
    // snapshot.
    if (claimRefused) {
        const UnresolvedSyncClaim claim{held.url, docId, *decision.reason.resolution};
        const auto found = m_claims.find(held.url);
        // The signal goes out only when the claim is new or differs, so repeated saves of a held
        // file do not stir its listeners.
        if (found == m_claims.end() || !(found->second == claim)) {
            m_claims[held.url] = claim;
            emit unresolvedClaimsChanged();
        }
        qCInfo(lcSyncCoordinator, "sync claim not corroborated, holding: %s",
               qUtf8Printable(docId));
    } else {
        if (m_claims.erase(held.url) > 0) {
            emit unresolvedClaimsChanged();
        }
    }
    switch (decision.kind) {
        case SyncSaveDecision::Kind::enqueue:
            // A newer version is in the outbox now, so an older refused one must not be queued
            // after it.
            m_failedEnqueues.erase(docId);
            announce(&SyncSignals::didEnqueueSnapshot);
            checkpointAfterEnqueue(docId, held.trigger);
            break;
        case SyncSaveDecision::Kind::enqueueFailed:
            // Kept (the newest per document) and tried again at the next checkpoint.
            m_failedEnqueues[docId] = held;
            m_failedEnqueues[docId].refusal = decision.error;
            qCCritical(lcSyncCoordinator, "snapshot not queued for %s: %s", qUtf8Printable(docId),
                       qUtf8Printable(decision.error));
            break;
        case SyncSaveDecision::Kind::skip:
            break;
    }
    if (held.recorded) {
        held.recorded(decision);
    }
    emit enqueueRecorded();
}

void DocumentSyncCoordinator::retryFailedEnqueues() {
    if (m_failedEnqueues.empty() || !m_engine) {
        return;
    }
    // The map is emptied before the retries start. A snapshot refused again comes back through
    // recordEnqueue, which runs from the event loop and so cannot change the map during this loop.
    std::map<QString, HeldSnapshot> retry = std::exchange(m_failedEnqueues, {});
    for (auto& [docId, held] : retry) {
        qCInfo(lcSyncCoordinator, "queueing the refused snapshot of %s again",
               qUtf8Printable(docId));
        // A retry that succeeds drains at once.
        if (held.trigger == SyncCheckpointTrigger::autosave) {
            // checkpointAfterEnqueue may put an autosave off, but drains at once for every other
            // trigger. idleElapsed is chosen because it still coalesces like an autosave.
            held.trigger = SyncCheckpointTrigger::idleElapsed;
        }
        // The callback has already heard of the failure. Calling it again would, for one, answer
        // the promise in sendBoundFile a second time.
        held.recorded = nullptr;
        startEnqueue(std::move(held));
    }
}

void DocumentSyncCoordinator::checkpointAfterEnqueue(const QString& docId,
                                                     SyncCheckpointTrigger trigger) {
    const auto last = m_lastCheckpointAt.find(docId);
    const QDateTime current = now();
    // The id was set as pending on the pool thread, and this runs later on the main thread. If a
    // drain took it in between, the version is already covered, and the idle timer is enough.
    if (!m_pending->contains(docId)) {
        scheduleIdleCheckpoint();
        return;
    }
    // Autosaves are spaced per document. If the interval were 60 seconds, an autosave 20 seconds
    // after the last checkpoint would only restart the idle timer, while one after 60 seconds
    // drains. A document with no checkpoint in this run drains at its first autosave.
    const bool drainNow =
        trigger != SyncCheckpointTrigger::autosave || last == m_lastCheckpointAt.end() ||
        double(last->second.msecsTo(current)) / 1000.0 >= autosaveCheckpointInterval;
    if (drainNow) {
        drainCheckpoints(0, true);
    } else {
        scheduleIdleCheckpoint();
    }
}

void DocumentSyncCoordinator::scheduleIdleCheckpoint() {
    // Each call starts the window again, so it runs from the latest save that was put off. The
    // window is in seconds, the timer in milliseconds.
    m_idleTimer.start(int(idleWindow * 1000.0));
}

void DocumentSyncCoordinator::checkpointIfPending(SyncCheckpointTrigger, double budget,
                                                  bool detached) {
    // The retries run on pool threads and are usually not pending yet when the count is read
    // below. They need no drain from here: each one asks for its own when its outcome is recorded.
    retryFailedEnqueues();
    if (m_pending->count() == 0) {
        return;
    }
    drainCheckpoints(budget, detached);
}

void DocumentSyncCoordinator::drainCheckpoints(double budget, bool detached) {
    // Tested before takeAll, so that without an engine the ids stay pending for a later
    // checkpoint.
    if (!m_engine) {
        return;
    }
    const std::set<QString> taken = m_pending->takeAll();
    if (taken.empty()) {
        return;
    }
    const QDateTime current = now();
    for (const QString& docId : taken) {
        // The time is that of the drain's start and is set for every document taken, whether or
        // not its send succeeds. It only spaces the autosave checkpoints.
        m_lastCheckpointAt[docId] = current;
    }
    // Everything pending was just taken, so the idle checkpoint has nothing left to do. The next
    // save that is put off starts it again.
    m_idleTimer.stop();
    startDrain(budget, detached);
}

void DocumentSyncCoordinator::startDrain(double budget, bool detached) {
    // Shared with the callback because this method can return first: at once when detached, or
    // when the budget runs out. The drain then goes on by itself.
    auto signal = std::make_shared<DrainSignal>();
    setDraining(true);
    QPointer<DocumentSyncCoordinator> weak(this);
    m_engine->drainAndRecord([signal, weak] {
        // Signalled directly and before anything is posted. A caller waiting below blocks the main
        // thread, so a signal sent through the event loop would not arrive until the wait had
        // timed out.
        signal->finish();
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                app,
                [weak] {
                    if (weak) {
                        weak->setDraining(false);
                        // The look after a drain sets the timer for what is left and does not
                        // start another drain, even for a version already due. Without that, a
                        // version that stays due would be drained over and over with no pause.
                        weak->lookAtWaiting(true);
                    }
                },
                Qt::QueuedConnection);
        }
    });
    if (!detached) {
        const MainThreadBlockade::Section blocked(MainThreadBlockade::shared());
        std::unique_lock lock(signal->mutex);
        // A drain that finished before this line does not block, since the flag is read first.
        // `budget` counts only here; a detached drain ignores it.
        boundedWait.wait(
            lock, signal->condition, [&] { return signal->finished; }, budget);
    }
}

void DocumentSyncCoordinator::flushForQuit() {
    if (!m_engine) {
        return;
    }
    // Before the wait, because startEnqueue raises the in-flight count before it returns. The wait
    // below then covers the retried snapshots as well.
    retryFailedEnqueues();
    int left = 0;
    {
        const MainThreadBlockade::Section blocked(MainThreadBlockade::shared());
        std::unique_lock lock(m_inflight->mutex());
        InflightEnqueues& inflight = *m_inflight;
        // The main thread is blocked here, so outcomes posted to it are not recorded yet. That
        // does no harm: both the count and the pending ids are updated on the engine's side,
        // without the event loop.
        boundedWait.wait(
            lock, inflight.condition(), [&] { return inflight.countLocked() <= 0; },
            quitEnqueueWait);
        left = inflight.countLocked();
    }
    if (left > 0) {
        qCCritical(lcSyncCoordinator, "quit flush: enqueue did not finish within budget");
    }
    // Reached after a timeout too, so what did get queued is still drained. This drain is not
    // detached: quitting waits for it, up to its own budget.
    if (m_pending->count() > 0) {
        drainCheckpoints(quitDrainBudget, false);
    }
}

void DocumentSyncCoordinator::sendWaiting() {
    // The timer is stopped because the answer to lookAtWaiting sets it afresh. With `afterDrain`
    // false, a version already due is sent instead of waited for.
    m_sendTimer.stop();
    resumeFirstSends();
    lookAtWaiting(false);
}

void DocumentSyncCoordinator::reachabilityDidChange() {
    if (isOnline()) {
        sendWaiting();
    } else {
        // Nothing can be sent offline, so there is no point in looking. The change back to online
        // calls this again and starts the sending.
        m_sendTimer.stop();
    }
}

void DocumentSyncCoordinator::serviceAnswered() {
    // A binding that got no answer goes now, as a version whose send got none does.
    if (const int due = firstSends().makeUnreachableDue(); due > 0) {
        qCInfo(lcSyncCoordinator,
               "the service answers again: binding the %d new script(s) it did not answer", due);
    }
    // Done before the engine and reachability tests below, because resumeFirstSends has conditions
    // of its own.
    resumeFirstSends();
    if (!m_engine || !isOnline()) {
        return;
    }
    QPointer<DocumentSyncCoordinator> weak(this);
    // Held weakly so that a pending question does not keep a detached engine alive.
    const std::weak_ptr<SnapshotEnqueueing> asked = m_engine;
    m_engine->makeUnansweredDue([weak, asked](std::int64_t unanswered) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || unanswered <= 0) {
            return;
        }
        QMetaObject::invokeMethod(
            app,
            [weak, asked, unanswered] {
                // m_engine is tested for null first: an engine that is gone locks to null and
                // would otherwise equal an empty m_engine.
                if (weak && weak->m_engine && weak->m_engine == asked.lock()) {
                    qCInfo(lcSyncCoordinator,
                           "the service answers again: sending the %lld version(s) that could "
                           "not reach it",
                           static_cast<long long>(unanswered));
                    weak->sendWaiting();
                }
            },
            Qt::QueuedConnection);
    });
}

void DocumentSyncCoordinator::lookAtWaiting(bool afterDrain) {
    if (!m_engine || !isOnline()) {
        return;
    }
    QPointer<DocumentSyncCoordinator> weak(this);
    const std::weak_ptr<SnapshotEnqueueing> asked = m_engine;
    m_engine->waitingSends([weak, asked, afterDrain](WaitingSends waiting) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {
            return;
        }
        QMetaObject::invokeMethod(
            app,
            [weak, asked, afterDrain, waiting] {
                // An answer about an engine that has gone since is no answer.
                if (weak && weak->m_engine && weak->m_engine == asked.lock()) {
                    weak->waitingAnswered(waiting, afterDrain);
                }
            },
            Qt::QueuedConnection);
    });
}

void DocumentSyncCoordinator::waitingAnswered(const WaitingSends& waiting, bool afterDrain) {
    // Asked again, since the connection may have dropped between the question and this answer.
    if (!isOnline()) {
        m_sendTimer.stop();
        return;
    }
    if (waiting.count <= 0) {
        // With an empty outbox the timer still runs in the background if files wait to be bound,
        // because lookAgain is what asks the service whether it is back. In the foreground it
        // stops.
        if (m_inBackground && firstSendsWait()) {
            m_sendTimer.start(int(std::llround(serviceProbePause * 1000.0)));
        } else {
            m_sendTimer.stop();
        }
        return;
    }
    const QDateTime current = now();
    const bool due = waiting.nextAttemptAt && *waiting.nextAttemptAt <= current;
    if (due && !afterDrain) {
        qCInfo(lcSyncCoordinator, "sending the %lld version(s) waiting in the outbox",
               static_cast<long long>(waiting.count));
        startDrain(0, true);
        return;
    }
    // The pause before the next look: short for a version never tried yet, doubling with each
    // failed send of the version due first, never past the longest; and no sooner than that
    // version's own back-off. With every version being sent, a look a little later.
    double pause = shortestSendPause;
    if (waiting.failedAttempts > 0) {
        // One failed attempt gives firstRetryPause, two give twice that, four give eight times.
        // The exponent stops at 30, so a large count cannot run away before the clamp below.
        const int doublings = int(std::min<std::int64_t>(waiting.failedAttempts - 1, 30));
        pause = firstRetryPause * std::pow(2.0, doublings);
    }
    if (waiting.nextAttemptAt) {
        // For a version already overdue the difference is negative, and the pause worked out above
        // stands.
        pause = std::max(pause, double(current.msecsTo(*waiting.nextAttemptAt)) / 1000.0);
    } else {
        pause = std::max(pause, firstRetryPause);
    }
    pause = std::clamp(pause, 0.0, longestRetryPause);
    if (m_inBackground) {
        // In the background the look may come before the version's own back-off is over. It then
        // asks the service first, and an answer makes the versions that could not reach it due.
        pause = std::min(pause, serviceProbePause);
    }
    m_sendTimer.start(int(std::llround(pause * 1000.0)));
}

void DocumentSyncCoordinator::lookAgain() {
    if (!m_inBackground || !m_engine || !isOnline()) {
        sendWaiting();
        return;
    }
    QPointer<DocumentSyncCoordinator> weak(this);
    const std::weak_ptr<SnapshotEnqueueing> asked = m_engine;
    m_engine->askService([weak, asked](bool answered) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {
            return;
        }
        QMetaObject::invokeMethod(
            app,
            [weak, asked, answered] {
                // With the engine replaced the timer is not set again here; setEngine has already
                // started it for the new one.
                if (!weak || !weak->m_engine || weak->m_engine != asked.lock()) {
                    return;
                }
                if (answered) {
                    weak->serviceAnswered();
                    emit weak->serviceAnsweredInBackground();
                }
                // Runs whether or not the service answered. The timer is single shot, and this is
                // what leads to its next start.
                weak->sendWaiting();
            },
            Qt::QueuedConnection);
    });
}

bool DocumentSyncCoordinator::firstSendsWait() {
    const auto& entries = firstSends().entries();
    // Counts every entry not given up, including those being bound or still in their back-off.
    return std::any_of(entries.begin(), entries.end(),
                       [](const auto& listed) { return !listed.second.stopped; });
}

void DocumentSyncCoordinator::autoBindIfEligible(const QString& url) {
    // Entries and the two sets are keyed by the normalized path, so one file reached by different
    // spellings is bound once. The binding itself gets the path as it was saved.
    const QString key = OpenDocumentRegistry::normalizedPath(url);
    if (isOptedOutOfSync(url) || m_autoBindInFlight.contains(key) ||
        m_autoBoundThisLaunch.contains(key) || !autoBind) {
        return;
    }
    SyncFirstSends& list = firstSends();
    const SyncFirstSends::Entry* entry = list.find(key);
    // Saving again does not cut a back-off short; the first-send timer takes the file up when it
    // ends. Once it is over, the save binds the file and the entry keeps its count of failures.
    if (entry && !entry->stopped && !backoffOver(*entry, now())) {
        return;
    }
    if (entry && entry->stopped) {
        // Saved again after its binding was given up: it starts over.
        qCInfo(lcSyncCoordinator, "%s was saved again: binding it once more",
               qUtf8Printable(lastPathComponent(url)));
    }
    // Kept before the binding begins: whatever ends this run, a later launch sends the file.
    if (!entry || entry->stopped) {
        list.put(key, SyncFirstSends::Entry{});
    }
    startAutoBind(url, key);
}

void DocumentSyncCoordinator::startAutoBind(const QString& url, const QString& key,
                                            std::shared_ptr<const HeldFolder> through) {
    // Marked before the coroutine starts, so another save or a resume in the meantime does not
    // bind the same file twice.
    m_autoBindInFlight.insert(key);
    emit autoBindChanged();
    runAutoBind(url, key, std::move(through));
}

SyncFirstSends& DocumentSyncCoordinator::firstSends() {
    const std::optional<QString> scope = accountScope ? accountScope() : std::nullopt;
    // The list is replaced when the settings store or the account scope changes, which makes older
    // references dangle. Code that has awaited something must call firstSends() again and not keep
    // the reference.
    if (!m_firstSends || m_firstSends->defaults() != defaults || m_firstSends->scope() != scope) {
        m_firstSends = std::make_unique<SyncFirstSends>(defaults, scope);
    }
    return *m_firstSends;
}

std::optional<QString> DocumentSyncCoordinator::firstSendStopped(const QString& url) {
    const SyncFirstSends::Entry* entry =
        firstSends().find(OpenDocumentRegistry::normalizedPath(url));
    // An entry still being retried gives nothing; only one given up returns its last error.
    if (!entry || !entry->stopped) {
        return std::nullopt;
    }
    return entry->error;
}

// Returns one verdict per path, in the order given, and resumeFirstSends pairs them by index.
// Every branch in the loop must therefore add exactly one. The tests run from cheap to costly, and
// those that need no disk come first.
std::vector<ListedFileVerdict> DocumentSyncCoordinator::judgeListedFiles(
    const std::vector<QString>& paths) const {
    using Kind = ListedFileVerdict::Kind;
    // Filled only when a file gets as far as the record test, and then once for the whole call.
    std::optional<std::set<QString>> kept;
    // The folders reached in this judging: many entries share one.
    std::map<QString, std::expected<std::shared_ptr<const HeldFolder>, int>> folders;
    std::vector<ListedFileVerdict> verdicts;
    verdicts.reserve(paths.size());
    const auto systemError = [](int error) { return QString::fromLocal8Bit(std::strerror(error)); };
    const auto judged = [&verdicts](ListedFileVerdict::Kind kind, QString why = {}) {
        verdicts.push_back({kind, std::move(why), nullptr});
    };
    for (const QString& path : paths) {
        // This computer lists absolute, standardized paths only (a relative one would name
        // whatever lies at it from wherever the application runs).
        if (!QDir::isAbsolutePath(path) || QDir::cleanPath(path) != path ||
            path == QLatin1String("/")) {
            judged(Kind::refused, QStringLiteral("not a path this computer lists"));
            continue;
        }
        if (isOptedOutOfSync && isOptedOutOfSync(path)) {
            judged(Kind::optedOut);
            continue;
        }
        // Its folder, from the root down, no link followed: a link on the way is none of the
        // list's (its paths were taken with every link resolved).
        const qsizetype slash = path.lastIndexOf(u'/');
        // For "/a.fol" the slash is at 0 and left(0) would be empty, so the root is named
        // outright. "/d/a.fol" gives the folder "/d" and the name "a.fol".
        const QString folderPath = slash == 0 ? QStringLiteral("/") : path.left(slash);
        auto found = folders.find(folderPath);
        // Failures are kept as well as open folders, so all files of an unreachable folder get the
        // same answer from one attempt.
        if (found == folders.end()) {
            auto opened = HeldFolder::open(folderPath, HeldFolder::Links::refuseAll);
            found =
                folders
                    .emplace(folderPath,
                             opened ? std::expected<std::shared_ptr<const HeldFolder>, int>(
                                          std::make_shared<const HeldFolder>(std::move(*opened)))
                                    : std::unexpected(opened.error()))
                    .first;
        }
        if (!found->second) {
            const int error = found->second.error();
            // The verdict decides the entry's fate in resumeFirstSends: `refused` sets it aside,
            // `gone` drops it, `notNow` keeps it for another try. Unknown errors go to `notNow`,
            // so a passing trouble does not cost the file its place in the list.
            if (error == ELOOP) {
                judged(Kind::refused, QStringLiteral("a link on its way"));
            } else if (error == ENOTDIR) {
                judged(Kind::gone);
            } else if (error == ENOENT) {
                // A folder on the way missing: moved away, or on a volume not there yet.
                judged(Kind::notNow, QStringLiteral("a folder on its way is missing"));
            } else {
                judged(Kind::notNow, systemError(error));
            }
            continue;
        }
        const std::shared_ptr<const HeldFolder>& folder = *found->second;
        // Looked at, not opened: opening a FIFO waits for a writer, and a device may never end.
        struct stat info {};
        switch (folder->kindOf(QFile::encodeName(path.mid(slash + 1)), &info)) {
            case HeldFolder::Kind::missing: {
                // Read before any other call can overwrite it. The folder is open at this point,
                // so ENOENT means the file itself is gone, unlike the missing folder above, which
                // may come back.
                const int error = errno;
                if (error == ENOENT) {
                    judged(Kind::gone);
                } else {
                    judged(Kind::notNow, systemError(error));
                }
                continue;
            }
            case HeldFolder::Kind::link:
                judged(Kind::refused, QStringLiteral("a link"));
                continue;
            case HeldFolder::Kind::folder:
            case HeldFolder::Kind::other:
                judged(Kind::refused, QStringLiteral("not a regular file"));
                continue;
            // Only a regular file leaves the switch by `break`; the `continue` of the other cases
            // moves on to the next path.
            case HeldFolder::Kind::file:
                break;
        }
        if (qint64(info.st_size) > SyncDocumentFiles::maxProjectFileBytes) {
            judged(Kind::refused, QStringLiteral("larger than a project file can be"));
            continue;
        }
        // The records, as their paths lead now (the writer's own links followed); the listed
        // path leads nowhere else than it says.
        if (!kept) {
            kept.emplace();
            for (const QString& file : keptFiles ? keptFiles() : std::vector<QString>{}) {
                kept->insert(OpenDocumentRegistry::normalizedPath(file));
            }
        }
        if (!kept->contains(path)) {
            judged(Kind::refused, QStringLiteral("not a file this computer keeps a record of"));
            continue;
        }
        // The open folder goes along with the verdict, so the binding reaches the file through the
        // very folder judged here, even if its path leads elsewhere by then.
        verdicts.push_back({Kind::take, {}, folder});
    }
    return verdicts;
}

void DocumentSyncCoordinator::resumeFirstSends() {
    if (!m_engine || !isSyncConfigured() || preference() != SyncPreference::on) {
        return;
    }
    SyncFirstSends& list = firstSends();
    if (list.entries().empty()) {
        return;
    }
    std::vector<QString> paths;
    paths.reserve(list.entries().size());
    for (const auto& [path, entry] : list.entries()) {
        paths.push_back(path);
    }
    const std::vector<ListedFileVerdict> verdicts = judgeListedFiles(paths);
    std::vector<QString> dropped;
    std::vector<std::pair<QString, QString>> refused;
    std::vector<std::pair<QString, std::shared_ptr<const HeldFolder>>> due;
    std::vector<std::pair<QString, QString>> notNow;
    const QDateTime current = now();
    // Files gone, opted out or refused leave the list whether due or not. Only binding and
    // counting a failure depend on this test, so an entry in its back-off is not charged for being
    // looked at.
    const auto isDue = [&](const QString& path) {
        const SyncFirstSends::Entry& entry = list.entries().at(path);
        return !entry.stopped && !m_autoBindInFlight.contains(path) &&
               !m_autoBoundThisLaunch.contains(path) && backoffOver(entry, current);
    };
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const QString& path = paths[i];
        switch (verdicts[i].kind) {
            case ListedFileVerdict::Kind::notNow:
                // Kept, and looked at again after the back-off of a failed binding.
                if (isDue(path)) {
                    notNow.emplace_back(path, verdicts[i].why);
                }
                break;
            case ListedFileVerdict::Kind::gone:
            case ListedFileVerdict::Kind::optedOut:
                dropped.push_back(path);
                break;
            case ListedFileVerdict::Kind::refused:
                qCCritical(lcSyncCoordinator, "%s is not bound to sync: %s; set aside",
                           qUtf8Printable(path), qUtf8Printable(verdicts[i].why));
                refused.emplace_back(path, verdicts[i].why);
                break;
            case ListedFileVerdict::Kind::take:
                if (isDue(path)) {
                    due.emplace_back(path, verdicts[i].folder);
                }
                break;
        }
    }
    // One write for everything let go.
    list.drop(dropped, refused);
    for (const auto& [path, why] : notNow) {
        qCWarning(lcSyncCoordinator, "%s cannot be looked at now (%s); it is tried again later",
                  qUtf8Printable(lastPathComponent(path)), qUtf8Printable(why));
        // This counts as a failed binding and lengthens the back-off. A volume that stays away
        // long enough therefore ends in giving up, and the file then waits for its next save.
        autoBindFailed(
            path,
            AutoBindFailure{QStringLiteral("its folder cannot be looked at: %1").arg(why), false});
    }
    if (autoBind) {
        for (const auto& [path, folder] : due) {
            // Listed paths are already normalized, so one string serves as both path and key.
            startAutoBind(path, path, folder);
        }
    }
    scheduleFirstSends();
}

void DocumentSyncCoordinator::autoBindFailed(const QString& key, const AutoBindFailure& failure) {
    SyncFirstSends& list = firstSends();
    const SyncFirstSends::Entry* listed = list.find(key);
    // A copy is changed and put back as a whole. A file no longer listed gets a new entry, so its
    // failure is still followed up.
    SyncFirstSends::Entry entry = listed ? *listed : SyncFirstSends::Entry{};
    const QDateTime current = now();
    entry.failures += 1;
    // A first failure that lies in the future means the clock was set back. It starts again at the
    // present, or the time spent failing would come out negative.
    if (!entry.firstFailedAt || *entry.firstFailedAt > current) {
        entry.firstFailedAt = current;
    }
    entry.error = failure.text;
    entry.unreachable = failure.unreachable;
    // As a version whose send keeps failing: tried again after the same back-off, and given up
    // after the same day.
    if (sync::outboxGivesUp(entry.failures, *entry.firstFailedAt, current)) {
        entry.stopped = true;
        // Without a retry time the entry is passed over by scheduleFirstSends. A later save starts
        // it again with a new entry.
        entry.retryAt.reset();
        qCCritical(lcSyncCoordinator,
                   "gave up binding %s after %lld tries over a day: %s; it is tried again when "
                   "it is saved",
                   qUtf8Printable(lastPathComponent(key)), static_cast<long long>(entry.failures),
                   qUtf8Printable(failure.text));
    } else {
        double delay = sync::outboxBackoff(entry.failures);
        // A service that says when to come back is not asked again before then, held to the
        // back-off's cap as a send is.
        if (failure.retryAfter && std::isfinite(*failure.retryAfter)) {
            // The longer of the two waits wins. With a back-off of 4 seconds and a service asking
            // for 20, the wait is 20 if the cap allows it; asking for 1 leaves it at 4.
            delay = std::max(delay, std::min(*failure.retryAfter, sync::outboxBackoffCapSeconds));
        }
        entry.retryAt = current.addMSecs(qint64(std::llround(delay * 1000.0)));
    }
    list.put(key, entry);
    scheduleFirstSends();
}

void DocumentSyncCoordinator::scheduleFirstSends() {
    std::optional<QDateTime> next;
    for (const auto& [path, entry] : firstSends().entries()) {
        // Entries that have not failed yet have no retry time and need no timer; resumeFirstSends
        // takes them as due whenever it runs.
        if (entry.stopped || !entry.retryAt || m_autoBindInFlight.contains(path) ||
            m_autoBoundThisLaunch.contains(path)) {
            continue;
        }
        if (!next || *entry.retryAt < *next) {
            next = entry.retryAt;
        }
    }
    if (!next) {
        m_firstSendTimer.stop();
        return;
    }
    const double wait =
        std::clamp(double(now().msecsTo(*next)) / 1000.0, 0.0, sync::outboxBackoffCapSeconds);
    m_firstSendTimer.start(int(std::llround(wait * 1000.0)));
}

// The parameters are taken by value because the caller does not wait: references would dangle
// after the first suspension.
QCoro::Task<> DocumentSyncCoordinator::runAutoBind(QString url, QString key,
                                                   std::shared_ptr<const HeldFolder> through) {
    const auto bound = co_await m_runs.settle(bindHolding(autoBind, url, through));
    // No result means the run was ended, not that the binding failed. Nothing is recorded, and the
    // file's entry stays listed for a later launch.
    if (!bound) {
        co_return;
    }
    const std::expected<SyncBindOutcome, AutoBindFailure>& outcome = *bound;
    const bool wasBound = outcome.has_value();
    if (outcome) {
        m_autoBoundThisLaunch.insert(key);
        m_lastAutoBindResult = SyncAutoBindResult{true, outcome->docId, {}};
        qCInfo(lcSyncCoordinator,
               "sync is on, so %s was bound to %s; the text it saved goes up now",
               qUtf8Printable(lastPathComponent(url)), qUtf8Printable(outcome->docId));
    } else {
        m_lastAutoBindResult = SyncAutoBindResult{false, {}, outcome.error().text};
        qCCritical(lcSyncCoordinator, "auto-bind failed for %s: %s",
                   qUtf8Printable(lastPathComponent(url)), qUtf8Printable(outcome.error().text));
    }
    // Before autoBindFailed, whose scheduling passes over files in flight. Were the key still in
    // the set, the retry just worked out would get no timer.
    m_autoBindInFlight.erase(key);
    if (!wasBound) {
        autoBindFailed(key, outcome.error());
    }
    emit autoBindChanged();
    if (!wasBound) {
        co_return;
    }
    // The save that bound the file sent nothing: its text goes as any later save's would.
    sync::reachStep(sync::steps::autoBound);
    const bool sent = co_await sendBoundFile(url, through);
    // `sent` means that the engine queued the text or that the service already had it. Otherwise
    // the entry stays in the list, though this launch does not bind the file again. The ended test
    // comes first, as the list must not be touched after that.
    if (!m_runs.isEnded() && sent) {
        firstSends().remove({key});
    }
}

// Keeps its own copy of the hook and the arguments alive until the binding is over. If `autoBind`
// were replaced meanwhile, a running lambda coroutine would otherwise lose its captures.
QCoro::Task<std::expected<SyncBindOutcome, AutoBindFailure>> DocumentSyncCoordinator::bindHolding(
    AutoBind bind, QString path, std::shared_ptr<const HeldFolder> through) {
    co_return co_await bind(std::move(path), std::move(through));
}

namespace {

QCoro::Task<bool> answerOf(QFuture<bool> answer) {
    // A promise let go unanswered (its queueing dropped) finishes without a result: it is
    // waited for as a plain future, whose waiting reads no result, and then looked at.
    co_await QFuture<void>(answer);
    // A queueing dropped without an answer counts as not queued.
    co_return answer.resultCount() > 0 && answer.result();
}

}  // namespace

// Binds and sends like runAutoBind but stays out of the first-send list: a failure sets no
// back-off and no timer, and it is for the caller to act on `false`.
QCoro::Task<bool> DocumentSyncCoordinator::syncConflictCopy(
    QString url, std::shared_ptr<const HeldFolder> through) {
    if (!autoBind) {
        co_return false;
    }
    const auto settled = co_await m_runs.settle(bindHolding(autoBind, url, through));
    if (!settled) {
        co_return false;
    }
    const std::expected<SyncBindOutcome, AutoBindFailure>& bound = *settled;
    if (!bound) {
        qCCritical(lcSyncCoordinator, "conflict copy %s stays on this computer for now: %s",
                   qUtf8Printable(lastPathComponent(url)), qUtf8Printable(bound.error().text));
        co_return false;
    }
    sync::reachStep(sync::steps::settleCopyBound);
    co_return co_await sendBoundFile(url, through);
}

QCoro::Task<bool> DocumentSyncCoordinator::sendBoundFile(
    QString url, std::shared_ptr<const HeldFolder> through) {
    // Read back from disk, because the binding wrote the document id into the file. Id, text and
    // metadata then all come from the same bytes.
    const QByteArray bytes = SyncDocumentFiles::readWhole(url, through).value_or(QByteArray());
    const auto decoded = FolFile::decode(bytes);
    if (!decoded || !decoded->metadata.sync) {
        qCCritical(lcSyncCoordinator, "%s was bound but cannot be read back",
                   qUtf8Printable(lastPathComponent(url)));
        co_return false;
    }
    const QString docId = decoded->metadata.sync->docId;
    if (decoded->metadata.sync->lastSyncedSeq > 0) {
        co_return true;  // its version is on the service already
    }
    qCInfo(lcSyncCoordinator, "%s syncs as %s", qUtf8Printable(lastPathComponent(url)),
           qUtf8Printable(docId));
    // Queued as a waiting version that a second queueing of the same file replaces, and sent at
    // once.
    auto promise = std::make_shared<QPromise<bool>>();
    // The future is taken before queueing, since a skipped save answers the promise while
    // decideAndEnqueue is still running. The await below then finds it finished.
    QFuture<bool> answer = promise->future();
    promise->start();
    decideAndEnqueue(url, decoded->metadata, bytes, false, SyncCheckpointTrigger::idleElapsed,
                     decoded->current, [promise](const SyncSaveDecision& decision) {
                         // A refused snapshot answers `false` here, yet it is still held and
                         // queued again at the next checkpoint.
                         promise->addResult(decision.kind == SyncSaveDecision::Kind::enqueue);
                         promise->finish();
                     });
    const auto queued = co_await m_runs.settle(answerOf(answer));
    if (!queued) {
        co_return false;
    }
    co_return *queued;
}

void DocumentSyncCoordinator::installApplicationObservers() {
    QCoreApplication* app = QCoreApplication::instance();
    // Repeated calls would connect the handlers twice. A call made before the application object
    // exists installs nothing and leaves a later one free to do so.
    if (m_observersInstalled || !app) {
        return;
    }
    m_observersInstalled = true;
    connect(app, &QCoreApplication::aboutToQuit, this, &DocumentSyncCoordinator::flushForQuit);
    if (auto* gui = qobject_cast<QGuiApplication*>(app)) {
        connect(gui, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    // Any state but active counts as background, so merely switching to another
                    // application also checkpoints and slows the looks to the probe pause.
                    m_inBackground = state != Qt::ApplicationActive;
                    if (m_inBackground) {
                        checkpointIfPending(SyncCheckpointTrigger::appBackground, 0, true);
                        // No pass runs from now on: the next look comes at the background's
                        // pace.
                        lookAtWaiting(true);
                    }
                });
    }
    // A filter on the application object sees the events of every object on the main thread, so
    // windows opened later need no registration.
    app->installEventFilter(this);
}

bool DocumentSyncCoordinator::eventFilter(QObject* watched, QEvent* event) {
    // The widget test has to precede the cast, as not every watched object is a widget. Only
    // top-level windows count, not panels closed inside one.
    if (event->type() == QEvent::Close && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
        // The filter runs before the window handles the event, so the checkpoint happens even if
        // the window then refuses to close. It is detached and does not hold up the closing.
        checkpointIfPending(SyncCheckpointTrigger::documentClose, 0, true);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace vivevod
