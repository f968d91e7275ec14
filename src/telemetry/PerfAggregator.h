#pragma once

#include "PerfRecorder.h"
#include "TelemetryEvent.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace vivevod {

// The process-wide collector of performance samples (PerfAggregator::shared(), the editor's and
// the document windows' PerfRecorder). record() keeps the newest 1000 durations of each label;
// once a minute flush() turns what was collected into summary events, one per group of labels:
// "perf:parser_tick" (labels with "parser"), "perf:autosave" ("autosave"), "perf:file_open"
// ("fileopen" or "loadfolfile"), else "perf:typing_latency" (matched lower-cased, first rule
// wins). Each carries, per label, "<label>.count", ".avg_ms", ".p50_ms", ".p95_ms", ".p99_ms"
// and the same five under "overall." for all its samples; percentiles by nearest rank. Nothing
// is kept between flushes; nothing is flushed at quit.
//
// record() from any thread: one lock held for one append into a fixed ring per label. flush()
// swaps the samples out under the lock and computes outside it. start() runs the timer on the
// main thread.
class PerfAggregator final : public PerfRecorder {
  public:
    using Capture = std::function<void(TelemetryEvent, const QVariantMap&)>;

    static constexpr int maxSamplesPerLabel = 1000;
    static constexpr double defaultFlushInterval = 60.0;

    // Summaries go to `capture` (the telemetry client's ordinary capture when none).
    explicit PerfAggregator(Capture capture = {});
    ~PerfAggregator() override;
    static PerfAggregator& shared();

    void record(const QString& label, double ms) override;
    // Starts the repeating flush on the main thread; later calls change nothing.
    void start(double flushIntervalSeconds);
    bool started() const;
    void flush();

    // The event a label's samples go to.
    static TelemetryEvent eventForLabel(const QString& label);
    // Nearest-rank percentile of ascending `sorted` (0 when empty).
    static double percentile(const std::vector<double>& sorted, double p);

  private:
    struct Ring {
        std::vector<double> samples;  // up to maxSamplesPerLabel
        int next = 0;                 // where the next sample goes once full
    };

    Capture m_capture;
    std::mutex m_mutex;
    QHash<QString, Ring> m_samples;
    QPointer<QTimer> m_timer;
};

}  // namespace vivevod
