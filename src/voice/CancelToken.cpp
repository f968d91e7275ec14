/*
 * Guards a cancelled flag and a table of callbacks with one mutex. Since both change under the
 * same lock, a callback registered while another thread cancels is either in the table that
 * cancel() runs or is called at once by onCancel().
 */
#include "CancelToken.h"

#include <utility>

namespace vivevod {

CancelToken::Registration::Registration(Registration&& other) noexcept
    : m_token(std::exchange(other.m_token, nullptr)), m_id(std::exchange(other.m_id, 0)) {}

CancelToken::Registration& CancelToken::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        // Drops the callback held so far before taking over the other one; the source is left
        // without a token, so its destructor removes nothing.
        release();
        m_token = std::exchange(other.m_token, nullptr);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

CancelToken::Registration::~Registration() {
    release();
}

void CancelToken::Registration::release() {
    if (m_token != nullptr) {
        // Waits while cancel() runs callbacks under this lock, so whatever the callback uses can
        // be destroyed after release() returns.
        std::lock_guard lock(m_token->m_lock);
        m_token->m_callbacks.erase(m_id);
        m_token = nullptr;
    }
}

void CancelToken::cancel() {
    std::lock_guard lock(m_lock);
    if (m_cancelled) {
        return;
    }
    m_cancelled = true;
    // Each callback runs once: the registrations that outlive this find nothing to remove.
    std::map<std::uint64_t, std::function<void()>> callbacks = std::move(m_callbacks);
    m_callbacks.clear();
    for (auto& [id, callback] : callbacks) {
        if (callback) {
            callback();
        }
    }
}

bool CancelToken::isCancelled() const {
    std::lock_guard lock(m_lock);
    return m_cancelled;
}

CancelToken::Registration CancelToken::onCancel(std::function<void()> callback) const {
    std::lock_guard lock(m_lock);
    if (m_cancelled) {
        if (callback) {
            callback();
        }
        return {};
    }
    const std::uint64_t id = m_nextId++;
    m_callbacks.emplace(id, std::move(callback));
    return Registration(this, id);
}

}  // namespace vivevod
