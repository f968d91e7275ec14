/*
 * Keeps the list of windows to consult before quitting and walks a copy of it one window at a
 * time. Each step hands a reviewer a completion; answering it either starts the next step or ends
 * the walk. The walk's state is kept alive by those completions, so a reviewer may answer long
 * after reviewBeforeQuit() has returned.
 */
#include "windowing/UnsavedChangesRegistry.h"

#include <QObject>
#include <QWidget>

#include <memory>

namespace vivevod {

namespace {

// One walk through the queue. Shared by the completions it hands out, so it lives until the walk
// ends, whichever way.
struct Review : std::enable_shared_from_this<Review> {
    QList<UnsavedChangesRegistry::Entry> queue;
    std::function<void(UnsavedChangesRegistry::ReviewResult)> done;

    void step() {
        while (!queue.isEmpty()) {
            UnsavedChangesRegistry::Entry entry = queue.takeFirst();
            // A window can be destroyed while an earlier one is being reviewed, so the pointer is
            // checked again here.
            if (entry.window.isNull()) {
                continue;
            }
            QWidget* window = entry.window.data();
            window->show();
            window->raise();
            window->activateWindow();
            // Shared by both routes to an answer, the reviewer and the window's destruction, so
            // whichever comes first wins.
            auto answered = std::make_shared<bool>(false);
            auto self = shared_from_this();
            auto complete = [self, answered](UnsavedChangesRegistry::ReviewResult result) {
                if (*answered) {
                    return;
                }
                *answered = true;
                if (result == UnsavedChangesRegistry::ReviewResult::cancel) {
                    self->finish(result);
                } else {
                    // With windows A and B queued, A's proceed lands here and takes B; B's proceed
                    // finds the queue empty and finishes with proceed. A reviewer that answers at
                    // once runs this inside its own call.
                    self->step();
                }
            };
            // A window destroyed before its reviewer answered has nothing left to review.
            auto connection = std::make_shared<QMetaObject::Connection>();
            *connection = QObject::connect(window, &QObject::destroyed, [complete, connection] {
                QObject::disconnect(*connection);
                complete(UnsavedChangesRegistry::ReviewResult::proceed);
            });
            entry.reviewer(window, [complete, connection](auto result) {
                QObject::disconnect(*connection);
                complete(result);
            });
            return;
        }
        finish(UnsavedChangesRegistry::ReviewResult::proceed);
    }

    void finish(UnsavedChangesRegistry::ReviewResult result) {
        if (done) {
            // The callback is moved out and cleared before it runs, so a nested finish() finds
            // nothing to call.
            auto callback = std::move(done);
            done = nullptr;
            callback(result);
        }
    }
};

}  // namespace

UnsavedChangesRegistry& UnsavedChangesRegistry::shared() {
    static UnsavedChangesRegistry registry;
    return registry;
}

void UnsavedChangesRegistry::prune(const QWidget* also) {
    m_entries.removeIf(
        [also](const Entry& e) { return e.window.isNull() || (also && e.window == also); });
}

void UnsavedChangesRegistry::registerWindow(QWidget* window, Reviewer reviewer) {
    // Removing the old entry first means a window registered twice is reviewed once, at its newest
    // place in the order. A null window only prunes.
    prune(window);
    if (window != nullptr) {
        m_entries.append(Entry{window, std::move(reviewer)});
    }
}

void UnsavedChangesRegistry::unregisterWindow(QWidget* window) {
    prune(window);
}

bool UnsavedChangesRegistry::hasRegisteredWindows() {
    prune();
    return !m_entries.isEmpty();
}

void UnsavedChangesRegistry::reviewBeforeQuit(std::function<void(ReviewResult)> done) {
    prune();
    auto review = std::make_shared<Review>();
    review->queue = m_entries;
    review->done = std::move(done);
    review->step();
}

}  // namespace vivevod
