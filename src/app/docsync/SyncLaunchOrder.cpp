/*
 * Makes a launch's first send or first pull wait for the other through two process-wide endings,
 * each of which can finish only once. The side that ends finishes its own ending, and the side
 * that must wait awaits the other's. Once an ending is finished, later waits on it pass at once.
 */
#include "docsync/SyncLaunchOrder.h"

#include <QCoro/QCoroFuture>

#include <QFuture>
#include <QPromise>

#include <atomic>
#include <memory>
#include <mutex>

namespace vivevod::sync_launch_order {
namespace {

// One end the other side may wait for: finished once, and for good.
class Ending {
  public:
    Ending() { m_promise.start(); }
    void finish() {
        // Later sends and pulls call this too; the flag, checked under the lock, keeps the promise
        // from being finished twice.
        std::lock_guard lock(m_mutex);
        if (!m_finished) {
            m_finished = true;
            m_promise.finish();
        }
    }
    QFuture<void> future() {
        std::lock_guard lock(m_mutex);
        return m_promise.future();
    }

  private:
    std::mutex m_mutex;
    QPromise<void> m_promise;
    bool m_finished = false;
};

std::atomic<First> g_first{First::either};

Ending& firstSend() {
    static Ending ending;
    return ending;
}

Ending& firstPull() {
    static Ending ending;
    return ending;
}

}  // namespace

void set(First first) {
    g_first.store(first, std::memory_order_release);
}

QCoro::Task<> beforeSend() {
    if (g_first.load(std::memory_order_acquire) == First::pull) {
        co_await firstPull().future();
    }
}

void sendEnded() {
    if (g_first.load(std::memory_order_acquire) != First::either) {
        firstSend().finish();
    }
}

QCoro::Task<> beforePull(bool sendWaits) {
    // With no version waiting, no send might come to finish the ending, so the pull goes straight
    // on.
    if (g_first.load(std::memory_order_acquire) == First::send && sendWaits) {
        co_await firstSend().future();
    }
}

void pullEnded() {
    if (g_first.load(std::memory_order_acquire) != First::either) {
        firstPull().finish();
    }
}

}  // namespace vivevod::sync_launch_order
