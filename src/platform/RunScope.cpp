#include "RunScope.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace vivevod {
namespace {

// The scopes alive now, in the order they were made (GUI thread only). Never destroyed, so that
// an owner destroyed late in the process's exit still finds it.
std::vector<RunScope*>& liveScopes() {
    static auto* scopes = new std::vector<RunScope*>;
    return *scopes;
}

}  // namespace

RunScope::RunScope() {
    static const bool atApplicationEnd = [] {
        qAddPostRoutine(&RunScope::endAll);
        return true;
    }();
    (void)atApplicationEnd;
    liveScopes().push_back(this);
}

RunScope::~RunScope() {
    end();
    std::erase(liveScopes(), this);
}

void RunScope::end() {
    m_ended = true;
    while (!m_waiting.empty()) {
        const std::shared_ptr<Wait> wait = m_waiting.front();
        m_waiting.erase(m_waiting.begin());
        if (const std::coroutine_handle<> handle = std::exchange(wait->handle, {})) {
            handle.resume();
        }
    }
}

void RunScope::endAll() {
    // A run that returns may take other owners and their scopes with it: the next scope to end
    // is looked up afresh each time.
    for (;;) {
        const std::vector<RunScope*>& live = liveScopes();
        const auto next = std::find_if(live.begin(), live.end(),
                                       [](const RunScope* scope) { return !scope->m_ended; });
        if (next == live.end()) {
            return;
        }
        (*next)->end();
    }
}

void RunScope::sleepFor(std::chrono::milliseconds delay, std::coroutine_handle<> handle) {
    auto wait = std::make_shared<Wait>(Wait{handle, this});
    m_waiting.push_back(wait);
    QTimer::singleShot(std::max(delay, std::chrono::milliseconds(0)), &m_context, [this, wait] {
        std::erase(m_waiting, wait);
        if (const std::coroutine_handle<> resumed = std::exchange(wait->handle, {})) {
            resumed.resume();
        }
    });
}

}  // namespace vivevod
