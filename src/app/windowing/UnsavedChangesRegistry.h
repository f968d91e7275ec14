#pragma once

#include <QList>
#include <QPointer>

#include <functional>

class QWidget;

namespace vivevod {

// The document windows that take part in the quit review. Each document window registers itself
// with a reviewer when it gets its window; at quit the application walks the registered windows
// one at a time, in registration order: it brings the window forward, calls its reviewer and
// waits for the answer. The registry does not know whether a window has unsaved changes: its
// reviewer decides whether to ask (and may save, or show a dialog and answer later).
//
// Every review completes: a reviewer's completion counts once (later calls are ignored), and a
// window destroyed while its reviewer has not answered counts as proceed.
//
// Main thread only.
class UnsavedChangesRegistry {
  public:
    enum class ReviewResult { proceed, cancel };
    using Completion = std::function<void(ReviewResult)>;
    using Reviewer = std::function<void(QWidget* window, Completion completion)>;

    struct Entry {
        QPointer<QWidget> window;
        Reviewer reviewer;
    };

    static UnsavedChangesRegistry& shared();

    // Drops the entries of gone windows and any entry of `window`, then appends a new one.
    void registerWindow(QWidget* window, Reviewer reviewer);
    // Drops the entries of gone windows and of `window` (the window's teardown).
    void unregisterWindow(QWidget* window);
    // Drops the entries of gone windows; whether any remains.
    bool hasRegisteredWindows();
    const QList<Entry>& entries() const { return m_entries; }

    // Reviews a copy of the registered windows (windows registered meanwhile are not reviewed)
    // and calls `done` once: proceed after the last window proceeded, cancel as soon as one
    // cancels (the rest are not asked).
    void reviewBeforeQuit(std::function<void(ReviewResult)> done);

  private:
    void prune(const QWidget* also = nullptr);

    QList<Entry> m_entries;
};

}  // namespace vivevod
