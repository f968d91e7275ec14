/*
 * Carries transcript snapshots from a producer on any thread to a handler on the subscriber's
 * thread. Both ends share one channel, whose mutex guards the buffer, the handlers and the flags.
 * Yielding, finishing and subscribing wake the channel, which queues a drain on the context's
 * event loop; the drain empties the buffer in order and then reports the end. Each queued drain
 * carries the subscription number it was made for, so replacing or cancelling a subscriber makes
 * it stale.
 */
#include "SpeechFollower.h"

#include <QMetaObject>

namespace vivevod {

struct TranscriptStream::Continuation::Channel {
    std::mutex mutex;
    std::deque<TranscriptSnapshot> buffer;
    bool finished = false;
    bool endDelivered = false;
    // Keeps a burst of snapshots from queuing one call each, since a single drain takes them all.
    bool drainQueued = false;
    std::uint64_t subscription = 0;  // raised by every subscribe and cancel
    QPointer<QObject> context;
    OnSnapshot onSnapshot;
    OnEnd onEnd;

    // Called with the mutex held: queues one drain on the subscriber's thread.
    void wake(const std::shared_ptr<Channel>& self) {
        // Without a subscriber the snapshots stay in the buffer until `subscribe` calls this
        // again.
        if (drainQueued || !context || (!onSnapshot && !onEnd)) {
            return;
        }
        drainQueued = true;
        // The queued call holds a weak reference, so it does not keep the channel alive once both
        // ends are gone.
        std::weak_ptr<Channel> weak = self;
        const auto id = subscription;
        QMetaObject::invokeMethod(
            context,
            [weak, id] {
                if (auto channel = weak.lock()) {
                    channel->drain(id);
                }
            },
            Qt::QueuedConnection);
    }

    void drain(std::uint64_t id) {
        for (;;) {
            std::unique_lock lock(mutex);
            drainQueued = false;
            // Checked again for each snapshot, because a handler may have cancelled or
            // resubscribed in the meantime.
            if (id != subscription) {
                return;
            }
            if (!buffer.empty()) {
                auto snapshot = std::move(buffer.front());
                buffer.pop_front();
                // The handler is copied and called with the mutex released, so it can call back
                // into the stream without deadlocking.
                auto handler = onSnapshot;
                lock.unlock();
                if (handler) {
                    handler(snapshot);
                }
                continue;
            }
            if (finished && !endDelivered) {
                // Set before the handler runs, so a later subscriber does not get the end a second
                // time.
                endDelivered = true;
                auto handler = std::move(onEnd);
                onSnapshot = {};
                lock.unlock();
                if (handler) {
                    handler();
                }
            }
            return;
        }
    }
};

std::pair<TranscriptStream, TranscriptStream::Continuation> TranscriptStream::make() {
    auto channel = std::make_shared<Continuation::Channel>();
    TranscriptStream stream;
    stream.m_channel = channel;
    Continuation continuation;
    continuation.m_channel = channel;
    return {stream, continuation};
}

void TranscriptStream::Continuation::yield(TranscriptSnapshot snapshot) const {
    if (!m_channel) {
        return;
    }
    std::lock_guard lock(m_channel->mutex);
    if (m_channel->finished) {
        return;
    }
    m_channel->buffer.push_back(std::move(snapshot));
    m_channel->wake(m_channel);
}

void TranscriptStream::Continuation::finish() const {
    if (!m_channel) {
        return;
    }
    std::lock_guard lock(m_channel->mutex);
    if (m_channel->finished) {
        return;
    }
    m_channel->finished = true;
    m_channel->wake(m_channel);
}

bool TranscriptStream::Continuation::isFinished() const {
    if (!m_channel) {
        return true;
    }
    std::lock_guard lock(m_channel->mutex);
    return m_channel->finished;
}

void TranscriptStream::subscribe(QObject* context, OnSnapshot onSnapshot, OnEnd onEnd) const {
    if (!m_channel) {
        return;
    }
    std::lock_guard lock(m_channel->mutex);
    ++m_channel->subscription;
    // A drain queued for the earlier subscriber will find its number outdated and deliver nothing,
    // so it must not stop `wake` from queuing a new one.
    m_channel->drainQueued = false;
    m_channel->context = context;
    m_channel->onSnapshot = std::move(onSnapshot);
    m_channel->onEnd = std::move(onEnd);
    m_channel->wake(m_channel);
}

void TranscriptStream::cancel() const {
    if (!m_channel) {
        return;
    }
    std::lock_guard lock(m_channel->mutex);
    // Snapshots not yet delivered stay in the buffer, and a later subscriber receives them.
    ++m_channel->subscription;
    m_channel->context = nullptr;
    m_channel->onSnapshot = {};
    m_channel->onEnd = {};
}

}  // namespace vivevod
