/*
 * Counts open sections under a mutex, so a nested leave() does not clear the marker while an outer
 * section is still open.
 */
#include "docsync/MainThreadBlockade.h"

namespace vivevod {

MainThreadBlockade& MainThreadBlockade::shared() {
    static MainThreadBlockade blockade;
    return blockade;
}

void MainThreadBlockade::enter() {
    std::lock_guard lock(m_lock);
    ++m_depth;
}

void MainThreadBlockade::leave() {
    std::lock_guard lock(m_lock);
    --m_depth;
}

bool MainThreadBlockade::isBlocked() const {
    std::lock_guard lock(m_lock);
    return m_depth > 0;
}

}  // namespace vivevod
