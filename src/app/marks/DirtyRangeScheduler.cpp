/*
 * Keeps the waiting range apart from the flag for the queued call: clearing the range leaves the
 * call queued, and a new edit can still use it.
 */
#include "marks/DirtyRangeScheduler.h"

#include <utility>

namespace vivevod {

DirtyRangeScheduler::DirtyRangeScheduler(QObject& context, std::function<void(TextRange)> flush)
    : m_context(context), m_flush(std::move(flush)) {}

void DirtyRangeScheduler::add(TextRange edit) {
    m_dirty = m_dirty ? m_dirty->united(edit) : edit;
    if (m_scheduled) {
        return;
    }
    m_scheduled = true;
    QMetaObject::invokeMethod(
        &m_context,
        [this] {
            // Reset before m_flush runs, so that an edit added from inside it queues a new call.
            m_scheduled = false;
            if (const std::optional<TextRange> dirty = std::exchange(m_dirty, std::nullopt)) {
                m_flush(*dirty);
            }
        },
        Qt::QueuedConnection);
}

void DirtyRangeScheduler::clearWithin(TextRange range) {
    if (m_dirty && (m_dirty->isEmpty() ||
                    (m_dirty->location >= range.location && m_dirty->end() <= range.end()))) {
        m_dirty.reset();
    }
}

}  // namespace vivevod
