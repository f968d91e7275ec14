#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace vivevod {

// The cancellation of one piece of voice work (a generation run, a new take), shared between
// the one who starts the work and the work itself. cancel() sets it for good. The work asks
// isCancelled() at its checkpoints, and work that waits (a network exchange, a pause before
// sending again) registers a callback that ends the wait at once.
//
// Any thread. A callback runs on the thread that cancels, under the token's lock, exactly once:
// it must be short, must not call back into the token, and should hand its real work to the
// waiting thread (a queued call). Once a Registration is gone, its callback never runs again,
// and never runs any more while the Registration is being destroyed on another thread.
class CancelToken {
  public:
    using Shared = std::shared_ptr<const CancelToken>;

    // Removes its callback when destroyed.
    class Registration {
      public:
        Registration() = default;
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration();

      private:
        friend class CancelToken;
        Registration(const CancelToken* token, std::uint64_t id) : m_token(token), m_id(id) {}
        void release();
        const CancelToken* m_token = nullptr;
        std::uint64_t m_id = 0;
    };

    CancelToken() = default;
    CancelToken(const CancelToken&) = delete;
    CancelToken& operator=(const CancelToken&) = delete;

    void cancel();
    bool isCancelled() const;
    // Calls `callback` once the token is cancelled; at once, when it already is. The token
    // must outlive the registration.
    [[nodiscard]] Registration onCancel(std::function<void()> callback) const;

    // Whether a token was given and is cancelled.
    static bool isCancelled(const Shared& token) { return token && token->isCancelled(); }

  private:
    mutable std::mutex m_lock;
    bool m_cancelled = false;
    mutable std::uint64_t m_nextId = 1;
    mutable std::map<std::uint64_t, std::function<void()>> m_callbacks;
};

}  // namespace vivevod
