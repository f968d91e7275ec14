#pragma once

#include <QString>

namespace vivevod {

// Where measured step durations go (the process-wide performance aggregator). Must be safe to
// call from any thread and return at once.
class PerfRecorder {
  public:
    virtual ~PerfRecorder() = default;
    virtual void record(const QString& label, double ms) = 0;
};

}  // namespace vivevod
