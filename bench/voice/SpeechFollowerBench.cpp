// Speech following.
//
// Recognise: lines spoken by espeak-ng (rendered once, outside the timing, and converted to
// 16 kHz mono) are fed whole to the PocketSphinx follower, listening for the words of the line;
// each iteration runs from the start of a run (building its decoder included) to its final
// result. After the table each line's time is printed as a real-time factor: processing time
// over the length of the audio. Bound: below 1, or the recogniser falls behind live speech.
#include "SphinxSpeechFollower.h"
#include "platform/SpeechEngine.h"
#include "support/TimesReporter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <future>

using namespace vivevod;

namespace {

const char* const lines[] = {
    "I never said that about you.",
    "Maybe once, but I was only trying to help.",
    "The tide turns under the pier while Mara counts the ropes and waits for the dawn.",
};

// Hands over all of its audio as soon as it starts, then ends.
class RecordedInput : public SpeechAudioInput {
  public:
    explicit RecordedInput(Samples samples) : m_samples(std::move(samples)) {}
    Format format() const override { return {sampleRate, 1}; }
    std::expected<void, QString> start(std::function<void(Samples)> samples,
                                       std::function<void()> ended) override {
        samples(m_samples);
        ended();
        return {};
    }
    void stop() override {}

  private:
    Samples m_samples;
};

SpeechAudioInput::Samples spoken(const char* text) {
    std::promise<std::expected<SpeechEngine::Rendering, QString>> done;
    auto future = done.get_future();
    SpeechEngine::Request request;
    request.text = QString::fromUtf8(text);
    SpeechEngine::shared().render(
        request, [&done](std::uint64_t, auto result) { done.set_value(std::move(result)); });
    const auto rendering = future.get();
    if (!rendering || rendering->sampleRate <= 0) {
        return {};
    }
    return SpeechAudioInput::toSpeechRate(
        reinterpret_cast<const std::int16_t*>(rendering->pcm.constData()),
        std::size_t(rendering->pcm.size()) / 2, 1, rendering->sampleRate);
}

std::vector<QString> wordsOf(const char* text) {
    std::vector<QString> out;
    for (const auto& w : QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts)) {
        out.push_back(w);
    }
    return out;
}

double audioSeconds[std::size(lines)] = {};

void BM_Recognise(benchmark::State& state) {
    const auto index = std::size_t(state.range(0));
    const auto samples = spoken(lines[index]);
    if (samples.empty()) {
        state.SkipWithError("espeak-ng rendered nothing");
        return;
    }
    audioSeconds[index] = double(samples.size()) / SpeechAudioInput::sampleRate;
    SphinxSpeechFollower follower(QStringLiteral("en-US"),
                                  std::make_unique<RecordedInput>(samples));
    if (!follower.isAvailable(QStringLiteral("en-US"))) {
        state.SkipWithError("the English speech model is not installed");
        return;
    }
    const auto words = wordsOf(lines[index]);
    QObject context;
    for (auto _ : state) {
        auto stream = follower.start(words);
        if (!stream) {
            state.SkipWithError("the follower did not start");
            return;
        }
        QEventLoop loop;
        stream->subscribe(
            &context, [](const TranscriptSnapshot&) {}, [&loop] { loop.quit(); });
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

}  // namespace

BENCHMARK(BM_Recognise)
    ->DenseRange(0, int(std::size(lines)) - 1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nrecogniser real-time factor (processing time over audio length, bound 1):\n");
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        const double ms = reporter.times["BM_Recognise/" + std::to_string(i) + "/iterations:3"];
        const double audio = audioSeconds[i] * 1000.0;
        std::printf("  line %zu  %6.0f ms of audio  %8.1f ms   factor %.3f\n", i, audio, ms,
                    audio > 0 ? ms / audio : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
