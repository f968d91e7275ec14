// The sync outbox and pull pass.
// - Enqueue into an outbox that already holds N items (a third of them abandoned, half of those
//   resolved): three flushed writes (payload, entry sidecar, index of N entries). The peer is the
//   same three flushed writes of files of the same sizes, written directly.
// - Load of such an outbox: every payload read and digested. The peer reads and digests the same
//   files directly.
// - One pull pass of 128 pages of 500 changes from the fake service on 127.0.0.1 (the cursor
//   flushed after each page). The peers fetch and decode the same 128 pages alone, without and
//   with one flushed write per page.
// The ratios to the peers are printed after the table.
#include "DurableFile.h"
#include "FakeBackendService.h"
#include "FakeSyncService.h"
#include "OutboxItem.h"
#include "SyncEngine.h"
#include "SyncOutbox.h"
#include "support/TimesReporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

using namespace vivevod;
using namespace vivevod::sync;

namespace {

const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1741183389, Qt::UTC);
const QByteArray kPayload(2048, 'p');

// An outbox folder holding `count` items, a third of them abandoned and half of those resolved.
void fill(const QString& store, int count) {
    SyncOutbox outbox(store, [] { return kNow; });
    for (int i = 0; i < count; ++i) {
        const auto item = outbox.enqueue(QStringLiteral("doc-%1").arg(i), kPayload);
        if (item && i % 3 == 0) {
            outbox.abandon(item->id, QStringLiteral("given up"));
            if (i % 2 == 0) {
                outbox.resolveAbandonedItem(item->id);
            }
        }
    }
}

struct Stores {
    std::map<int, std::unique_ptr<QTemporaryDir>> dirs;
    QString store(int count) {
        auto& dir = dirs[count];
        if (!dir) {
            dir = std::make_unique<QTemporaryDir>();
            fill(dir->filePath("outbox.json"), count);
        }
        return dir->filePath("outbox.json");
    }
};

Stores& stores() {
    static Stores s;
    return s;
}

void BM_OutboxEnqueue(benchmark::State& state) {
    const QString store = stores().store(int(state.range(0)));
    SyncOutbox outbox(store, [] { return kNow; });
    std::vector<QString> added;
    for (auto _ : state) {
        auto item = outbox.enqueue(QStringLiteral("bench"), kPayload);
        if (!item) {
            state.SkipWithError("enqueue failed");
            break;
        }
        state.PauseTiming();
        outbox.complete(item->id);  // keeps the store at its size
        state.ResumeTiming();
    }
}

void BM_PeerThreeFlushedWrites(benchmark::State& state) {
    const QString store = stores().store(int(state.range(0)));
    const QByteArray index = [&] {
        QFile file(store);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    QTemporaryDir dir;
    const QByteArray entry(400, 'e');
    for (auto _ : state) {
        (void)writeDurably(kPayload, dir.filePath("a.bin"));
        (void)writeDurably(entry, dir.filePath("a.json"));
        (void)writeDurably(index, dir.filePath("index.json"));
    }
}

void BM_OutboxLoad(benchmark::State& state) {
    const QString store = stores().store(int(state.range(0)));
    for (auto _ : state) {
        SyncOutbox outbox(store, [] { return kNow; });
        if (outbox.diagnostic()) {
            state.SkipWithError("the store did not load cleanly");
            break;
        }
        benchmark::DoNotOptimize(outbox.pendingCount());
    }
}

void BM_PeerReadAndDigest(benchmark::State& state) {
    const QString store = stores().store(int(state.range(0)));
    const QString payloads = OutboxPaths::forStore(store).payloads;
    for (auto _ : state) {
        std::int64_t total = 0;
        for (const QString& name : QDir(payloads).entryList(QDir::Files)) {
            QFile file(payloads + QLatin1Char('/') + name);
            file.open(QIODevice::ReadOnly);
            total += sha256(file.readAll()).size();
        }
        QFile index(store);
        index.open(QIODevice::ReadOnly);
        total += index.readAll().size();
        benchmark::DoNotOptimize(total);
    }
}

struct Feed {
    vivevod::test::FakeBackendService backend;
    vivevod::test::FakeSyncService service{&backend};
    QString token = backend.signIn({QStringLiteral("bench"), std::nullopt});
    QString scope = vivevod::test::FakeSyncService::ownerScopeOf(QStringLiteral("bench"));
    Feed() {
        service.appendMetadataChanges(QStringLiteral("bench"), QStringLiteral("doc"), 128 * 500);
    }
    SyncClient client() const {
        return SyncClient(
            {backend.origin(), QStringLiteral("linux"), 500},
            std::make_shared<NetworkSyncTransport>(),
            [t = token]() -> QCoro::Task<std::expected<QString, QString>> { co_return t; });
    }
};

Feed& feed() {
    static Feed f;
    return f;
}

void BM_PullPass128x500(benchmark::State& state) {
    Feed& f = feed();
    QTemporaryDir dir;
    const auto noEvents =
        [](std::vector<SyncPullEvent>) -> QCoro::Task<std::expected<SyncPullApplied, QString>> {
        co_return SyncPullApplied{};
    };
    for (auto _ : state) {
        auto cursor = std::make_shared<FileSyncCursorStore>(dir.filePath("cursor.json"));
        (void)cursor->resetCursor(f.scope);
        SyncEngine engine(SyncEngine::Dependencies{
            f.client(),
            std::make_shared<SyncOutbox>(dir.filePath("outbox.json"), [] { return kNow; }),
            nullptr,
            f.scope,
            cursor,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            QStringLiteral("bench"),
            {}});
        const auto result = QCoro::waitFor(engine.pull(noEvents));
        if (!result || cursor->cursor(f.scope) != 128 * 500) {
            state.SkipWithError("the pass did not read 128 pages");
            break;
        }
    }
}

// `flush`: also one flushed write of a cursor-sized file per page, as the pass stores its cursor.
void BM_PeerFetch128Pages(benchmark::State& state) {
    Feed& f = feed();
    const bool flush = state.range(0) != 0;
    QTemporaryDir dir;
    for (auto _ : state) {
        SyncClient client = f.client();
        std::int64_t cursor = 0;
        for (int page = 0; page < 128; ++page) {
            const auto changes = QCoro::waitFor(client.changes(cursor));
            if (!changes) {
                state.SkipWithError("fetch failed");
                return;
            }
            cursor = changes->nextCursor;
            if (flush) {
                (void)writeDurably(QByteArray::number(cursor), dir.filePath("cursor.json"));
            }
        }
        benchmark::DoNotOptimize(cursor);
    }
}

BENCHMARK(BM_OutboxEnqueue)->Arg(1000)->Arg(2500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerThreeFlushedWrites)->Arg(1000)->Arg(2500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutboxLoad)->Arg(1000)->Arg(2500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerReadAndDigest)->Arg(1000)->Arg(2500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PullPass128x500)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PeerFetch128Pages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nratios to the peers:\n");
    for (const auto& [ours, peer] :
         {std::pair{"BM_OutboxEnqueue/1000", "BM_PeerThreeFlushedWrites/1000"},
          std::pair{"BM_OutboxEnqueue/2500", "BM_PeerThreeFlushedWrites/2500"},
          std::pair{"BM_OutboxLoad/1000", "BM_PeerReadAndDigest/1000"},
          std::pair{"BM_OutboxLoad/2500", "BM_PeerReadAndDigest/2500"},
          std::pair{"BM_PullPass128x500/iterations:2", "BM_PeerFetch128Pages/0/iterations:2"},
          std::pair{"BM_PullPass128x500/iterations:2", "BM_PeerFetch128Pages/1/iterations:2"}}) {
        const auto a = reporter.times.find(ours);
        const auto b = reporter.times.find(peer);
        if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0) {
            std::printf("  %-34s / %-36s = %.2f\n", ours, peer, a->second / b->second);
        }
    }
    benchmark::Shutdown();
    return 0;
}
