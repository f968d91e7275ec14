#pragma once

#include "editor/engine/TextRange.h"

#include <QObject>

#include <functional>
#include <optional>

namespace vivevod {

// Merges the edits of a text into one dirty range and hands it to `flush` once per turn of the
// event loop: the first edit after a flush queues it, later ones only widen the range. A range
// taken or dropped before the queued flush runs leaves that flush nothing to do. The queued call
// goes with `context`.
//
// GUI thread only (the thread of `context`).
class DirtyRangeScheduler {
  public:
    DirtyRangeScheduler(QObject& context, std::function<void(TextRange)> flush);

    // Adds an edit of `location` ... + `length`.
    void add(TextRange edit);
    // The range waiting for the next flush.
    const std::optional<TextRange>& pending() const { return m_dirty; }
    // Drops the waiting range (its flush does nothing).
    void clear() { m_dirty.reset(); }
    // Drops the waiting range when it is empty or lies inside `range` (which was just refreshed).
    void clearWithin(TextRange range);

  private:
    QObject& m_context;
    std::function<void(TextRange)> m_flush;
    std::optional<TextRange> m_dirty;
    bool m_scheduled = false;
};

}  // namespace vivevod
