/*
 * Times a scope: the constructor starts the clock and the destructor logs and records the elapsed
 * time.
 */
#include "PerfInterval.h"

#include "PerfRecorder.h"
#include "TelemetryLogging.h"

namespace vivevod {

PerfInterval::PerfInterval(const char* label, PerfRecorder* recorder)
    : m_label(label), m_recorder(recorder) {
    qCDebug(lcPerf, "folPerf begin %s", m_label);
    m_timer.start();
}

PerfInterval::~PerfInterval() {
    // Read before logging, so the message's cost stays out of the figure; 1500000 ns gives 1.5.
    const double ms = double(m_timer.nsecsElapsed()) / 1e6;
    qCDebug(lcPerf, "folPerf end %s %.3f ms", m_label, ms);
    if (m_recorder) {
        m_recorder->recordStep(m_label, ms);
    }
}

}  // namespace vivevod
