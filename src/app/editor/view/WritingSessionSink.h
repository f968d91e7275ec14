#pragma once

#include <QtGlobal>

namespace vivevod {

// The writing-session tracker as an editor view feeds it: one call per vetted edit. The streaks
// subsystem provides it (it knows the current script's id and title); a view without one
// records nothing.
class WritingSessionSink {
  public:
    virtual ~WritingSessionSink() = default;
    // Records a keystroke with the document's last counted word total, then drains the
    // sessions that ended.
    virtual void recordKeystroke(qint64 wordCount) = 0;
};

}  // namespace vivevod
