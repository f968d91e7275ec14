#pragma once

#include "SyncWorker.h"
#include "platform/KeychainBackend.h"
#include "platform/OffThread.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

namespace vivevod::session_async {

// Callers name the work (and every other argument that is not a plain value already) before
// awaiting it, as for offThread() (platform/OffThread.h).

using vivevod::offThread;

// Runs `work` on the keychain's own threads (KeychainBackend::threadPool()) and resumes the
// awaiting coroutine on its own thread: a keyring that is slow to answer holds up neither the
// awaiting thread's event loop nor the global pool.
template <typename T>
QCoro::Task<T> onKeychainThread(std::function<T()> work) {
    QFuture<T> done = KeychainBackend::run<T>(std::move(work));
    co_return co_await done;
}

// Runs `work` on the worker's thread after what was posted before, and brings its result back.
template <typename T>
QCoro::Task<T> onWorker(sync::SyncWorker& worker, std::function<T()> work) {
    auto result = std::make_shared<std::optional<T>>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    worker.post([result, promise, work = std::move(work)] {
        result->emplace(work());
        promise->finish();
    });
    co_await done;
    co_return std::move(**result);
}

}  // namespace vivevod::session_async
