// One refresh of the teleprompter over a generated 120-page script, at the largest full-screen
// text size on a 1080-point display: the screen composed around a line near the end of the
// script, the island's chunks of its current line, and the fit of the column's blocks. A
// refresh follows every rehearsal step and, 0.3 s after an edit, the rebuilt display, so it must
// stay well inside a tenth of that debounce (30 ms).
#include "prompter/PrompterChunker.h"
#include "prompter/PrompterScreen.h"
#include "prompter/PrompterScreenFit.h"
#include "prompter/PrompterSettings.h"
#include "support/GeneratedScript.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

using namespace vivevod;

namespace {

constexpr double bound = 0.03;  // a tenth of the edit debounce, in seconds

struct Feature {
    std::vector<LineSegmenter::Segment> display;
    std::vector<TableReadSession::Line> lines;
    std::set<QString> mine;
    RehearsalDirector::State state;

    Feature() {
        const auto elements = bench::generatedScript(120).script.elements;
        display = LineSegmenter::segments(elements, {},
                                          LineSegmenter::Options(LineSegmenter::Narration::headings,
                                                                 true, QStringLiteral("NARRATOR")));
        // The writer reads the script's first speaker; the rehearsal stands on their line
        // nearest the end.
        for (const auto& segment : display) {
            if (segment.kind() == LineSegmenter::Kind::line) {
                mine.insert(segment.character());
                break;
            }
        }
        std::int64_t last = 0;
        for (std::size_t i = 0; i < display.size(); ++i) {
            const bool writer = mine.contains(display[i].character());
            lines.push_back({display[i],
                             {},
                             writer ? TableReadSession::Role::writer : TableReadSession::Role::app,
                             std::nullopt});
            if (writer) {
                last = std::int64_t(i);
            }
        }
        state = RehearsalDirector::State::mine(last);
    }

    std::size_t refresh() const {
        const double size = 160;
        const PrompterScreen screen =
            PrompterScreen::make(display, lines, state, mine, true, true, 12);
        const auto chunks = PrompterChunker::chunks(screen.current.value_or(QString()), 360, 40);
        const QRectF column =
            PrompterSettings::columnRect(PrompterSettings::CameraSide::center, 1920, 1080);
        const auto visible = PrompterScreenFit::visibleBlocks(screen, size, column);
        return chunks.size() + std::size_t(visible.cue) + std::size_t(visible.next);
    }
};

void BM_PrompterRefresh(benchmark::State& state) {
    const Feature feature;
    for (auto _ : state) {
        benchmark::DoNotOptimize(feature.refresh());
    }
    state.counters["segments"] = double(feature.display.size());
}
BENCHMARK(BM_PrompterRefresh)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    {
        const Feature feature;
        feature.refresh();  // fonts resolved once
        const int rounds = 20;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i) {
            benchmark::DoNotOptimize(feature.refresh());
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
            rounds;
        std::printf("prompter refresh: %zu segments %.3f ms (bound %.0f ms)%s\n",
                    feature.display.size(), seconds * 1e3, bound * 1e3,
                    seconds <= bound ? "" : "  OVER THE BOUND");
    }
    benchmark::Shutdown();
    return 0;
}
