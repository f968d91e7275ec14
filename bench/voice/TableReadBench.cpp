// Table reads.
//
// Plan: PlaybackPlanner::plan over a feature-length script (120 generated pages, narration in
// full, every speaker and the narrator cast) whose clips are all in the clip cache already, as
// before every read of a script that was read before. Printed after the table: the lines
// planned and the time per line.
//
// Export: ReadExporter::exportRead of a read of 60 clips of 2 s each (a little over two and a
// half minutes with its gaps), decoded, resampled and encoded to M4A. Printed after the table:
// the read's length over the export time, i.e. how many times faster than real time it saves.
#include "PlaybackPlan.h"
#include "Playlist.h"
#include "ReadExporter.h"
#include "VoiceCache.h"
#include "VoiceProvider.h"
#include "support/GeneratedScript.h"
#include "support/TimesReporter.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace vivevod;

namespace {

// Gives the planner a provider to plan for without any speech engine. It lists no voices and
// synthesize returns an error, so no audio can come from it; the clips in the cache are filler
// stored by the benchmark itself.
class BenchProvider : public VoiceProvider {
  public:
    VoiceProviderID id() const override { return VoiceProviderID::system; }
    QString model() const override { return QStringLiteral("bench-1"); }
    bool rendersTags() const override { return false; }
    bool rendersPace() const override { return false; }
    std::int64_t maxConcurrency() const override { return 1; }
    bool sendsTextOffDevice() const override { return false; }
    // Every voice reports the same model, the name that is also passed to the cache when the clips
    // are stored.
    QString modelForVoice(const QString&) const override { return model(); }
    QCoro::Task<std::expected<std::vector<VoiceDescriptor>, VoiceFailure>> voices() override {
        co_return std::vector<VoiceDescriptor>{};
    }
    QCoro::Task<std::expected<SynthesizedAudio, VoiceError>> synthesize(SynthesisRequest) override {
        co_return std::unexpected(VoiceError::synthesisFailed("not in a benchmark"));
    }
};

struct Feature {
    std::vector<LineSegmenter::Segment> segments;
    Casting casting;
};

Feature feature() {
    const CompleteScriptData data = bench::generatedScript(120);
    // A script without character data yields an empty map here.
    const auto characters = data.characterData.value_or(std::map<QString, CharacterInfo>{});
    Feature out;
    out.segments = LineSegmenter::segments(
        data.script, characters,
        LineSegmenter::Options(LineSegmenter::Narration::full, false, QStringLiteral("NARRATOR")));
    out.casting.narrator = VoiceAssignment{"system", "en", {}, {}};
    for (const auto& segment : out.segments) {
        // Only segments of kind line are cast by character. A character who speaks again just has
        // the same assignment written over the old one; the narrator has a field of its own.
        if (segment.kind() == LineSegmenter::Kind::line) {
            out.casting.characters[segment.character()] = VoiceAssignment{"system", "en", {}, {}};
        }
    }
    return out;
}

// Set by the planning benchmark and read by main. It stays 0 if that benchmark is filtered out,
// which main checks before dividing.
std::size_t plannedLines = 0;

void BM_PlanFeatureWarmCache(benchmark::State& state) {
    QTemporaryDir dir;
    const Feature script = feature();
    const BenchProvider provider;
    auto cache = VoiceCache::forRoot(dir.path(), [] { return QDateTime::currentDateTimeUtc(); });
    // Warm the cache: one small clip for every line, outside the timing.
    const auto cold = PlaybackPlanner::plan(script.segments, script.casting, provider, *cache, "f");
    // The first plan, made against the empty cache, supplies the key and request under which each
    // clip is stored. Items that share a key need one clip, so those already present are passed
    // over. The project id "f" must be the same in plan, contains and store.
    for (const auto& item : cold.items) {
        if (!cache->contains(item.key, "f")) {
            // The clip is 64 filler bytes with a stated duration of 1.0 s, not audio that could be
            // decoded.
            cache->store(SynthesizedAudio{QByteArray(64, 'a'), "wav", 1.0, std::nullopt}, item.key,
                         item.request, "bench-1", 1.0, "f");
        }
    }
    for (auto _ : state) {
        const auto plan =
            PlaybackPlanner::plan(script.segments, script.casting, provider, *cache, "f");
        // A non-zero count means that some line missed the cache, and the time would no longer be
        // that of a warm plan. The check sits inside the loop, so estimate() is part of the
        // measured time.
        if (plan.estimate().newCount != 0) {
            state.SkipWithError("the cache is not warm");
            return;
        }
        plannedLines = plan.items.size();
        benchmark::DoNotOptimize(plan.items.data());
    }
}

// Writes a mono 16-bit PCM WAV with a 440 Hz tone: a 44-byte header, then two bytes per frame.
// Returns false if the file cannot be opened or is not written in full.
bool writeTone(const QString& path, double seconds) {
    constexpr int rate = 22050;
    // For 2.0 s this gives 44100 frames, so 88200 bytes of samples and a file of 88244 bytes.
    const auto frames = qsizetype(std::llround(seconds * rate));
    QByteArray out(44 + frames * 2, '\0');
    char* p = out.data();
    std::memcpy(p, "RIFF", 4);
    // The RIFF size leaves out the first 8 bytes of the file: 44 + 88200 - 8 = 88236, which is 36
    // + 88200.
    qToLittleEndian(std::uint32_t(36 + frames * 2), p + 4);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    // The format chunk: its length of 16, PCM, one channel, the sample rate, the bytes per second
    // (22050 * 2 = 44100), the bytes per frame and the bits per sample. WAV fields are
    // little-endian on every host, hence the conversions.
    qToLittleEndian(std::uint32_t(16), p + 16);
    qToLittleEndian(std::uint16_t(1), p + 20);
    qToLittleEndian(std::uint16_t(1), p + 22);
    qToLittleEndian(std::uint32_t(rate), p + 24);
    qToLittleEndian(std::uint32_t(rate * 2), p + 28);
    qToLittleEndian(std::uint16_t(2), p + 32);
    qToLittleEndian(std::uint16_t(16), p + 34);
    std::memcpy(p + 36, "data", 4);
    qToLittleEndian(std::uint32_t(frames * 2), p + 40);
    for (qsizetype i = 0; i < frames; ++i) {
        // A peak of 3000 stays well inside the 16-bit range of 32767.
        qToLittleEndian(std::int16_t(3000 * std::sin(2 * M_PI * 440.0 * double(i) / rate)),
                        p + 44 + i * 2);
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

// Length of the built playlist, kept for main to set against the export time.
double exportedSeconds = 0;

void BM_ExportRead(benchmark::State& state) {
    QTemporaryDir dir;
    PlaybackPlan plan;
    plan.projectId = "e";
    for (int i = 0; i < 60; ++i) {
        const QString path = dir.filePath(QStringLiteral("clip%1.wav").arg(i));
        if (!writeTone(path, 2.0)) {
            state.SkipWithError("cannot write the clips");
            return;
        }
        // Ten clips share each value of i / 10, so it runs from 0 to 5, while the speakers
        // alternate: ANNA on even i, BEN on odd.
        const LineSegmenter::Segment segment(i / 10, i, LineSegmenter::Kind::line,
                                             i % 2 == 0 ? "ANNA" : "BEN", {},
                                             QStringLiteral("Line %1.").arg(i), {});
        SynthesisRequest request;
        request.text = segment.text();
        // Each item names its clip file directly with its 2.0 s length, so this benchmark needs
        // neither a cache nor a provider. The clips alone come to 120 s; gaps make up the rest of
        // the read.
        plan.items.push_back(PlanItem{
            segment, request, VoiceCacheKey(request, "m", false, false), path, 2.0, {}, {}});
    }
    const Playlist playlist = Playlist::build(plan);
    exportedSeconds = playlist.totalDuration;
    for (auto _ : state) {
        // Each iteration exports to the same path in the temporary folder. The playlist is built
        // before the loop and is not timed.
        const auto result = ReadExporter::exportRead(playlist, dir.filePath("read.m4a"), true);
        if (!result) {
            state.SkipWithError("the export failed");
            return;
        }
    }
}

}  // namespace

BENCHMARK(BM_PlanFeatureWarmCache)->Unit(benchmark::kMillisecond);
// A fixed iteration count adds "/iterations:3" to the reported name. main looks the time up under
// that full name, so the count must be changed in both places.
BENCHMARK(BM_ExportRead)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Both benchmarks are registered in milliseconds, and the sums below rely on that unit. For
    // example, 20 ms over 4000 lines is 5 us per line, and a 150 s read exported in 3000 ms is 50
    // times real time.
    const double planMs = reporter.times["BM_PlanFeatureWarmCache"];
    const double exportMs = reporter.times["BM_ExportRead/iterations:3"];
    std::printf("\nplanning a feature against a warm cache: %zu lines, %.1f ms, %.1f us per line\n",
                plannedLines, planMs,
                plannedLines > 0 ? planMs * 1000.0 / double(plannedLines) : 0);
    std::printf("export of a %.1f s read: %.1f ms, %.1f times real time\n", exportedSeconds,
                exportMs, exportMs > 0 ? exportedSeconds * 1000.0 / exportMs : 0.0);
    benchmark::Shutdown();
    return 0;
}
