/*
 * Carries the coordinator's requests to the sync engine on its worker thread. Each request is
 * posted as a closure that holds the engine; what has to wait goes on in a free coroutine there,
 * and the callback runs on that worker. A drain records its commits while the engine is still
 * sending, then goes through the returned outcomes in order, handing conflicts and unbinds to the
 * main thread and waiting for each before it takes the next. Drains share one immutable
 * bookkeeping object with the enqueuer, so it outlives the call that started them.
 */
#include "docsync/SnapshotEnqueueing.h"

#include "docsync/DocSyncLogging.h"
#include "docsync/SyncLaunchOrder.h"

#include "syncsession/DocumentSyncCoordination.h"
#include "syncsession/SyncEngineSnapshotSink.h"

#include "SyncSteps.h"

#include <QCoro/QCoroFuture>

#include <QCoreApplication>
#include <QDateTime>
#include <QFuture>
#include <QPromise>

namespace vivevod {

namespace {

// Runs `work` on the main thread and resumes on the awaiting thread's loop once it has run,
// without blocking that loop meanwhile. No application: runs it here.
QCoro::Task<> runOnMainThread(std::function<void()> work) {
    // Without an application there is no main event loop to post to, and waiting for one would
    // never end.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        work();
        co_return;
    }
    // QPromise can only be moved; the shared pointer makes the queued closure copyable and keeps
    // the promise alive until finish(). The future is taken before the post, so work that ends
    // before the co_await below is still seen as done.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    QMetaObject::invokeMethod(
        app,
        [promise, work = std::move(work)] {
            work();
            promise->finish();
        },
        Qt::QueuedConnection);
    co_await done;
}

// Takes its parameters by value: the coroutine may go on after the posted closure that called it
// has returned, and then only the copies in its own frame are left.
QCoro::Task<> enqueueOnWorker(std::shared_ptr<sync::SyncEngine> engine, QString docId,
                              QByteArray plaintext, bool coalesce,
                              std::optional<QString> contentMarker,
                              std::function<void(std::optional<QString>)> done) {
    const auto style = coalesce ? sync::SnapshotCheckpointStyle::collapsing
                                : sync::SnapshotCheckpointStyle::ownVersion;
    const auto queued =
        co_await engine->enqueue(std::move(docId), std::move(plaintext), style, contentMarker);
    if (queued) {
        done(std::nullopt);
    } else {
        // None means stored, so a failure has to hand over a text, even where the engine gives an
        // empty one.
        done(queued.error().underlying.isEmpty()
                 ? QStringLiteral("the snapshot could not be queued")
                 : queued.error().underlying);
    }
}

// Commits are handled by recordCommitted during the engine's drain, so the loop over the outcomes
// has nothing left to do for them. Conflicts and remote deletions are applied only once the whole
// drain has returned.
QCoro::Task<> drainOnWorker(std::shared_ptr<sync::SyncEngine> engine,
                            std::shared_ptr<const SyncCommitBookkeeping> bookkeeping,
                            std::function<void()> done) {
    co_await sync_launch_order::beforeSend();
    // One time for the whole batch: three commits in one drain get the same ledger stamp.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Each commit is recorded as it lands, before the next version is sent: a crash later in
    // the batch leaves the file where the service has it.
    const auto recordCommitted = [bookkeeping, now](const sync::SyncEngineOutcome& outcome) {
        if (bookkeeping->ledger) {
            bookkeeping->ledger->stamp(outcome.docId, now);
        }
        if (QCoreApplication* app = QCoreApplication::instance();
            app && bookkeeping->recordFirstSync) {
            // Posted without waiting, unlike the hand-overs below: nothing later in the drain
            // depends on it.
            QMetaObject::invokeMethod(app, bookkeeping->recordFirstSync, Qt::QueuedConnection);
        }
        sync::reachStep(sync::steps::pushUnrecorded);
        if (bookkeeping->commitMarkers.recordedURL) {
            bookkeeping->commitMarkers.recordCommit(outcome.docId, outcome.versionId, outcome.seq,
                                                    outcome.contentMarker);
            sync::reachStep(sync::steps::pushRecorded);
        }
    };
    const std::vector<sync::SyncEngineOutcome> outcomes = co_await engine->drain(recordCommitted);
    for (const sync::SyncEngineOutcome& outcome : outcomes) {
        switch (outcome.kind) {
            case sync::SyncEngineOutcome::Kind::committed:
                break;
            case sync::SyncEngineOutcome::Kind::conflicted: {
                // Where the script's file is here, the file holds every version that lost (each
                // a save of it): it is settled as a pull settles it, one copy for the conflict.
                if (bookkeeping->applyLostRace) {
                    // When the events cannot be had, control falls through to the conflict copy
                    // below. An empty list ends the case with nothing applied and nothing settled.
                    const auto events = co_await engine->lostRaceEvents(outcome);
                    if (events) {
                        if (!events->empty()) {
                            std::function<void()> apply = [applyFn = bookkeeping->applyLostRace,
                                                           events = *events] { applyFn(events); };
                            co_await runOnMainThread(std::move(apply));
                            // Comes after the awaited apply: the engine must not count the race as
                            // settled while the script's file has yet to take the result.
                            co_await engine->settle(*events);
                        }
                        break;
                    }
                }
                const auto context = co_await engine->pushConflictCopyContext(outcome);
                if (context && bookkeeping->conflictCopies) {
                    // Written by the closure on the main thread and read here only after the
                    // awaited hand-over has finished, so the two accesses cannot overlap.
                    auto kept = std::make_shared<bool>(false);
                    std::function<void()> handOver = [copies = bookkeeping->conflictCopies,
                                                      context = *context,
                                                      kept] { *kept = copies->handle(context); };
                    co_await runOnMainThread(std::move(handOver));
                    // The copy holds what lost: those uploads are settled, not failed.
                    if (*kept) {
                        engine->resolveSuperseded(outcome.docId);
                    }
                }
                break;
            }
            case sync::SyncEngineOutcome::Kind::abandoned:
                break;
            case sync::SyncEngineOutcome::Kind::remoteDeleted: {
                if (bookkeeping->remoteUnbind) {
                    std::function<void()> unbind = [unbindFn = bookkeeping->remoteUnbind,
                                                    docId = outcome.docId] { unbindFn(docId); };
                    co_await runOnMainThread(std::move(unbind));
                }
                break;
            }
        }
    }
    // Reached after the last outcome is applied and before the caller hears of the end, so done()
    // never runs with this send still marked as under way.
    sync_launch_order::sendEnded();
    done();
}

QCoro::Task<> askOnWorker(std::shared_ptr<sync::SyncEngine> engine,
                          std::function<void(bool)> done) {
    const bool answered = co_await engine->serviceAnswers();
    done(answered);
}

}  // namespace

// The bookkeeping becomes shared and const because a drain may still be using it on the worker
// when this object is gone. Its ledger is a plain pointer, so the ledger must outlive the last
// drain.
EngineSnapshotEnqueuer::EngineSnapshotEnqueuer(std::shared_ptr<SyncEngineSnapshotSink> sink,
                                               SyncCommitBookkeeping bookkeeping)
    : m_sink(std::move(sink)),
      m_bookkeeping(std::make_shared<const SyncCommitBookkeeping>(std::move(bookkeeping))) {}

void EngineSnapshotEnqueuer::enqueue(QString docId, QByteArray plaintext, bool coalesce,
                                     std::optional<QString> contentMarker,
                                     std::function<void(std::optional<QString>)> done) {
    // The engine, not the sink, goes along: the sink must never be released on its own worker.
    m_sink->worker().post([engine = m_sink->engine(), docId = std::move(docId),
                           plaintext = std::move(plaintext), coalesce,
                           contentMarker = std::move(contentMarker), done = std::move(done)] {
        enqueueOnWorker(engine, docId, plaintext, coalesce, contentMarker, done);
    });
}

void EngineSnapshotEnqueuer::drainAndRecord(std::function<void()> done) {
    m_sink->worker().post([engine = m_sink->engine(), bookkeeping = m_bookkeeping,
                           done = std::move(done)] { drainOnWorker(engine, bookkeeping, done); });
}

void EngineSnapshotEnqueuer::waitingSends(std::function<void(WaitingSends)> done) {
    m_sink->worker().post([engine = m_sink->engine(), done = std::move(done)] {
        // The count and the next attempt are read with no suspension between them, so no other job
        // on the worker can change the outbox in the middle.
        sync::SyncOutbox& outbox = engine->outbox();
        WaitingSends waiting;
        waiting.count = outbox.pendingCount();
        // Each document's first version is the one sent next; the others wait behind it.
        if (const auto next = outbox.nextAttempt()) {
            waiting.nextAttemptAt = next->at;
            waiting.failedAttempts = next->attempts;
        }
        done(waiting);
    });
}

void EngineSnapshotEnqueuer::makeUnansweredDue(std::function<void(std::int64_t)> done) {
    m_sink->worker().post([engine = m_sink->engine(), done = std::move(done)] {
        done(engine->outbox().makeUnansweredDue());
    });
}

void EngineSnapshotEnqueuer::askService(std::function<void(bool answered)> done) {
    m_sink->worker().post(
        [engine = m_sink->engine(), done = std::move(done)] { askOnWorker(engine, done); });
}

}  // namespace vivevod
