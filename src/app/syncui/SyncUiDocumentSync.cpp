/*
 * Turns the engine's callback style into coroutines and adapts the binding committer to the
 * interface that callers await. Each engine call hands over a callback that finishes a promise
 * while the coroutine waits on its future, so the coroutine goes on only once the engine has
 * called back. With a null engine, enqueue answers an error, while drainAndRecord just returns.
 */
#include "SyncUiDocumentSync.h"

#include "docsync/DocumentSyncCoordinator.h"

#include <QCoro/QCoroFuture>

#include <QFuture>
#include <QPromise>

namespace vivevod {

namespace syncui_engine {

QCoro::Task<std::expected<void, QString>> enqueue(std::shared_ptr<SnapshotEnqueueing> engine,
                                                  QString docId, QByteArray plaintext,
                                                  bool coalesce,
                                                  std::optional<QString> contentMarker) {
    if (!engine) {
        co_return std::unexpected(QStringLiteral("sync is not running on this computer"));
    }
    // Shared because std::function needs a copyable callable and QPromise can only be moved. The
    // future is taken before the engine sees the callback, so an answer given during the call
    // itself is kept.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    QFuture<std::optional<QString>> answered = promise->future();
    promise->start();
    std::function<void(std::optional<QString>)> done = [promise](std::optional<QString> error) {
        promise->addResult(std::move(error));
        promise->finish();
    };
    engine->enqueue(std::move(docId), std::move(plaintext), coalesce, std::move(contentMarker),
                    std::move(done));
    const std::optional<QString> error = co_await answered;
    // An empty optional means success; a set one carries the error text.
    if (error) {
        co_return std::unexpected(*error);
    }
    co_return std::expected<void, QString>{};
}

QCoro::Task<> drainAndRecord(std::shared_ptr<SnapshotEnqueueing> engine) {
    if (!engine) {
        co_return;
    }
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> drained = promise->future();
    promise->start();
    std::function<void()> done = [promise] { promise->finish(); };
    engine->drainAndRecord(std::move(done));
    co_await drained;
}

std::shared_ptr<SnapshotEnqueueing> current() {
    return DocumentSyncCoordinator::shared().engine();
}

}  // namespace syncui_engine

std::shared_ptr<DocumentBindingCommitting> SyncBindingCommitterBinding::live() {
    return std::make_shared<SyncBindingCommitterBinding>(SyncBindingCommitter::standard());
}

QCoro::Task<std::expected<void, std::pair<DocumentBindingCommitting::Failure, QString>>>
SyncBindingCommitterBinding::commit(QString path) {
    // The coroutine frame keeps its own copy, so nothing after the suspension reads a member of
    // this object.
    const SyncBindingCommitter committer = m_committer;
    const auto outcome = co_await SyncBindingCommitter::commit(committer, std::move(path));
    if (!outcome) {
        // Callers tell only a vault failure apart; every other kind becomes bindFailed, and the
        // text keeps the detail.
        const Failure kind =
            outcome.error().kind == SyncBindingCommitter::Failure::Kind::vaultUnavailable
                ? Failure::vaultUnavailable
                : Failure::bindFailed;
        co_return std::unexpected(std::pair(kind, outcome.error().text()));
    }
    co_return std::expected<void, std::pair<Failure, QString>>{};
}

}  // namespace vivevod
