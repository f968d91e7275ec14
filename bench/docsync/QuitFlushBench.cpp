// The quit flush of document sync, on the real clock, against a slow engine: its enqueues and
// its drain answer from threads of their own after a set delay (or not within the run).
// - never: an enqueue still running and a drain that outlast the quit; the flush must give up
//   after 1.5 s of waiting for the enqueue and 1.5 s for the drain.
// - slow: the enqueue answers after 400 ms and the drain after 800 ms; the flush waits for both.
// The figures are printed after the table beside the 3 s bound.
#include "docsync/DocumentSyncCoordinator.h"
#include "support/TimesReporter.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

using namespace vivevod;

namespace {

class SlowEngine final : public SnapshotEnqueueing {
  public:
    SlowEngine(std::chrono::milliseconds enqueueDelay, std::chrono::milliseconds drainDelay)
        : m_enqueueDelay(enqueueDelay), m_drainDelay(drainDelay) {}
    ~SlowEngine() override {
        for (std::thread& thread : m_threads) {
            thread.join();
        }
    }
    void enqueue(QString, QByteArray, bool, std::optional<QString>,
                 std::function<void(std::optional<QString>)> done) override {
        later(m_enqueueDelay, [done] { done(std::nullopt); });
    }
    void drainAndRecord(std::function<void()> done) override { later(m_drainDelay, done); }

  private:
    void later(std::chrono::milliseconds delay, std::function<void()> work) {
        const std::lock_guard lock(m_mutex);
        m_threads.emplace_back([delay, work = std::move(work)] {
            std::this_thread::sleep_for(delay);
            work();
        });
    }
    std::chrono::milliseconds m_enqueueDelay;
    std::chrono::milliseconds m_drainDelay;
    std::mutex m_mutex;
    std::vector<std::thread> m_threads;
};

// One quit: a document already queued, another save still being enqueued.
void quitOnce(benchmark::State& state, std::chrono::milliseconds enqueueDelay,
              std::chrono::milliseconds drainDelay) {
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_shared<SlowEngine>(enqueueDelay, drainDelay);
        auto coordinator = std::make_unique<DocumentSyncCoordinator>();
        coordinator->isSyncConfigured = [] { return true; };
        coordinator->isSignedIn = [] { return true; };
        coordinator->corroborate = [](const QString&, const QString&) {
            return IdentityResolution{IdentityResolution::Kind::unchanged, {}};
        };
        coordinator->resolveEnvironment = [] { return SyncEnvironment::prod; };
        coordinator->setEngine(engine);
        coordinator->pendingCheckpoints().insert(QStringLiteral("queued"));
        FileMetadata metadata;
        SyncBinding binding;
        binding.docId = QStringLiteral("saving");
        metadata.sync = binding;
        coordinator->documentDidSave(QStringLiteral("/tmp/bench.fol"), metadata, "bytes", false,
                                     SyncCheckpointTrigger::autosave, {});
        state.ResumeTiming();
        coordinator->flushForQuit();
        state.PauseTiming();
        coordinator.reset();
        engine.reset();  // waits for the slow answers still running
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_QuitFlushNeverFinishing(benchmark::State& state) {
    quitOnce(state, std::chrono::milliseconds(5000), std::chrono::milliseconds(5000));
}
BENCHMARK(BM_QuitFlushNeverFinishing)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QuitFlushSlow(benchmark::State& state) {
    quitOnce(state, std::chrono::milliseconds(400), std::chrono::milliseconds(800));
}
BENCHMARK(BM_QuitFlushSlow)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("ziri.roredodaz.vivevod.sync.*=false"));
    benchmark::Initialize(&argc, argv);
    vivevod::bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nquit flush held the quit for (bound 3000 ms = 1500 + 1500):\n");
    for (const char* name : {"BM_QuitFlushNeverFinishing/iterations:2/real_time",
                             "BM_QuitFlushSlow/iterations:3/real_time"}) {
        if (const auto found = reporter.times.find(name); found != reporter.times.end()) {
            std::printf("  %-50s %8.0f ms  %s\n", name, found->second,
                        found->second <= 3000.0 + 50.0 ? "within" : "OVER");
        }
    }
    benchmark::Shutdown();
    return 0;
}
