/*
 * Runs the passes that bring remote document changes into local files. A pass asks the puller for
 * batches on the engine's thread; each batch is carried to the main thread, where apply() writes
 * new documents, advances existing scripts, keeps conflict copies or unbinds files, and its
 * outcome goes back to the engine. Text kept in a copy is entered in a settle journal until that
 * copy is synced, so an interrupted settling is taken up by the next pass. attach() must supply a
 * puller before a pass can run, and a shared running flag keeps passes and downloads from
 * overlapping.
 */
#include "SyncPullPasses.h"

#include "DocSyncLogging.h"
#include "DocumentSync.h"
#include "DocumentSyncCoordinator.h"
#include "MainThreadBlockade.h"
#include "SyncLaunchOrder.h"
#include "SyncLocalDocumentLookup.h"
#include "SyncNotices.h"

#include "CloudFunctions.h"
#include "ConflictCopyNaming.h"
#include "SyncDecisionPolicy.h"
#include "SyncSteps.h"
#include "SyncTelemetry.h"
#include "documents/DocumentIdentityRegistry.h"
#include "documents/OpenDocumentRegistry.h"
#include "platform/UserDefaults.h"
#include "project/SyncContentHash.h"
#include "syncsession/DocumentSyncCoordination.h"
#include "syncsession/SyncBootstrapper.h"
#include "syncsession/SyncEngineSnapshotSink.h"
#include "syncsession/SyncSession.h"
#include "windowing/RecentsSignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QGuiApplication>
#include <QPromise>
#include <QTimeZone>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <map>

namespace vivevod {

namespace {

constexpr double kReferenceDateOffset = 978307200.0;  // 1970 to 2001, in seconds

using Event = sync::SyncPullEvent;

// ---- the engine as a puller

// Carries one batch from the engine's thread to the main thread, applies it there, and forgets
// the documents it names on the engine's thread before the pass goes on.
sync::SyncPullApply onMainThread(std::shared_ptr<sync::SyncEngine> engine,
                                 SyncPullBatchApply apply) {
    // The result lies in a shared optional and the promise only signals that it is there. The
    // queued step fills the optional before it finishes the promise, so the code after the await
    // can dereference it without a check.
    return [engine, apply](std::vector<Event> events)
               -> QCoro::Task<std::expected<sync::SyncPullApplied, QString>> {
        using Result = std::expected<SyncPullBatchOutcome, QString>;
        auto result = std::make_shared<std::optional<Result>>();
        auto promise = std::make_shared<QPromise<void>>();
        QFuture<void> done = promise->future();
        promise->start();
        // With the application object as context the functor runs on that object's thread, and the
        // queued type makes it wait for a turn of the event loop even when the caller is already
        // on that thread.
        QMetaObject::invokeMethod(
            qApp,
            [apply, events = std::move(events), result, promise] {
                result->emplace(apply(events));
                promise->finish();
            },
            Qt::QueuedConnection);
        co_await done;
        if (!**result) {
            co_return std::unexpected((*result)->error());
        }
        // Reached only when the batch was applied: a failed batch returns above, and the engine
        // then keeps what it knows of these documents.
        for (const QString& docId : (**result)->forget) {
            engine->forgetDocument(docId);
        }
        co_return sync::SyncPullApplied{(**result)->notApplied};
    };
}

// Turns a task that runs on one thread into a future that another can await. The arguments are
// taken by value because the coroutine outlives the posted lambda that starts it, and the value is
// stored before the promise is finished, since the waiter reads it at once.
template <typename R>
QCoro::Task<void> runAndKeep(QCoro::Task<R> task, std::shared_ptr<std::optional<R>> result,
                             std::shared_ptr<QPromise<void>> promise) {
    R value = co_await std::move(task);
    result->emplace(std::move(value));
    promise->finish();
}

// A pass of the engine in its turn among the launch's first send and pull, its result kept.
QCoro::Task<void> pullInTurn(std::shared_ptr<sync::SyncEngine> engine, sync::SyncPullApply step,
                             std::shared_ptr<std::optional<std::expected<void, QString>>> result,
                             std::shared_ptr<QPromise<void>> promise) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const sync::SyncOutbox& outbox = engine->outbox();
    // An outbox item counts as waiting when it is leased or when its next attempt is due. One that
    // is backing off, say with 30 seconds still to go and no lease, does not make the pull give
    // way to a send.
    const bool sendWaits =
        std::any_of(outbox.pendingItems().begin(), outbox.pendingItems().end(),
                    [&](const sync::OutboxItem& item) {
                        return outbox.isLeased(item.id) || item.nextAttemptAt <= now;
                    });
    co_await sync_launch_order::beforePull(sendWaits);
    auto pulled = co_await engine->pull(std::move(step));
    // Told as soon as the pull returns, whether it succeeded or failed, so that the launch order
    // does not depend on the pull's result.
    sync_launch_order::pullEnded();
    result->emplace(std::move(pulled));
    promise->finish();
}

// Bridges the passes to the engine, which works on the sink's worker. Each call posts a coroutine
// there, waits on a future, and hands back the result left in a shared optional. The posted lambda
// owns the engine, the batch step and the result, so they live as long as the work needs them even
// if the caller is gone.
class EnginePuller final : public SyncPulling {
  public:
    explicit EnginePuller(std::shared_ptr<SyncEngineSnapshotSink> sink) : m_sink(std::move(sink)) {}

    QCoro::Task<std::expected<void, QString>> pull(SyncPullBatchApply apply) override {
        using R = std::expected<void, QString>;
        auto result = std::make_shared<std::optional<R>>();
        auto promise = std::make_shared<QPromise<void>>();
        QFuture<void> done = promise->future();
        promise->start();
        // Fetched on the caller's side and captured, so the whole pull works with this one engine
        // even if the sink were to hold another by the time the worker gets to it.
        auto engine = m_sink->engine();
        m_sink->worker().post([engine, apply, result, promise] {
            (void)pullInTurn(engine, onMainThread(engine, apply), result, promise);
        });
        co_await done;
        co_return std::move(**result);
    }

    // The same handover as pull(), but straight to the engine: a reconcile takes no turn in the
    // launch order. The integer it returns is what runPass() logs as the number of repaired
    // documents.
    QCoro::Task<std::expected<int, QString>> reconcile(bool rematerializingMissingFiles,
                                                       SyncPullBatchApply apply) override {
        using R = std::expected<int, QString>;
        auto result = std::make_shared<std::optional<R>>();
        auto promise = std::make_shared<QPromise<void>>();
        QFuture<void> done = promise->future();
        promise->start();
        auto engine = m_sink->engine();
        m_sink->worker().post([engine, apply, result, promise, rematerializingMissingFiles] {
            sync::SyncPullApply step = onMainThread(engine, apply);
            (void)runAndKeep<R>(engine->reconcile(rematerializingMissingFiles, std::move(step)),
                                result, promise);
        });
        co_await done;
        co_return std::move(**result);
    }

    // Posted without waiting for an answer. The engine is captured at the time of the call, not
    // when the worker runs the lambda.
    void resolveSupersededUploads(const QString& docId) override {
        m_sink->worker().post(
            [engine = m_sink->engine(), docId] { engine->resolveSuperseded(docId); });
    }

  private:
    std::shared_ptr<SyncEngineSnapshotSink> m_sink;
};

}  // namespace

std::shared_ptr<SyncPulling> makeEnginePuller(std::shared_ptr<SyncEngineSnapshotSink> sink) {
    return std::make_shared<EnginePuller>(std::move(sink));
}

// Binds a conflict copy through the coordinator and tells `done` how it ended.
QCoro::Task<> syncCopyThenTell(QString url, std::shared_ptr<const HeldFolder> through,
                               std::function<void(bool)> done) {
    // The arguments are held by value in the coroutine frame, because the caller drops the task
    // and returns while the coordinator is still working.
    const bool settled =
        co_await DocumentSyncCoordinator::shared().syncConflictCopy(url, std::move(through));
    done(settled);
}

// ---- summary

void SyncPullPassSummary::add(const SyncPullPassSummary& other) {
    // A counter missing from this list would keep only the left side's value when two summaries
    // are joined, so a new field needs its line here.
    materialized += other.materialized;
    fastForwarded += other.fastForwarded;
    refused += other.refused;
    conflictCopies += other.conflictCopies;
    deferred += other.deferred;
    skipped += other.skipped;
    unbound += other.unbound;
}

// ---- the passes

SyncPullPasses::Dependencies SyncPullPasses::standardDependencies() {
    // Wires the passes to the application's shared objects. Fields not set here, among them the
    // store, the poll interval and the switch for observing application activity, keep the
    // defaults of Dependencies.
    Dependencies deps;
    deps.registry = &DocumentIdentityRegistry::shared();
    deps.openDocuments = SyncDocumentFiles::openDocuments();
    deps.applyInMemoryBinding = [](const QString& path, const std::optional<SyncBinding>& binding) {
        OpenDocumentRegistry::shared().applySyncBinding(binding, path);
    };
    deps.conflictCopies = SyncConflictCopyResolver::standard();
    deps.commitMarkers = SyncCommitMarkerWriter::standard();
    // Dropping the task does not cancel it: a QCoro task starts at once and runs on detached, and
    // the end is told through the callback.
    deps.syncConflictCopy = [](const QString& url, std::shared_ptr<const HeldFolder> through,
                               std::function<void(bool)> done) {
        (void)syncCopyThenTell(url, std::move(through), std::move(done));
    };
    deps.settleJournal = std::make_shared<SyncSettleJournal>();
    deps.judgeListed = [](const std::vector<QString>& paths) {
        return DocumentSyncCoordinator::shared().judgeListedFiles(paths);
    };
    deps.stoppedSyncing = [](const SyncRemoteUnbindApplier::Outcome& outcome) {
        StoppedSyncingAlert::show(outcome);
    };
    // A function rather than a value, so the backend is asked again for each batch when apply()
    // builds its materializer.
    deps.environment = [] {
        return CloudFunctions::isProductionBackend() ? SyncEnvironment::prod : SyncEnvironment::dev;
    };
    deps.vaultKeyAvailable = [] {
        const auto session = SyncBootstrapper::shared().session();
        return session && session->bindingCapability().has_value();
    };
    deps.skippedChanges = [](const std::vector<QString>& docIds) {
        SkippedRemoteChangesAlert::show(docIds);
    };
    deps.serviceAnswered = [] { DocumentSyncCoordinator::shared().serviceAnswered(); };
    deps.recordCrossDevicePull = [](std::int64_t materialized, std::int64_t advanced) {
        SyncTelemetry::shared().recordCrossDevicePull(materialized, advanced);
    };
    deps.defaults = &UserDefaults::standard();
    deps.now = [] { return QDateTime::currentDateTimeUtc(); };
    return deps;
}

// The static holds a bare pointer and the application object is the parent that deletes the
// passes. The first call therefore has to come after the application object exists, and the
// reference must not be used once that object is gone.
SyncPullPasses& SyncPullPasses::shared() {
    static SyncPullPasses* passes = new SyncPullPasses(standardDependencies(), qApp);
    return *passes;
}

namespace {

// The after-commit path's way to conflict copies of a lost race whose script is not here: the
// losing version becomes the copy, synced like the copies its script's file would have given.
class ResolverHandling final : public SyncConflictCopyHandling {
  public:
    // A context that is not ready is passed on to the resolver and answered with false. A ready
    // one has its losing text written as a copy, with no original path given, and the answer is
    // true only once that copy exists and its syncing has been requested through syncKeptCopy().
    bool handle(const sync::PushConflictCopyContext& context) override {
        const SyncConflictCopyResolver resolver = SyncConflictCopyResolver::standard();
        if (!context.ready) {
            resolver.handle(context);
            return false;
        }
        const auto written =
            resolver.resolve(context.copy.docId, context.copy.plan, context.copy.losingPlaintext,
                             std::nullopt, SyncConflictCopyReport::Origin::localVersionLostTheRace);
        if (!written) {
            return false;
        }
        SyncPullPasses::shared().syncKeptCopy(written->url, context.copy.docId);
        return true;
    }
};

}  // namespace

// Fills the hooks that lower layers call, so that they need not know the passes. Most lambdas look
// the shared passes up when they run, but the last statement creates them right away, which is why
// the application object must already exist here.
void SyncPullPasses::installShared() {
    SyncNoticeSwitch::setBlockadeProbe([] { return MainThreadBlockade::shared().isBlocked(); });
    DocumentSync::Appliers& appliers = DocumentSync::appliers();
    appliers.conflictCopies = std::make_shared<ResolverHandling>();
    appliers.applyLostRace = [](const std::vector<sync::SyncPullEvent>& events) {
        SyncPullPasses::shared().applyLostRace(events);
    };
    // A failed unbind ends after it is logged and recorded, without an alert; the alert is built
    // from an outcome, and there is none in that case.
    appliers.remoteUnbind = [](const QString& docId) {
        const auto outcome = SyncRemoteUnbindApplier::standard().apply(docId);
        if (!outcome) {
            qCCritical(lcSyncPull, "could not unbind removed document %s: %s",
                       qUtf8Printable(docId), qUtf8Printable(outcome.error()));
            // Kept for the status chip.
            DocumentSyncCoordinator::shared().recordUnbindFailure(docId, outcome.error());
            return;
        }
        StoppedSyncingAlert::show(*outcome);
    };
    SyncCoordinator::shared().makeLocalDocumentProviders =
        [](std::weak_ptr<sync::SyncOutbox> outbox) {
            auto providers = std::make_shared<SyncLocalDocumentProviders>(
                SyncLocalDocumentProviders::standardLookup(
                    std::move(outbox), [] { return SyncNoticeSwitch::isMainThreadBlocked(); }));
            // One object fills both slots, so the two lookups work on the same state and the same
            // weak reference to the outbox.
            return LocalDocumentProviders{providers, providers};
        };
    SyncPullDriver& driver = SyncPullDriver::shared();
    driver.startPasses = [](SyncPullDriver& seam) {
        SyncPullPasses::shared().attach(makeEnginePuller(seam.puller()));
    };
    driver.stopPasses = [](SyncPullDriver&) { SyncPullPasses::shared().detach(); };
    SyncPullPasses::shared().passWhenServiceAnswersInBackground(DocumentSyncCoordinator::shared());
}

SyncPullPasses::SyncPullPasses(Dependencies deps, QObject* parent)
    : QObject(parent), m_deps(std::move(deps)) {
    // Ticks do not pile up: runPass() returns at once while an earlier pass is still running, and
    // the next tick tries again.
    m_pollTimer.setInterval(m_deps.intervalMs);
    connect(&m_pollTimer, &QTimer::timeout, this, [this] { (void)runPass(); });
}

// Ended in the body, while the members still exist. The coroutines read an empty answer from
// settle() as the end and return without finishing their pass.
SyncPullPasses::~SyncPullPasses() {
    m_runs.end();
}

// Takes a new puller and starts at once. The reconcile flag is cleared before the first pass,
// because reconcileIfDue() looks at the stamp only once per attach().
void SyncPullPasses::attach(std::shared_ptr<SyncPulling> puller) {
    m_puller = std::move(puller);
    m_didConsiderReconcile = false;
    // Connected at most once: detach() leaves the connection in place and a later attach() finds
    // it. Without a QGuiApplication the cast yields null, and the passes then depend on the timer
    // and on the coordinator's signal.
    if (m_deps.observeApplicationActivity && !m_activity) {
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            m_activity = connect(app, &QGuiApplication::applicationStateChanged, this,
                                 [this](Qt::ApplicationState state) {
                                     if (state == Qt::ApplicationActive) {
                                         applicationDidBecomeActive();
                                     } else {
                                         applicationDidResignActive();
                                     }
                                 });
        }
    }
    // The pass is started directly because the timer's first tick comes only after a full
    // interval.
    startCatchUpPass();
    startPolling();
}

void SyncPullPasses::syncKeptCopy(const QString& url, const QString& scriptDocId,
                                  std::shared_ptr<const HeldFolder> through) {
    // Entered before the syncing starts, so that a crash in between leaves a trace that
    // resumeSettling() can follow. This also holds when no syncing function is set or the copy is
    // already on its way.
    if (m_deps.settleJournal) {
        m_deps.settleJournal->record(url, scriptDocId);
    }
    if (!m_deps.syncConflictCopy || m_copiesSyncing.contains(url)) {
        return;
    }
    // Inserted before the call, because the callback erases the entry and could run before the
    // call returns; inserting afterwards would then leave the path marked for good and block later
    // attempts.
    m_copiesSyncing.insert(url);
    QPointer<SyncPullPasses> self(this);
    m_deps.syncConflictCopy(url, std::move(through), [self, url, scriptDocId](bool settled) {
        if (!self) {
            return;
        }
        self->m_copiesSyncing.erase(url);
        // An unsettled copy keeps its journal entry but has left the set of copies under way, so
        // the next pass finds it in the journal and can try it again.
        if (!settled) {
            return;
        }
        if (self->m_deps.settleJournal) {
            self->m_deps.settleJournal->clear(url);
        }
        // A settling a crash cut short may never have marked what lost the race as kept.
        if (self->m_puller) {
            self->m_puller->resolveSupersededUploads(scriptDocId);
        }
    });
}

// Goes through the journal at the start of a pass and takes up the copies whose settling did not
// end. The coordinator judges each path first; the verdict decides whether the entry is dropped,
// set aside, left for the next pass or synced now.
void SyncPullPasses::resumeSettling() {
    if (!m_deps.settleJournal) {
        return;
    }
    const std::map<QString, QString> entries = m_deps.settleJournal->entries();
    if (entries.empty()) {
        return;
    }
    std::vector<QString> paths;
    paths.reserve(entries.size());
    for (const auto& [url, scriptDocId] : entries) {
        paths.push_back(url);
    }
    // Verdicts are matched to paths by index, so a judge has to return exactly one per path in the
    // same order. Without a judge each path gets a default-made verdict.
    const std::vector<ListedFileVerdict> verdicts =
        m_deps.judgeListed ? m_deps.judgeListed(paths)
                           : std::vector<ListedFileVerdict>(paths.size(), ListedFileVerdict{});
    // Collected during the loop and handed over in one call after it, so the journal changes once
    // however many entries go.
    std::vector<QString> letGo;
    std::vector<QString> setAside;
    struct Taken {
        QString url;
        QString scriptDocId;
        std::shared_ptr<const HeldFolder> folder;
    };
    std::vector<Taken> taken;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const QString& url = paths[i];
        const QString& scriptDocId = entries.at(url);
        switch (verdicts[i].kind) {
            case ListedFileVerdict::Kind::gone:
            case ListedFileVerdict::Kind::optedOut:
                // Gone (the writer moved or deleted it), or kept off sync: nothing of it is sent.
                qCInfo(lcSyncPull, "a conflict copy of %s being settled is %s: %s",
                       qUtf8Printable(scriptDocId),
                       verdicts[i].kind == ListedFileVerdict::Kind::gone ? "gone" : "kept off sync",
                       qUtf8Printable(QFileInfo(url).fileName()));
                letGo.push_back(url);
                break;
            case ListedFileVerdict::Kind::refused:
                qCCritical(lcSyncPull, "the settle journal names %s for %s: %s; set aside",
                           qUtf8Printable(url), qUtf8Printable(scriptDocId),
                           qUtf8Printable(verdicts[i].why));
                setAside.push_back(url);
                break;
            case ListedFileVerdict::Kind::notNow:
                // Kept in the journal: looked at again at the next pass.
                qCWarning(lcSyncPull,
                          "a conflict copy of %s being settled cannot be looked at now: %s",
                          qUtf8Printable(scriptDocId), qUtf8Printable(verdicts[i].why));
                break;
            case ListedFileVerdict::Kind::take:
                // The folder that came with the verdict is kept and passed on to the syncing, so
                // that the copy is bound through the folder that was judged.
                taken.push_back({url, scriptDocId, verdicts[i].folder});
                break;
        }
    }
    if (!letGo.empty() || !setAside.empty()) {
        m_deps.settleJournal->clear(letGo, setAside);
    }
    for (const auto& [url, scriptDocId, folder] : taken) {
        // The journal still lists a copy while its syncing runs, so a pass that starts meanwhile
        // meets it here and leaves it to the run under way.
        if (m_copiesSyncing.contains(url)) {
            continue;
        }
        qCInfo(lcSyncPull, "finishing the settling of %s: %s", qUtf8Printable(scriptDocId),
               qUtf8Printable(QFileInfo(url).fileName()));
        // The insert reports true only the first time. A copy that stays unsettled over three
        // passes is synced three times but reported once from here.
        if (m_resumesTold.insert(url).second) {
            reportKeptCopy(url, scriptDocId);
        }
        syncKeptCopy(url, scriptDocId, folder);
    }
}

// Clearing the running flag lets the next attach() start a pass at once. A pass that is still
// suspended holds its own pointer to the puller, so resetting the member does not take the puller
// away from it.
void SyncPullPasses::detach() {
    m_pollTimer.stop();
    m_puller.reset();
    m_isRunning = false;
}

void SyncPullPasses::applicationDidBecomeActive() {
    // The activity connection outlives detach(), so the application can become active while there
    // is no puller.
    if (!m_puller) {
        return;
    }
    startCatchUpPass();
    startPolling();
}

void SyncPullPasses::applicationDidResignActive() {
    // Only the timer stops. A pass under way goes on, and the coordinator's signal can still start
    // one in the background.
    m_pollTimer.stop();
}

void SyncPullPasses::passWhenServiceAnswersInBackground(DocumentSyncCoordinator& coordinator) {
    connect(&coordinator, &DocumentSyncCoordinator::serviceAnsweredInBackground, this,
            [this] { (void)runPass(); });
}

void SyncPullPasses::startCatchUpPass() {
    (void)runPass();
}

void SyncPullPasses::startPolling() {
    // Starting an active QTimer would begin its interval anew, so frequent activations could keep
    // pushing the next tick away.
    if (!m_puller || m_pollTimer.isActive()) {
        return;
    }
    m_pollTimer.start();
}

namespace {

// A pass of the puller, holding it and the batch step until it has finished: the passes may be
// gone by then (the step then applies nothing).
QCoro::Task<std::expected<void, QString>> pullHeld(std::shared_ptr<SyncPulling> puller,
                                                   SyncPullBatchApply step) {
    co_return co_await puller->pull(std::move(step));
}

QCoro::Task<std::expected<int, QString>> reconcileHeld(std::shared_ptr<SyncPulling> puller,
                                                       bool rematerializingMissingFiles,
                                                       SyncPullBatchApply step) {
    co_return co_await puller->reconcile(rematerializingMissingFiles, std::move(step));
}

}  // namespace

// Builds the function that the puller calls for each batch. The box is shared by all the steps of
// a pass, so the batches of the pull and of a reconcile that follows add up to one summary.
SyncPullBatchApply SyncPullPasses::batchStep(std::shared_ptr<SummaryBox> box) {
    QPointer<SyncPullPasses> self(this);
    return [self,
            box](const std::vector<Event>& events) -> std::expected<SyncPullBatchOutcome, QString> {
        if (!self) {
            return SyncPullBatchOutcome{};
        }
        auto applied = self->apply(events);
        if (!applied) {
            return std::unexpected(applied.error());
        }
        // Added only after apply() succeeded, and before the two lists are moved out of the result
        // for the engine.
        box->add(*applied);
        return SyncPullBatchOutcome{std::move(applied->forget), std::move(applied->notApplied)};
    };
}

// One pass: take up unfinished settlings, pull, reconcile if it is due, then publish the summary.
// It returns at once without a puller or while another run holds the flag.
QCoro::Task<void> SyncPullPasses::runPass() {
    if (!m_puller || m_isRunning) {
        co_return;
    }
    resumeSettling();
    m_isRunning = true;
    auto box = std::make_shared<SummaryBox>();
    // A copy of the pointer, because detach() may reset the member while the coroutine is
    // suspended, and the reconcile below still needs the same puller.
    std::shared_ptr<SyncPulling> puller = m_puller;
    SyncPullBatchApply step = batchStep(box);
    // Two layers come back: an empty outer value means that the passes ended while waiting, and
    // the inner one holds the pull's own success or error.
    const auto settled = co_await m_runs.settle(pullHeld(puller, step));
    if (!settled) {
        co_return;
    }
    const auto& pulled = *settled;
    // A failed pull does not end the pass. The reconcile is still considered, and finishPass()
    // reports the batches applied before the failure and releases the running flag.
    if (!pulled) {
        qCCritical(lcSyncPull, "catch-up failed: %s", qUtf8Printable(pulled.error()));
    } else if (m_deps.serviceAnswered) {
        m_deps.serviceAnswered();
    }
    co_await reconcileIfDue(puller, box);
    // reconcileIfDue() returns the same way whether it finished or was cut off, so the end has to
    // be asked for here before members are touched again.
    if (m_runs.isEnded()) {
        co_return;
    }
    finishPass(box);
}

QCoro::Task<void> SyncPullPasses::reconcileIfDue(std::shared_ptr<SyncPulling> puller,
                                                 std::shared_ptr<SummaryBox> box) {
    if (m_didConsiderReconcile) {
        co_return;
    }
    // Set before the stamp is looked at: a reconcile that is not due, or that fails, is not
    // considered again until the next attach().
    m_didConsiderReconcile = true;
    std::optional<QDateTime> stamp;
    if (m_deps.defaults) {
        if (const auto value =
                m_deps.defaults->objectForKey(QString::fromLatin1(lastReconcileKey))) {
            // The stored number counts seconds from the 2001 reference. A value of 86400 becomes
            // (86400 + 978307200) * 1000 = 978393600000 milliseconds since 1970, one day after
            // that reference. A value that is not a double leaves the stamp empty, which makes the
            // reconcile due.
            if (const double* seconds = value->asDouble()) {
                stamp = QDateTime::fromMSecsSinceEpoch(
                    qint64((*seconds + kReferenceDateOffset) * 1000.0), QTimeZone::utc());
            }
        }
    }
    const QDateTime now = m_deps.now ? m_deps.now() : QDateTime::currentDateTimeUtc();
    // A stamp in the future also counts as due. If the clock was set back an hour, secsTo() gives
    // -3600, and the interval test alone would hold the reconcile off until the clock had caught
    // up.
    const bool due = !stamp || stamp->secsTo(now) >= reconcileIntervalSeconds || *stamp > now;
    if (!due) {
        co_return;
    }
    SyncPullBatchApply step = batchStep(box);
    // Passes false for missing files, unlike downloadMissing(), so the periodic reconcile does not
    // ask for files absent from this computer to be written again.
    const auto settled = co_await m_runs.settle(reconcileHeld(puller, false, step));
    if (!settled) {
        co_return;
    }
    const auto& reconciled = *settled;
    // Returns before the stamp is written, so the old stamp stays and the reconcile is still due
    // after the next attach().
    if (!reconciled) {
        qCCritical(lcSyncPull, "reconcile failed: %s", qUtf8Printable(reconciled.error()));
        co_return;
    }
    if (m_deps.defaults) {
        // The time is read again because the reconcile may have taken long; the interval counts
        // from its end, not from its start.
        const QDateTime fresh = m_deps.now ? m_deps.now() : QDateTime::currentDateTimeUtc();
        m_deps.defaults->setDouble(
            QString::fromLatin1(lastReconcileKey),
            double(fresh.toMSecsSinceEpoch()) / 1000.0 - kReferenceDateOffset);
    }
    if (*reconciled > 0) {
        qCCritical(lcSyncPull, "reconcile repaired %d document(s) the feed missed", *reconciled);
    }
}

// Publishes what the batches of the pass added up to. It runs on the way out of a failed pull too,
// so the counts can describe a pass that was only partly carried out.
void SyncPullPasses::finishPass(const std::shared_ptr<SummaryBox>& box) {
    const SyncPullPassSummary summary = box->read();
    m_lastSummary = summary;
    // Called for a pass without changes as well, with 0 and 0.
    if (m_deps.recordCrossDevicePull) {
        m_deps.recordCrossDevicePull(summary.materialized, summary.fastForwarded);
    }
    // Skipped changes are never retried: the writer is told, not only the log.
    m_skippedTotal += summary.skipped;
    if (summary.skipped > 0 && m_deps.skippedChanges) {
        m_deps.skippedChanges(box->skipped());
    }
    if (!summary.isEmpty()) {
        qCInfo(lcSyncPull,
               "pull: %lld new, %lld advanced, %lld refused (%lld kept as conflict copies), %lld "
               "deferred, %lld skipped",
               qint64(summary.materialized), qint64(summary.fastForwarded), qint64(summary.refused),
               qint64(summary.conflictCopies), qint64(summary.deferred), qint64(summary.skipped));
        postRecentsChanged();
    }
    // Cleared before the signal, so that a slot connected to it can start the next pass directly
    // instead of being turned away as busy.
    m_isRunning = false;
    emit passFinished();
}

// Uses apply() outside a pass: the running flag, the last summary and the skipped total stay as
// they are. The recents are refreshed only if a script advanced or a copy was written.
void SyncPullPasses::applyLostRace(const std::vector<Event>& events) {
    const auto applied = apply(events);
    if (!applied) {
        qCCritical(lcSyncPull, "could not settle a lost race: %s", qUtf8Printable(applied.error()));
    } else if (applied->summary.fastForwarded > 0 || applied->summary.conflictCopies > 0) {
        postRecentsChanged();
    }
}

void SyncPullPasses::postRecentsChanged() {
    // On a later turn, with the passes as context: dropped when they are gone.
    QMetaObject::invokeMethod(
        this, [] { emit RecentsSignals::shared().recentsChanged(); }, Qt::QueuedConnection);
}

// A reconcile on request that also brings back missing files. It shares the running flag with the
// passes, so a download asked for during a pass is answered with busy rather than queued, and it
// neither reads nor writes the reconcile stamp.
QCoro::Task<SyncDownloadResult> SyncPullPasses::downloadMissing() {
    using Kind = SyncDownloadOutcome;
    if (m_isRunning) {
        co_return SyncDownloadResult{Kind::busy, 0};
    }
    if (!m_puller) {
        // Without a puller the answer depends on the key: offline when the key is available,
        // locked when it is not or when nothing can tell.
        const bool unlocked = m_deps.vaultKeyAvailable && m_deps.vaultKeyAvailable();
        co_return SyncDownloadResult{unlocked ? Kind::offline : Kind::vaultLocked, 0};
    }
    m_isRunning = true;
    auto box = std::make_shared<SummaryBox>();
    std::shared_ptr<SyncPulling> puller = m_puller;
    SyncPullBatchApply step = batchStep(box);
    const auto settled = co_await m_runs.settle(reconcileHeld(puller, true, step));
    if (!settled) {
        co_return SyncDownloadResult{Kind::offline, 0};
    }
    const auto& reconciled = *settled;
    const SyncPullPassSummary summary = box->read();
    // The summary is stored and the flag released before the result is checked, so a failed
    // download does not block the passes that follow.
    m_lastSummary = summary;
    m_isRunning = false;
    if (!reconciled) {
        qCCritical(lcSyncPull, "download-missing reconcile failed: %s",
                   qUtf8Printable(reconciled.error()));
        co_return SyncDownloadResult{Kind::offline, 0};
    }
    // Changes outweigh the rest: 2 new and 1 advanced documents give materialized with 3, even if
    // 4 others were deferred. Deferred ones decide only when nothing changed, and skipped ones
    // only when nothing was deferred either.
    const std::int64_t changed = summary.materialized + summary.fastForwarded;
    if (changed > 0) {
        postRecentsChanged();
        co_return SyncDownloadResult{Kind::materialized, changed};
    }
    if (summary.deferred > 0) {
        co_return SyncDownloadResult{Kind::vaultLocked, 0};
    }
    co_return SyncDownloadResult{summary.skipped == 0 ? Kind::nothingFound : Kind::failed, 0};
}

// ---- one batch

std::expected<SyncPullPasses::BatchResult, QString> SyncPullPasses::apply(
    const std::vector<Event>& events) {
    // Applies one batch in two stages: the events in their order, then the conflict copies
    // gathered on the way. The helpers are built anew for each batch from the current
    // dependencies; with no environment function, production is assumed.
    const SyncDocumentMaterializer materializer{
        m_deps.store, m_deps.registry,
        m_deps.environment ? m_deps.environment() : SyncEnvironment::prod, m_deps.now};
    const SyncFastForwardApplier fastForward{m_deps.registry, m_deps.openDocuments};
    const SyncRemoteUnbindApplier unbinder{m_deps.registry, m_deps.openDocuments,
                                           m_deps.applyInMemoryBinding};

    SyncPullPassSummary summary;
    // Keyed by document, so a later refused version in the same batch replaces an earlier one and
    // only the last is written as a copy.
    std::map<QString, PendingConflictCopy> pending;
    std::vector<std::pair<QString, QString>> keptCopies;  // copy, script's document id
    // Documents whose own text this batch already kept in a copy: the script holds another
    // computer's version since, so a later version of the batch finds no local edits to keep.
    std::set<QString> keptLocal;
    std::vector<QString> forget;
    std::vector<QString> skippedDocIds;
    std::map<QString, QString> notApplied;
    // One document whose file cannot be written here fails alone: its version waits and is tried
    // again on its own, and the rest of the batch goes on.
    const auto leftWaiting = [&notApplied](const QString& docId, const QString& why) {
        qCCritical(lcSyncPull, "could not write %s: %s \u2014 left for a later pass",
                   qUtf8Printable(docId), qUtf8Printable(why));
        notApplied[docId] = why;
    };
    for (const Event& event : events) {
        const QByteArray id = event.docId.toUtf8();
        switch (event.kind) {
            case Event::Kind::newDocument: {
                const auto outcome = materializer.materialize(
                    event.docId, event.plaintext, event.versionId, event.seq, event.libraryTitle);
                if (!outcome) {
                    leftWaiting(event.docId, outcome.error().description());
                    break;
                }
                // Only a document really written counts as new; other successful outcomes change
                // no counter and leave nothing waiting.
                if (outcome->kind == MaterializationOutcome::Kind::materialized) {
                    ++summary.materialized;
                    if (outcome->document.decodeFailed) {
                        qCCritical(lcSyncPull,
                                   "materialized %s but could not decode it; written unbound so a "
                                   "later build can read it",
                                   id.constData());
                    }
                }
                break;
            }
            case Event::Kind::fastForward: {
                // Saved local edits the arriving version lacks: this computer's text goes into a
                // conflict copy first, then the script takes the arriving version, so both
                // computers go on from one script.
                std::optional<QString> keptCopy;
                // Called from within fastForward.apply() with the text at stake. It captures
                // locals of this case by reference, so it must not be kept beyond that call. False
                // tells the applier that no copy holds the text.
                const SyncFastForwardApplier::LocalKeeping keepLocal =
                    [this, &event, &keptCopy](const QByteArray& bytes, const QString& url) {
                        keptCopy = keepLocalText(event, bytes, url);
                        return keptCopy.has_value();
                    };
                // If versions 5 and 6 of one document arrive together and both would replace local
                // edits, 5 puts the local text into a copy and 6 then goes in as a plain advance.
                // Without the set, 6 would treat the text of version 5 as the writer's own.
                const bool rebases = event.fastForward.rebasesUncommittedLocalEdits &&
                                     !keptLocal.contains(event.docId);
                const auto outcome = fastForward.apply(
                    event.docId, event.plaintext, event.fastForward.adoptVersionId,
                    event.fastForward.newParentSeq, rebases, keepLocal);
                if (!outcome) {
                    leftWaiting(event.docId, outcome.error().description());
                    break;
                }
                // The copy counts even if the script did not take the new version after all. It is
                // synced from this batch only when the script was rewritten; otherwise its journal
                // entry waits for resumeSettling().
                if (keptCopy) {
                    ++summary.conflictCopies;
                    if (outcome->kind == FastForwardApplyOutcome::Kind::applied) {
                        keptLocal.insert(event.docId);
                        keptCopies.emplace_back(*keptCopy, event.docId);
                        sync::reachStep(sync::steps::settleScriptRewritten);
                    }
                }
                switch (outcome->kind) {
                    case FastForwardApplyOutcome::Kind::applied:
                        ++summary.fastForwarded;
                        break;
                    case FastForwardApplyOutcome::Kind::needsConflictHandling:
                        ++summary.refused;
                        if (rebases) {
                            // The script keeps its own text (unsaved edits on screen, or no copy
                            // could hold it): its next save loses the race on its own base and
                            // settles it then, with one copy.
                            qCInfo(lcSyncPull,
                                   "fast-forward of %s left until the script is saved again: %s",
                                   id.constData(), qUtf8Printable(rawValue(outcome->refusal)));
                            break;
                        }
                        qCCritical(lcSyncPull,
                                   "fast-forward refused for %s: %s \u2014 writing a conflict copy",
                                   id.constData(), qUtf8Printable(rawValue(outcome->refusal)));
                        // The fork point is left empty because a fast-forward brings none;
                        // writeConflictCopy() reads it from the file at the given path.
                        pending[event.docId] = PendingConflictCopy{event.docId, event.plaintext,
                                                                   event.fastForward.adoptVersionId,
                                                                   outcome->url, std::nullopt};
                        break;
                    case FastForwardApplyOutcome::Kind::fileNotFound:
                        qCCritical(lcSyncPull, "fast-forward for %s: no local copy found",
                                   id.constData());
                        break;
                    case FastForwardApplyOutcome::Kind::unreadablePayload:
                        qCCritical(lcSyncPull, "fast-forward for %s: payload not decodable",
                                   id.constData());
                        break;
                }
                break;
            }
            case Event::Kind::conflict:
                ++summary.refused;
                qCCritical(lcSyncPull, "conflict for %s: writing a conflict copy", id.constData());
                // Here the plan knows the fork point but no path is at hand, so
                // writeConflictCopy() takes the original's name from the registry.
                pending[event.docId] = PendingConflictCopy{
                    event.docId, event.plaintext, event.plan.originalContinuesFromVersionId,
                    std::nullopt, event.plan.forkedAtSeq};
                break;
            case Event::Kind::metadataChanged:
                qCDebug(lcSyncPull, "metadata changed for %s", id.constData());
                break;
            case Event::Kind::alreadyHeld: {
                // This computer's own version (or one whose text the file holds exactly): the
                // file records where it stands; nothing is copied, nothing is rewritten.
                if (!m_deps.commitMarkers.recordedURL) {
                    break;
                }
                const auto recorded = m_deps.commitMarkers.recordCommit(
                    event.docId, event.versionId, event.seq, event.contentMarker);
                // Counted as an advance only when the marker was written to the file; the other
                // answers leave the counters alone.
                if (std::holds_alternative<SyncCommitMarkerWriter::Wrote>(recorded)) {
                    ++summary.fastForwarded;
                    qCInfo(lcSyncPull, "%s already holds version %s (seq %lld): recorded",
                           id.constData(), qUtf8Printable(event.versionId),
                           static_cast<long long>(event.seq));
                }
                break;
            }
            case Event::Kind::removedFromSync:
                // Two separate decisions: an event may stop the syncing, drop the engine's cached
                // state, both or neither. The document is only noted here; onMainThread() does the
                // forgetting on the engine's thread once the batch is through.
                if (event.outcome.stopsSyncing) {
                    const auto outcome = unbinder.apply(event.docId);
                    if (!outcome) {
                        qCCritical(lcSyncPull, "could not unbind removed document %s: %s",
                                   id.constData(), qUtf8Printable(outcome.error()));
                    } else {
                        // Only these two outcomes count as unbound, while the notice function is
                        // given every outcome that is not an error and decides for itself what to
                        // show.
                        if (outcome->kind == SyncRemoteUnbindApplier::Outcome::Kind::unbound ||
                            outcome->kind ==
                                SyncRemoteUnbindApplier::Outcome::Kind::handedOffPendingSave) {
                            ++summary.unbound;
                        }
                        if (m_deps.stoppedSyncing) {
                            m_deps.stoppedSyncing(*outcome);
                        }
                    }
                }
                if (event.outcome.discardsLocalSyncCache) {
                    forget.push_back(event.docId);
                }
                break;
            case Event::Kind::skipped:
                ++summary.skipped;
                skippedDocIds.push_back(event.docId);
                qCCritical(lcSyncPull,
                           "skipped %s: %s \u2014 the cursor advances past this and it will not "
                           "be retried",
                           id.constData(), qUtf8Printable(event.reason));
                break;
            case Event::Kind::deferred:
                ++summary.deferred;
                qCInfo(lcSyncPull, "%s waits: %s \u2014 tried again on its own", id.constData(),
                       qUtf8Printable(event.reason));
                break;
        }
    }

    // One conflict copy per document, in the order of the document ids.
    for (const auto& [docId, copy] : pending) {
        const auto written = writeConflictCopy(copy);
        if (!written) {
            leftWaiting(docId, written.error());
            continue;
        }
        // False means that this version was copied before, so it is not counted again.
        if (*written) {
            ++summary.conflictCopies;
        }
    }
    // Started after all events are applied, so the scripts have already taken their arriving
    // versions when their copies begin to sync.
    for (const auto& [url, scriptDocId] : keptCopies) {
        syncKeptCopy(url, scriptDocId);
    }
    return BatchResult{summary, forget, skippedDocIds, notApplied};
}

std::optional<QString> SyncPullPasses::keepLocalText(const Event& event,
                                                     const QByteArray& localBytes,
                                                     const QString& url) {
    // Finds or writes a copy that holds this computer's text and returns its path. An empty return
    // means that no copy could be written, and the caller then tells the applier so.
    sync::ConflictCopyPlan plan = event.plan;
    // An empty file name means that the event came without a plan, so one is made here. The fork
    // point is the sequence number in the local file's own binding: 12 if it last synced at 12,
    // and 0 if the text does not decode or has no binding.
    if (plan.conflictFilename.isEmpty()) {
        std::int64_t forkedAt = 0;
        if (const auto file = FolFile::decode(localBytes); file && file->metadata.sync) {
            forkedAt = file->metadata.sync->lastSyncedSeq;
        }
        const QDateTime now = m_deps.now ? m_deps.now() : QDateTime::currentDateTimeUtc();
        plan = sync::ConflictCopyPolicy::plan(
            event.docId, QFileInfo(url).fileName(), forkedAt, event.fastForward.adoptVersionId,
            QString::fromLatin1(sync::ConflictCopyNaming::fallbackDeviceLabel), now,
            QTimeZone::systemTimeZone(), QStringLiteral("en_US_POSIX"));
    }
    // Looked for before anything is written, so that a settling repeated after an interruption
    // does not produce a second copy of the same text. The journal entry is made again because a
    // copy found beside the script may have none.
    if (const auto existing = existingCopyOf(event.docId, localBytes, url)) {
        qCInfo(lcSyncPull,
               "this computer's text of %s is already kept in %s; the script takes "
               "version %s",
               qUtf8Printable(event.docId), qUtf8Printable(QFileInfo(*existing).fileName()),
               qUtf8Printable(event.fastForward.adoptVersionId));
        if (m_deps.settleJournal) {
            m_deps.settleJournal->record(*existing, event.docId);
        }
        reportKeptCopy(*existing, event.docId);
        return existing;
    }
    const auto written =
        m_deps.conflictCopies.resolve(event.docId, plan, localBytes, url,
                                      SyncConflictCopyReport::Origin::localVersionLostTheRace);
    if (!written) {
        return std::nullopt;
    }
    // Recorded while the script still holds its old text. If the run stops before or during the
    // rewrite, the entry leads the next pass to the copy.
    if (m_deps.settleJournal) {
        m_deps.settleJournal->record(written->url, event.docId);
    }
    qCInfo(lcSyncPull, "kept this computer's text of %s as %s; the script takes version %s",
           qUtf8Printable(event.docId), qUtf8Printable(QFileInfo(written->url).fileName()),
           qUtf8Printable(event.fastForward.adoptVersionId));
    sync::reachStep(sync::steps::settleCopyWritten);
    return written->url;
}

// Rebuilds the report for a copy that this call did not write, from its path alone, so that the
// writer hears of it as of a fresh one.
void SyncPullPasses::reportKeptCopy(const QString& copy, const QString& scriptDocId) {
    if (!m_deps.conflictCopies.report) {
        return;
    }
    const QString folder = QFileInfo(copy).absolutePath();
    const std::optional<QString> script = m_deps.registry->url(scriptDocId);
    SyncConflictCopyReport report;
    report.written = true;
    report.copy.url = copy;
    // Compares folders: a script in /a with its copy in /a counts as beside the original, a copy
    // in /b as placed in the library. A script that the registry does not know also gives the
    // library.
    report.copy.placement = script && QFileInfo(*script).absolutePath() == folder
                                ? WrittenConflictCopy::Placement::besideOriginal
                                : WrittenConflictCopy::Placement::library;
    report.copy.directory = folder;
    report.copy.sourceDocId = scriptDocId;
    report.docId = scriptDocId;
    report.origin = SyncConflictCopyReport::Origin::localVersionLostTheRace;
    m_deps.conflictCopies.report(report);
}

std::optional<QString> SyncPullPasses::existingCopyOf(const QString& docId,
                                                      const QByteArray& localBytes,
                                                      const QString& url) const {
    // Searches for a file that already holds this text, by comparing content markers. If the local
    // bytes do not decode or yield no marker there is nothing to compare with, and the caller goes
    // on to write a new copy.
    const auto local = FolFile::decode(localBytes);
    if (!local) {
        return std::nullopt;
    }
    const std::optional<QString> wanted = SyncContentHash::marker(*local);
    if (!wanted) {
        return std::nullopt;
    }
    // Holds the same text: a copy differs from its script only in its title and its binding.
    const auto holdsIt = [&](const QString& path) {
        auto copy = SyncDocumentFiles::readProjectFile(path);
        if (!copy) {
            return false;
        }
        // The local title is put into the loaded copy, in memory only, because the title would
        // otherwise change the marker and hide a match.
        copy->current.script.metadata.title = local->current.script.metadata.title;
        return SyncContentHash::marker(*copy) == wanted;
    };
    // Journal entries come first and neighbouring files second; as the first match wins, a copy
    // already on record is preferred.
    std::vector<QString> candidates;
    if (m_deps.settleJournal) {
        for (const auto& [path, scriptDocId] : m_deps.settleJournal->entries()) {
            if (scriptDocId == docId) {
                candidates.push_back(path);
            }
        }
    }
    // A copy written just before a crash, before the journal had it: beside the script, named
    // after it.
    const QFileInfo script(url);
    const QString stem = sync::ConflictCopyNaming::splitExtension(script.fileName()).first;
    for (const QFileInfo& info :
         QDir(script.absolutePath()).entryInfoList({QStringLiteral("*.fol")}, QDir::Files)) {
        const QString name = sync::ConflictCopyNaming::splitExtension(info.fileName()).first;
        // The prefix test is loose on purpose of the search: for a script named Draft it also lets
        // through a copy made from Draft 2. Such a name only makes a candidate, and the content
        // comparison below decides.
        if (sync::ConflictCopyNaming::hasConflictSuffix(name) &&
            sync::ConflictCopyNaming::strippingConflictSuffix(name).startsWith(stem)) {
            candidates.push_back(info.filePath());
        }
    }
    for (const QString& path : candidates) {
        // The script itself holds the very same text, so it has to be ruled out or it would pass
        // for its own copy. Journal entries may name files that no longer exist; both cheap tests
        // come before the file is read and hashed.
        if (!SyncDocumentFiles::sameFile(path, url) && QFileInfo::exists(path) && holdsIt(path)) {
            return path;
        }
    }
    return std::nullopt;
}

// Returns true when a copy was written, false when this version already has one, and an error when
// writing failed. The key joins document and version, as in d1@v7, so another version of the same
// document still gets its own copy.
std::expected<bool, QString> SyncPullPasses::writeConflictCopy(const PendingConflictCopy& pending) {
    const QString key = pending.docId + QLatin1Char('@') + pending.versionId;
    if (m_copiedRemoteVersions.contains(key)) {
        return false;
    }
    // The name comes from the known path if there is one, then from the registry, and falls back
    // to a fixed name for a document without a local file.
    QString originalName;
    if (pending.originalURL) {
        originalName = QFileInfo(*pending.originalURL).fileName();
    } else if (const auto known = m_deps.registry->url(pending.docId)) {
        originalName = QFileInfo(*known).fileName();
    } else {
        originalName = QStringLiteral("Untitled.fol");
    }
    // The event's own fork point wins, then the sequence number stored in the original file; with
    // neither, or with a file that cannot be read or is not bound, it stays 0.
    std::int64_t forkedAt = 0;
    if (pending.forkedAtSeq) {
        forkedAt = *pending.forkedAtSeq;
    } else if (pending.originalURL) {
        if (const auto file = SyncDocumentFiles::readProjectFile(*pending.originalURL);
            file && file->metadata.sync) {
            forkedAt = file->metadata.sync->lastSyncedSeq;
        }
    }
    const QDateTime now = m_deps.now ? m_deps.now() : QDateTime::currentDateTimeUtc();
    const sync::ConflictCopyPlan plan = sync::ConflictCopyPolicy::plan(
        pending.docId, originalName, forkedAt, pending.versionId,
        QString::fromLatin1(sync::ConflictCopyNaming::fallbackDeviceLabel), now,
        QTimeZone::systemTimeZone(), QStringLiteral("en_US_POSIX"));
    const auto written = m_deps.conflictCopies.resolve(
        pending.docId, plan, pending.remotePlaintext, pending.originalURL,
        SyncConflictCopyReport::Origin::remoteVersionArrived);
    if (!written) {
        return std::unexpected(written.error().description());
    }
    // Marked only after the copy exists, so a version whose copy failed is not mistaken for a kept
    // one when it is tried again.
    m_copiedRemoteVersions.insert(key);
    qCInfo(lcSyncPull, "kept the arriving version of %s as %s", qUtf8Printable(pending.docId),
           qUtf8Printable(QFileInfo(written->url).fileName()));
    return true;
}

}  // namespace vivevod
