#pragma once

#include <QElapsedTimer>

namespace vivevod {

class PerfRecorder;

// A measured step: an interval named "folPerf" with the step's label on the "vivevod.perf"
// category, whose wall-clock duration in milliseconds goes to the recorder (when there is one)
// under the same label when the scope ends.
class PerfInterval {
  public:
    // `label` is a string literal: recorders may keep it.
    PerfInterval(const char* label, PerfRecorder* recorder);
    ~PerfInterval();
    PerfInterval(const PerfInterval&) = delete;
    PerfInterval& operator=(const PerfInterval&) = delete;

  private:
    const char* m_label;
    PerfRecorder* m_recorder;
    QElapsedTimer m_timer;
};

}  // namespace vivevod
