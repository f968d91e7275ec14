#pragma once

#include <QObject>
#include <QThread>

#include <functional>

namespace vivevod::sync {

// The thread on which one account's sync engine, its outbox and its client live: everything of
// an engine is made, called and destroyed through post(), so that its network access manager,
// its coroutines and its file writes all run on this one thread, off the interface's thread.
class SyncWorker {
  public:
    SyncWorker();
    ~SyncWorker();
    SyncWorker(const SyncWorker&) = delete;
    SyncWorker& operator=(const SyncWorker&) = delete;

    // Runs `work` on the worker's thread, after what was posted before.
    void post(std::function<void()> work);
    // An object of the worker's thread, for connections that must be delivered there.
    QObject* context() const { return m_context; }
    QThread* thread() { return &m_thread; }

  private:
    QThread m_thread;
    QObject* m_context;
};

}  // namespace vivevod::sync
