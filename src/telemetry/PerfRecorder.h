#pragma once

#include <QString>

namespace vivevod {

// Where measured step durations go (the process-wide performance aggregator). Must be safe to
// call from any thread and return at once.
class PerfRecorder {
  public:
    virtual ~PerfRecorder() = default;
    virtual void record(const QString& label, double ms) = 0;
    // The same for a label in static storage (a string literal, as every PerfInterval's is): a
    // recorder that keeps its labels can look it up without building a string for each step.
    // Passed on to record() unless overridden.
    virtual void recordStep(const char* label, double ms) {
        record(QString::fromLatin1(label), ms);
    }
};

}  // namespace vivevod
