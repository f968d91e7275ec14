#include "SyncPullTrace.h"

#include <memory>
#include <mutex>
#include <utility>

namespace vivevod::sync {

namespace {

struct Box {
    std::mutex lock;
    // Shared, so a line being delivered keeps its sink alive while another is installed.
    std::shared_ptr<const SyncPullTrace::Sink> sink;
};

Box& box() {
    static Box* made = new Box;  // never destroyed: threads may still trace at exit
    return *made;
}

}  // namespace

void SyncPullTrace::setSink(Sink sink) {
    auto next = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
    std::shared_ptr<const Sink> previous;
    {
        const std::lock_guard<std::mutex> held(box().lock);
        previous = std::exchange(box().sink, std::move(next));
    }
    // The previous sink is released here, outside the lock.
}

void SyncPullTrace::emitLine(const QString& tag, const QString& message) {
    std::shared_ptr<const Sink> sink;
    {
        const std::lock_guard<std::mutex> held(box().lock);
        sink = box().sink;
    }
    if (sink) {
        (*sink)(tag, message);
    }
}

}  // namespace vivevod::sync
