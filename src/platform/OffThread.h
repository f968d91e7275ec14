#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

namespace vivevod {

// Runs `work` on a thread of the global pool and resumes the awaiting coroutine on its own thread
// once the work has finished, without blocking that thread's event loop meanwhile. The work holds
// what it needs, never the object that awaits it.
//
// Callers name the work (and every other argument that is not a plain value already) before
// awaiting it: GCC 12 destroys a lambda, or the temporary of a conditional expression, written
// inside a co_await expression twice, which drops the references they hold a second time.
template <typename T>
QCoro::Task<T> offThread(std::function<T()> work) {
    auto result = std::make_shared<std::optional<T>>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([result, promise, work = std::move(work)] {
        result->emplace(work());
        promise->finish();
    });
    co_await done;
    co_return std::move(**result);
}

}  // namespace vivevod
