#pragma once

#include <QtGlobal>

namespace vivevod {

// The background analyses whose results the editor draws as marks: the production highlight
// and the style check. The engine tells it about every replacement (to be analysed later, in
// one coalesced flush) and about the caret's paragraph after an input action. The
// marks subsystem provides it; an engine without one draws neither mark and schedules nothing.
class BackgroundMarkAnalysis {
  public:
    virtual ~BackgroundMarkAnalysis() = default;

    // A replacement at `location` inserted `changeLength` units; merges it into the pending
    // dirty range and queues at most one flush.
    virtual void scheduleProductionHighlight(qsizetype location, qsizetype changeLength,
                                             bool containedNewline) = 0;
    virtual void scheduleStyleCheck(qsizetype location, qsizetype changeLength,
                                    bool containedNewline) = 0;
    // An input action at `location`: the marks of its paragraph follow, at once from what is
    // known, the rest once the typing pauses.
    virtual void refreshProductionHighlight(qsizetype location) = 0;
    virtual void refreshStyleCheck(qsizetype location) = 0;
};

}  // namespace vivevod
