// Project file throughput on a generated 200-page script with 300 history entries: decode,
// encode and the content marker, beside a bare parse of the same bytes (our JSON parser and,
// when available, simdjson with a reused parser). Decoding keeps history entries as checked
// text; "decode + read history" also decodes every entry, as showing the version history does,
// and "save" writes a decoded file back; "encode without history" is the script alone, as a
// recovery copy holds it. Prints the ratios at the end.
#include "json/JsonDocument.h"
#include "project/FolFile.h"
#include "project/SyncContentHash.h"
#include "support/GeneratedScript.h"
#include "support/TimesReporter.h"

#include <benchmark/benchmark.h>

#ifdef VIVEVOD_HAVE_SIMDJSON
#include <simdjson.h>
#endif

#include <cstdio>
#include <map>
#include <string>
#include <utility>

using namespace vivevod;

namespace {

const FolFile& project() {
    static const FolFile file = bench::generatedProject(200, 300);
    return file;
}

const QByteArray& projectBytes() {
    static const QByteArray bytes = *project().encode();
    return bytes;
}

void setThroughput(benchmark::State& state, qsizetype bytes) {
    state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes);
    state.counters["MB"] = double(bytes) / 1e6;
}

void BM_FolFileDecode(benchmark::State& state) {
    const QByteArray& bytes = projectBytes();
    for (auto _ : state) {
        auto file = FolFile::decode(bytes);
        benchmark::DoNotOptimize(file);
        if (!file) {
            state.SkipWithError("decode failed");
        }
    }
    setThroughput(state, bytes.size());
}

void BM_FolFileDecodeReadHistory(benchmark::State& state) {
    const QByteArray& bytes = projectBytes();
    for (auto _ : state) {
        auto file = FolFile::decode(bytes);
        if (!file) {
            state.SkipWithError("decode failed");
            break;
        }
        for (const HistoryEntry& entry : std::as_const(file->history)) {
            benchmark::DoNotOptimize(entry.payload());
        }
    }
    setThroughput(state, bytes.size());
}

void BM_FolFileSave(benchmark::State& state) {
    const auto file = FolFile::decode(projectBytes());
    for (auto _ : state) {
        auto bytes = file->encode();
        benchmark::DoNotOptimize(bytes);
    }
    setThroughput(state, projectBytes().size());
}

void BM_FolFileEncode(benchmark::State& state) {
    const FolFile& file = project();
    for (auto _ : state) {
        auto bytes = file.encode();
        benchmark::DoNotOptimize(bytes);
    }
    setThroughput(state, projectBytes().size());
}

// The script without its history, as a recovery copy is written (on its writer's thread).
void BM_FolFileEncodeWithoutHistory(benchmark::State& state) {
    FolFile file = project();
    file.history.clear();
    qsizetype size = 0;
    for (auto _ : state) {
        auto bytes = file.encode();
        size = bytes ? bytes->size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    setThroughput(state, size);
}

void BM_ContentMarker(benchmark::State& state) {
    const FolFile& file = project();
    const qsizetype hashed = SyncContentHash::canonicalBytes(file.current)->size();
    for (auto _ : state) {
        auto marker = SyncContentHash::marker(file);
        benchmark::DoNotOptimize(marker);
    }
    setThroughput(state, hashed);
}

void BM_BareParseOurs(benchmark::State& state) {
    const QByteArray& bytes = projectBytes();
    for (auto _ : state) {
        auto doc = json::Document::parse(bytes);
        benchmark::DoNotOptimize(doc);
    }
    setThroughput(state, bytes.size());
}

#ifdef VIVEVOD_HAVE_SIMDJSON
void BM_BareParseSimdjson(benchmark::State& state) {
    const QByteArray& bytes = projectBytes();
    const simdjson::padded_string padded(bytes.constData(), std::size_t(bytes.size()));
    simdjson::dom::parser parser;
    // A reused parser: its buffers are allocated before the timing starts.
    if (parser.parse(padded).error()) {
        state.SkipWithError("simdjson parse failed");
        return;
    }
    for (auto _ : state) {
        auto doc = parser.parse(padded);
        benchmark::DoNotOptimize(doc);
        if (doc.error()) {
            state.SkipWithError("simdjson parse failed");
        }
    }
    setThroughput(state, bytes.size());
}
BENCHMARK(BM_BareParseSimdjson)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_BareParseOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolFileDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolFileDecodeReadHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolFileSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolFileEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolFileEncodeWithoutHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContentMarker)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::printf("project file: %.1f MB, %zu elements, %zu history entries\n",
                double(projectBytes().size()) / 1e6, project().current.script.elements.size(),
                project().history.size());
    bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto decode = reporter.times.find("BM_FolFileDecode");
    const auto simd = reporter.times.find("BM_BareParseSimdjson");
    const auto ours = reporter.times.find("BM_BareParseOurs");
    if (decode != reporter.times.end() && simd != reporter.times.end()) {
        std::printf("FolFile.decode / simdjson bare parse: %.2fx (target: within 2x)\n",
                    decode->second / simd->second);
    }
    if (decode != reporter.times.end()) {
        std::printf("FolFile.decode: %.1f ms (target: under 50 ms)\n", decode->second);
    }
    if (decode != reporter.times.end() && ours != reporter.times.end()) {
        std::printf("FolFile.decode / our bare parse: %.2fx\n", decode->second / ours->second);
    }
    benchmark::Shutdown();
    return 0;
}
