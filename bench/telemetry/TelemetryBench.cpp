// The telemetry work on the typing path, per call: WritingSessionStateMachine::recordKeystroke
// (one locked update of the open session) and PerfAggregator::record (one lock and one append
// into the label's ring, the ring full so every call overwrites). The peer is what the design
// says they cost: a bare std::mutex lock and a std::vector<double> append (cleared every 1000
// appends), timed in the same run; the ratios are printed after the table.
#include "PerfAggregator.h"
#include "WritingSessionStateMachine.h"
#include "support/TimesReporter.h"

#include <QCoreApplication>
#include <QString>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <mutex>
#include <vector>

using namespace vivevod;

namespace {

void BM_PeerLockAppend(benchmark::State& state) {
    std::mutex mutex;
    std::vector<double> samples;
    samples.reserve(1000);
    double value = 0;
    for (auto _ : state) {
        std::lock_guard lock(mutex);
        if (samples.size() == 1000) {
            samples.clear();
        }
        samples.push_back(value);
        value += 1;
        benchmark::DoNotOptimize(samples.data());
    }
}

void BM_RecordKeystroke(benchmark::State& state) {
    double now = 1.75e9;
    WritingSessionStateMachine machine(60, 300, [&now] { return now; });
    const std::optional<QString> script = QStringLiteral("PROJECT-ID");
    const std::optional<QString> title = QStringLiteral("Draft");
    std::int64_t words = 1000;
    for (auto _ : state) {
        now += 0.12;  // a keystroke every 120 ms: the session stays open
        machine.recordKeystroke(script, title, ++words);
    }
    benchmark::DoNotOptimize(machine.current());
}

void BM_AggregatorRecord(benchmark::State& state) {
    PerfAggregator aggregator([](TelemetryEvent, const QVariantMap&) {});
    const QString label = QStringLiteral("shouldChange.total");
    for (int i = 0; i < 1000; ++i) {
        aggregator.record(label, 0.5);
    }
    double ms = 0.1;
    for (auto _ : state) {
        aggregator.record(label, ms);
        ms += 0.001;
    }
}

BENCHMARK(BM_PeerLockAppend);
BENCHMARK(BM_RecordKeystroke);
BENCHMARK(BM_AggregatorRecord);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double peer = reporter.times["BM_PeerLockAppend"];
    std::printf("\nper call, beside the peer (a bare mutex lock and vector append, %.1f ns):\n",
                peer);
    for (const char* name : {"BM_RecordKeystroke", "BM_AggregatorRecord"}) {
        const double ns = reporter.times[name];
        std::printf("  %-22s %8.1f ns   %6.1fx the peer\n", name, ns, peer > 0 ? ns / peer : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
