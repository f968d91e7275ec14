/*
 * Works out what a document's sync status chip shows and keeps it current. Signals and a timer end
 * in nudge(), which merges them into one queued refresh; refresh() reads the injected inputs, asks
 * the engine on its worker through a probe, picks the first condition that applies and publishes
 * the result. The flags m_nudged, m_scheduled and m_refreshing keep a nudge from starting a second
 * refresh beside a running one, and no nudge is lost while one runs. Nudges count only between
 * run() and stop().
 */
#include "SyncStatusChipModel.h"

#include "DefaultsCommitLedger.h"
#include "DocumentSyncCoordinator.h"
#include "SyncDocumentSyncOptOut.h"

#include "SyncEngine.h"
#include "SyncError.h"
#include "editor/engine/EditorSignals.h"
#include "platform/AuthSignals.h"
#include "platform/SyncSignals.h"
#include "platform/UserDefaults.h"
#include "syncsession/DocumentSyncCoordination.h"
#include "syncsession/SessionAsync.h"
#include "syncsession/SyncBootstrapper.h"
#include "syncsession/SyncEngineSnapshotSink.h"
#include "syncsession/SyncSession.h"

#include <QPointer>

#include <algorithm>

namespace vivevod {

namespace {

// Each question is packed into a closure and run on the sink's worker, so the engine is not read
// on the calling thread. The closures capture the engine and the document id by value because they
// run after the call has suspended.
class EngineStatusProbe final : public SyncStatusProbing {
  public:
    explicit EngineStatusProbe(std::shared_ptr<SyncEngineSnapshotSink> sink)
        : m_sink(std::move(sink)) {}

    QCoro::Task<std::int64_t> pendingUploadCount(QString docId) override {
        std::function<std::int64_t()> read = [engine = m_sink->engine(), docId] {
            return engine->pendingCount(docId);
        };
        co_return co_await session_async::onWorker(m_sink->worker(), std::move(read));
    }
    // Takes no document id: an abandoned upload of any document counts. Those classed
    // remoteMissing are left to isRemoteMissing(), so a list holding only such items answers
    // false.
    QCoro::Task<bool> hasFailedUploads() override {
        std::function<bool()> read = [engine = m_sink->engine()] {
            for (const auto& item : engine->unresolvedAbandoned()) {
                if (item.lastFailureClass != sync::OutboxFailureClass::remoteMissing) {
                    return true;
                }
            }
            return false;
        };
        co_return co_await session_async::onWorker(m_sink->worker(), std::move(read));
    }
    // The counterpart of hasFailedUploads(): only the remoteMissing class, and only for this
    // document.
    QCoro::Task<bool> isRemoteMissing(QString docId) override {
        std::function<bool()> read = [engine = m_sink->engine(), docId] {
            for (const auto& item : engine->unresolvedAbandoned()) {
                if (item.docId == docId &&
                    item.lastFailureClass == sync::OutboxFailureClass::remoteMissing) {
                    return true;
                }
            }
            return false;
        };
        co_return co_await session_async::onWorker(m_sink->worker(), std::move(read));
    }
    QCoro::Task<bool> isOutboxCorrupted() override {
        std::function<bool()> read = [engine = m_sink->engine()] {
            return engine->outboxLostData();
        };
        co_return co_await session_async::onWorker(m_sink->worker(), std::move(read));
    }
    QCoro::Task<bool> isWaitingToRetry(QString docId) override {
        std::function<bool()> read = [engine = m_sink->engine(), docId] {
            // The document's first waiting version, looked at in place (no copy of its bytes).
            const std::vector<sync::OutboxItem>& waiting = engine->outbox().pendingItems();
            const auto first =
                std::find_if(waiting.begin(), waiting.end(),
                             [&](const sync::OutboxItem& item) { return item.docId == docId; });
            // Only the document's first waiting item decides. One never tried, with attempts at 0,
            // is not a retry, and a last failure of another sort is left to nextRetryAt().
            return first != waiting.end() && first->attempts > 0 && first->lastFailureUnreachable;
        };
        co_return co_await session_async::onWorker(m_sink->worker(), std::move(read));
    }
    QCoro::Task<std::optional<QDateTime>> nextRetryAt(QString docId) override {
        std::function<std::optional<QDateTime>()> read = [engine = m_sink->engine(),
                                                          docId]() -> std::optional<QDateTime> {
            const sync::SyncOutbox& outbox = engine->outbox();
            const std::vector<sync::OutboxItem>& waiting = outbox.pendingItems();
            const auto first =
                std::find_if(waiting.begin(), waiting.end(),
                             [&](const sync::OutboxItem& item) { return item.docId == docId; });
            // There is no time to give when nothing waits, when the first item was never tried, or
            // while that item is leased.
            if (first == waiting.end() || first->attempts == 0 || outbox.isLeased(first->id)) {
                return std::nullopt;
            }
            return first->nextAttemptAt;
        };
        co_return co_await session_async::onWorker(m_sink->worker(), std::move(read));
    }
    QCoro::Task<bool> isAwaitingRemoteVersion(QString docId) override {
        std::function<bool()> read = [engine = m_sink->engine(), docId] {
            return engine->deferredVersions()->deferred(docId).has_value();
        };
        co_return co_await session_async::onWorker(m_sink->worker(), std::move(read));
    }

  private:
    std::shared_ptr<SyncEngineSnapshotSink> m_sink;
};

// What the probe says of a document, asked in turn; holds the probe until it has answered.
struct ProbeAnswers {
    std::int64_t pending = 0;
    bool failedUploads = false;
    bool remoteMissing = false;
    bool corrupted = false;
    bool awaitingRemote = false;
    bool retrying = false;
    std::optional<QDateTime> retryAt;
};

// Each await is a separate job on the worker, so the answers are not one snapshot: the outbox may
// move between two questions. The shared pointer is a parameter by value, which keeps the probe
// alive across the suspensions.
QCoro::Task<ProbeAnswers> askProbe(std::shared_ptr<SyncStatusProbing> probe, QString docId) {
    ProbeAnswers answers;
    answers.pending = co_await probe->pendingUploadCount(docId);
    answers.failedUploads = co_await probe->hasFailedUploads();
    answers.remoteMissing = co_await probe->isRemoteMissing(docId);
    answers.corrupted = co_await probe->isOutboxCorrupted();
    answers.awaitingRemote = co_await probe->isAwaitingRemoteVersion(docId);
    // The retry questions concern a waiting item, so they are skipped when none is pending. The
    // time is asked only if the service was not unreachable, because the chip shows no time in
    // that case.
    if (answers.pending > 0) {
        answers.retrying = co_await probe->isWaitingToRetry(docId);
        if (!answers.retrying) {
            answers.retryAt = co_await probe->nextRetryAt(docId);
        }
    }
    co_return answers;
}

}  // namespace

std::shared_ptr<SyncStatusProbing> makeEngineStatusProbe(
    std::shared_ptr<SyncEngineSnapshotSink> sink) {
    return std::make_shared<EngineStatusProbe>(std::move(sink));
}

// Three of the inputs belong to the window and come from the caller; the others read the shared
// services. The lambdas look those services up at each call, so a session or engine that appears
// later is picked up without rebuilding the inputs.
SyncStatusChipModel::Inputs SyncStatusChipModel::standardInputs(
    std::function<bool()> hasUnsyncedLocalChanges,
    std::function<std::optional<SyncEnvironment>()> wrongEnvironment,
    std::function<bool()> unsavedOptOutIntent) {
    Inputs in;
    in.sessionState = [] {
        const auto session = SyncBootstrapper::shared().session();
        // No session yet reads as signed out, which the chip shows as off.
        return session ? session->state() : SyncSessionState::of(SyncSessionState::Kind::signedOut);
    };
    in.preference = [] {
        return SyncPreferenceStore::load(SyncPreferenceStore::currentScope(),
                                         UserDefaults::standard());
    };
    in.probe = []() -> std::shared_ptr<SyncStatusProbing> {
        const auto& engine = SyncCoordinator::shared().engine();
        // A null probe is allowed: refresh() then keeps its zero and false defaults.
        return engine ? makeEngineStatusProbe(engine) : nullptr;
    };
    in.isOnline = [] { return SyncNetworkReachability::shared().isOnline(); };
    in.isActivelyDraining = [] { return DocumentSyncCoordinator::shared().isCheckpointDraining(); };
    in.startReachability = [] { SyncNetworkReachability::shared().start(); };
    in.lastCommittedAt = [](const QString& docId) {
        return DefaultsCommitLedger::shared().lastCommittedAt(docId);
    };
    in.hasUnresolvedClaim = [](const QString& path) {
        return DocumentSyncCoordinator::shared().unresolvedClaims().contains(path);
    };
    in.isOptedOut = [](const QString& path) {
        return SyncDocumentSyncOptOut::contains(path, UserDefaults::standard());
    };
    in.unsavedOptOutIntent = std::move(unsavedOptOutIntent);
    in.isSignedIn = [] { return SyncPreferenceStore::currentScope().has_value(); };
    in.hasUnsyncedLocalChanges = std::move(hasUnsyncedLocalChanges);
    in.wrongEnvironment = std::move(wrongEnvironment);
    in.now = [] { return QDateTime::currentDateTimeUtc(); };
    in.coordinator = &DocumentSyncCoordinator::shared();
    return in;
}

const std::vector<SyncStatusChipModel::SyncSignal>& SyncStatusChipModel::observedSignals() {
    // Built once and kept for the life of the program, so the returned reference stays valid.
    static const std::vector<SyncSignal> observed = {
        &SyncSignals::preferenceDidChange,         &SyncSignals::didEnqueueSnapshot,
        &SyncSignals::checkpointDrainingDidChange, &SyncSignals::commitLedgerDidChange,
        &SyncSignals::reachabilityDidChange,       &SyncSignals::sessionStateDidChange,
    };
    return observed;
}

SyncStatusChipModel::SyncStatusChipModel(Inputs inputs, SyncSignals* syncSignals, QObject* parent)
    : QObject(parent), m_inputs(std::move(inputs)), m_syncSignals(syncSignals) {
    // Single shot, so that each firing arms the next one with the interval that suits the
    // preference at that moment.
    m_poll.setSingleShot(true);
    connect(&m_poll, &QTimer::timeout, this, [this] {
        nudge();
        schedulePoll();
    });
    // These connections are not stored in m_connections and last as long as the model. Outside
    // run() and stop() they have no effect, because nudge() returns at once.
    if (DocumentSyncCoordinator* coordinator = m_inputs.coordinator) {
        connect(coordinator, &DocumentSyncCoordinator::enqueueRecorded, this,
                &SyncStatusChipModel::nudge);
        connect(coordinator, &DocumentSyncCoordinator::unbindFailuresChanged, this,
                &SyncStatusChipModel::nudge);
        connect(coordinator, &DocumentSyncCoordinator::autoBindChanged, this,
                &SyncStatusChipModel::nudge);
    }
}

SyncStatusChipModel::~SyncStatusChipModel() {
    // Ended before anything else is torn down, because a refresh may still be waiting on a probe
    // through m_runs.
    m_runs.end();
    stop();
}

void SyncStatusChipModel::setDocId(const std::optional<QString>& docId) {
    if (docId == m_docId) {
        return;
    }
    m_docId = docId;
    // What is shown belongs to the previous document, so it is cleared at once rather than left
    // standing until the refresh is done. When the model is not running the nudge below does
    // nothing, and run() makes the first refresh.
    if (m_presentation) {
        m_presentation.reset();
        emit presentationChanged();
    }
    nudge();
}

// The path matters apart from the document id: opt-outs, unresolved claims and stopped first sends
// are looked up by it.
void SyncStatusChipModel::setDocumentURL(const std::optional<QString>& url) {
    if (url == m_documentURL) {
        return;
    }
    m_documentURL = url;
    if (m_presentation) {
        m_presentation.reset();
        emit presentationChanged();
    }
    nudge();
}

void SyncStatusChipModel::run() {
    if (m_running) {
        return;
    }
    m_running = true;
    if (m_syncSignals) {
        // Queued: the nudge is made on this model's (the main) thread on a later turn, whichever
        // thread emitted.
        for (const SyncSignal signal : observedSignals()) {
            // Kept so that stop() can undo exactly these connections and a later run() does not
            // double them.
            m_connections.push_back(connect(m_syncSignals, signal, this,
                                            &SyncStatusChipModel::nudge, Qt::QueuedConnection));
        }
    }
    // A document's dirty state and the sign-in: nudged on a later turn, as the sync signals are.
    m_connections.push_back(connect(&EditorSignals::shared(), &EditorSignals::dirtyStateDidChange,
                                    this, &SyncStatusChipModel::nudge, Qt::QueuedConnection));
    AuthSignals& auth = AuthSignals::shared();
    m_connections.push_back(connect(&auth, &AuthSignals::signedInDidChange, this,
                                    &SyncStatusChipModel::nudge, Qt::QueuedConnection));
    m_connections.push_back(connect(&auth, &AuthSignals::signedOut, this,
                                    &SyncStatusChipModel::nudge, Qt::QueuedConnection));
    // Called directly instead of through nudge(), so a document that needs no probe has its status
    // before run() returns.
    refreshNow();
    schedulePoll();
}

void SyncStatusChipModel::stop() {
    if (!m_running) {
        return;
    }
    m_running = false;
    m_poll.stop();
    for (const QMetaObject::Connection& connection : m_connections) {
        disconnect(connection);
    }
    m_connections.clear();
    // A refresh already posted cannot be taken back, but it finds m_running and m_nudged false and
    // does nothing.
    m_nudged = false;
}

void SyncStatusChipModel::schedulePoll() {
    if (!m_running) {
        return;
    }
    // Without a preference input the idle interval is used. Starting a timer that is already
    // running restarts it.
    const bool on = m_inputs.preference && m_inputs.preference() == SyncPreference::on;
    m_poll.start(on ? pollIntervalMs : idleIntervalMs);
}

void SyncStatusChipModel::nudge() {
    if (!m_running) {
        return;
    }
    // However many nudges come before the next turn of the event loop, or during a refresh,
    // they ask for one refresh.
    m_nudged = true;
    scheduleRefresh();
}

// Keeps at most one refresh posted. With three nudges in one turn, the first posts it and the
// other two return at the guard, so one refresh runs. During a refresh only m_nudged is left set,
// and the end of refresh() calls here again.
void SyncStatusChipModel::scheduleRefresh() {
    if (m_refreshing || m_scheduled) {
        return;
    }
    m_scheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_scheduled = false;
            // Checked again on delivery, since the model may have stopped or begun a refresh after
            // this was posted.
            if (m_running && m_nudged && !m_refreshing) {
                // Cleared before the refresh starts, so that a nudge arriving while it waits for
                // the probe is noticed at its end.
                m_nudged = false;
                refreshNow();
            }
        },
        Qt::QueuedConnection);
}

// QCoro starts the task at once and lets it run on after the returned object is dropped, so nobody
// has to await it.
void SyncStatusChipModel::refreshNow() {
    (void)refresh();
}

QCoro::Task<void> SyncStatusChipModel::refresh() {
    // Set before the first suspension; from here on a nudge only leaves its mark.
    m_refreshing = true;
    using K = SyncStatusChipKind::Case;
    using A = SyncStatusChipAttention::Case;
    using S = SyncSessionState::Kind;
    const Inputs& in = m_inputs;

    // Without a document id there is nothing to ask the engine. The answer comes from the opt-out,
    // the sign-in and the preference, without suspending.
    if (!m_docId) {
        const bool optedOut = m_documentURL && in.isOptedOut && in.isOptedOut(*m_documentURL);
        const SyncPreference preference =
            in.preference ? in.preference() : SyncPreference::unchosen;
        const bool signedIn = in.isSignedIn && in.isSignedIn();
        // The intent stands in for the path-based opt-out while the document has no path; once it
        // has one, only the stored opt-out counts.
        const bool unsavedIntent =
            !m_documentURL && in.unsavedOptOutIntent && in.unsavedOptOutIntent();
        K kind = K::notSyncingYet;
        std::optional<QString> stopped;
        // Order decides here. An opted-out file shows notSyncing even when signed out, whereas an
        // unsaved document with the opt-out intent shows off until the user is signed in with sync
        // on.
        if (optedOut) {
            kind = K::notSyncing;
        } else if (!signedIn || preference != SyncPreference::on) {
            kind = K::off;
        } else if (unsavedIntent) {
            kind = K::notSyncing;
        } else if (m_documentURL && in.coordinator) {
            stopped = in.coordinator->firstSendStopped(*m_documentURL);
        }
        // A stopped first send turns notSyncingYet into needsAttention, with the text the
        // coordinator gave.
        if (stopped) {
            publish(SyncStatusChipPresentation::make(
                SyncStatusChipKind::of(K::needsAttention),
                SyncStatusChipAttention::firstSendStopped(*stopped),
                in.now ? in.now() : QDateTime::currentDateTimeUtc()));
        } else {
            publish(SyncStatusChipPresentation::fixed(kind));
        }
    } else {
        // Copied because the window may set another document while the probe is awaited; the copy
        // is compared with the member afterwards.
        const QString docId = *m_docId;
        const SyncPreference preference =
            in.preference ? in.preference() : SyncPreference::unchosen;
        if (preference != SyncPreference::on) {
            publish(SyncStatusChipPresentation::make(
                SyncStatusChipKind::of(K::off), std::nullopt,
                in.now ? in.now() : QDateTime::currentDateTimeUtc()));
        } else {
            // Reached only with sync on, and then on each refresh, so the input must bear repeated
            // calls.
            if (in.startReachability) {
                in.startReachability();
            }
            const S state = in.sessionState ? in.sessionState().kind : S::signedOut;
            const std::optional<QString> url = m_documentURL;
            const bool paused = url && in.hasUnresolvedClaim && in.hasUnresolvedClaim(*url);
            const std::optional<SyncEnvironment> wrongEnv =
                in.wrongEnvironment ? in.wrongEnvironment() : std::nullopt;
            std::int64_t pending = 0;
            bool failedUploads = false;
            bool remoteMissing = false;
            bool corrupted = false;
            bool awaitingRemote = false;
            bool retrying = false;
            std::optional<QDateTime> retryAt;
            bool unsynced = false;
            // A paused document is not probed: the chain below tests paused before any of the
            // probe's answers, so the defaults do no harm.
            if (state == S::ready && !paused) {
                const std::shared_ptr<SyncStatusProbing> probe = in.probe ? in.probe() : nullptr;
                if (probe) {
                    const auto answered = co_await m_runs.settle(askProbe(probe, docId));
                    // With no answer the coroutine ends without touching a member: nothing is
                    // published and refreshed() is not emitted.
                    if (!answered) {
                        co_return;
                    }
                    pending = answered->pending;
                    failedUploads = answered->failedUploads;
                    remoteMissing = answered->remoteMissing;
                    corrupted = answered->corrupted;
                    awaitingRemote = answered->awaitingRemote;
                    retrying = answered->retrying;
                    retryAt = answered->retryAt;
                }
                // Asked only with nothing pending, since a pending version already leads to
                // locallyAhead on its own.
                unsynced =
                    pending == 0 && in.hasUnsyncedLocalChanges && in.hasUnsyncedLocalChanges();
            }
            // The window may have changed document while the probe answered.
            if (m_docId == docId && m_documentURL == url) {
                const bool online = in.isOnline && in.isOnline();
                const bool draining = in.isActivelyDraining && in.isActivelyDraining();
                const std::optional<QDateTime> committed =
                    in.lastCommittedAt ? in.lastCommittedAt(docId) : std::nullopt;
                std::optional<QString> enqueueFailure;
                std::optional<QString> unbindFailure;
                if (const DocumentSyncCoordinator* coordinator = in.coordinator) {
                    // Read after the await, so these failures are as they stand at the time of
                    // publishing.
                    enqueueFailure = coordinator->failedEnqueueError(docId);
                    const auto unbind = coordinator->unbindFailures().find(docId);
                    if (unbind != coordinator->unbindFailures().end()) {
                        unbindFailure = unbind->second;
                    }
                }
                const QDateTime now = in.now ? in.now() : QDateTime::currentDateTimeUtc();
                // Synced is what remains when no condition below applies. The chain is a
                // precedence list, session state first, then problems, then waiting: with two
                // versions pending, no network and a failed upload, the chip shows needsAttention,
                // not waitingForNetwork.
                SyncStatusChipKind kind = SyncStatusChipKind::synced(committed);
                std::optional<SyncStatusChipAttention> attention;
                // Sets kind and reason together, so a reason is given only with needsAttention.
                const auto needs = [&](SyncStatusChipAttention why) {
                    kind = SyncStatusChipKind::of(K::needsAttention);
                    attention = why;
                };
                if (state == S::unlocking || state == S::locked || state == S::accessRevoked) {
                    kind = SyncStatusChipKind::of(K::locked);
                } else if (state == S::failed) {
                    needs(SyncStatusChipAttention::of(A::sessionFailed));
                } else if (state == S::signedOut || state == S::notEnrolled) {
                    kind = SyncStatusChipKind::of(K::off);
                } else if (state == S::preparing) {
                    kind = SyncStatusChipKind::of(K::syncing);
                } else if (wrongEnv) {
                    needs(SyncStatusChipAttention::wrongEnvironment(*wrongEnv));
                } else if (paused) {
                    needs(SyncStatusChipAttention::of(A::pausedIdentity));
                } else if (unbindFailure) {
                    needs(SyncStatusChipAttention::unbindFailed(*unbindFailure));
                } else if (remoteMissing) {
                    needs(SyncStatusChipAttention::of(A::remoteMissing));
                } else if (corrupted) {
                    needs(SyncStatusChipAttention::of(A::outboxCorrupted));
                } else if (failedUploads) {
                    needs(SyncStatusChipAttention::of(A::failedUploads));
                } else if (enqueueFailure) {
                    needs(SyncStatusChipAttention::saveNotQueued(*enqueueFailure));
                } else if (pending > 0 && !online) {
                    // Being offline matters only when something waits to go out; with nothing
                    // pending the later conditions decide, and synced can still be shown.
                    kind = SyncStatusChipKind::of(K::waitingForNetwork);
                } else if (awaitingRemote) {
                    // Whatever this computer holds, the script is not the newest one yet.
                    kind = SyncStatusChipKind::of(K::remoteVersionWaiting);
                } else if (pending > 0 && draining) {
                    // The drain is not tied to this document, so a pending version of its own is
                    // required too.
                    kind = SyncStatusChipKind::of(K::syncing);
                } else if (retrying) {
                    // Its last send found the service unreachable: it goes on its own once the
                    // service answers, not "in a moment".
                    kind = SyncStatusChipKind::of(K::serviceUnreachable);
                } else if (pending > 0 || unsynced) {
                    // Covers a version queued but not being sent, and local changes not yet
                    // queued.
                    kind = SyncStatusChipKind::of(K::locallyAhead);
                    // Its last send failed: it goes when its back-off ends, and no sooner than
                    // the coordinator's next look at what waits.
                    if (pending > 0 && retryAt) {
                        const DocumentSyncCoordinator* coordinator = in.coordinator;
                        if (coordinator && coordinator->isSendScheduled()) {
                            // Takes the later of the two times. At 12:00:00, with a back-off
                            // ending at 12:00:05 and the next send in 20000 ms, the result is
                            // 12:00:20. A negative delay counts as 0, that is, as now.
                            retryAt =
                                std::max(*retryAt,
                                         now.addMSecs(std::max(0, coordinator->scheduledSendIn())));
                        }
                        // A time that is already past is not shown; the chip then says
                        // locallyAhead without one.
                        if (*retryAt > now) {
                            kind.retryAt = retryAt;
                        }
                    }
                }
                publish(SyncStatusChipPresentation::make(kind, attention, now));
            }
        }
    }
    ++m_refreshes;
    // Cleared before the signal, so a slot that nudges in response can schedule the next refresh
    // itself.
    m_refreshing = false;
    emit refreshed();
    // Picks up nudges that came while the probe was awaited. If one was scheduled during the
    // signal above, the guard in scheduleRefresh() stops a second.
    if (m_nudged && m_running) {
        scheduleRefresh();
    }
}

void SyncStatusChipModel::publish(const SyncStatusChipPresentation& presentation) {
    // An unchanged status emits nothing, so polling does not by itself make listeners redraw.
    if (m_presentation == presentation) {
        return;
    }
    m_presentation = presentation;
    emit presentationChanged();
}

}  // namespace vivevod
