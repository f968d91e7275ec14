// The table read's margin markers on generated scripts of 40 and 160 pages, in the real editor
// view on the offscreen platform: rebuilding every dot (each line's paragraph matched by its
// text, its frame taken from the layout) is timed for both, and the ratio of the times is
// printed. Matching builds one table of the paragraphs, so the work grows with the script: the
// ratio should stay near 4.
#include "editor/engine/EditorBuffer.h"
#include "editor/engine/EditorController.h"
#include "editor/view/EditorCanvas.h"
#include "support/GeneratedScript.h"
#include "tableread/TableReadDisplay.h"

#include <QApplication>
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace vivevod;

namespace {

struct ReadView {
    EditorController controller;
    EditorEngine document;
    EditorCanvas view{document};
    std::vector<TableReadSession::Line> lines;

    explicit ReadView(int pages) {
        const std::vector<ScriptElement> elements = bench::generatedScript(pages).script.elements;
        view.setController(&controller);
        view.resize(1000, 800);
        partsOf(view).document->loadAttributedString(
            EditorBuffer::attributedString(elements, partsOf(view).document->style().source()));
        view.show();
        QCoreApplication::processEvents();
        const std::vector<LineSegmenter::Segment> segments =
            LineSegmenter::segments(elements, {},
                                    LineSegmenter::Options(LineSegmenter::Narration::full, true,
                                                           QStringLiteral("NARRATOR")));
        using Kind = TableReadSession::LineState::Kind;
        const Kind states[] = {Kind::stale, Kind::ready, Kind::generating, Kind::queued};
        for (std::size_t i = 0; i < segments.size(); ++i) {
            lines.push_back(TableReadSession::Line{segments[i],
                                                   TableReadSession::LineState::of(states[i % 4]),
                                                   TableReadSession::Role::app, std::nullopt});
        }
    }
};

double rebuildSeconds(ReadView& read, int rounds) {
    TableReadDisplay& display = TableReadDisplay::of(partsOf(read.view));
    display.updateMarkers(read.lines);  // lays the text out once
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        display.updateMarkers(read.lines);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void BM_RebuildMarkers(benchmark::State& state) {
    ReadView read(int(state.range(0)));
    TableReadDisplay& display = TableReadDisplay::of(partsOf(read.view));
    for (auto _ : state) {
        display.updateMarkers(read.lines);
        benchmark::DoNotOptimize(display.markersView()->dots().size());
    }
    state.counters["lines"] = double(read.lines.size());
}
BENCHMARK(BM_RebuildMarkers)->Arg(40)->Arg(160)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    TableReadDisplay::reduceMotionOverride() = true;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    {
        ReadView small(40);
        ReadView large(160);
        const double a = rebuildSeconds(small, 10);
        const double b = rebuildSeconds(large, 10);
        std::printf("markers rebuild: %zu lines %.3f ms, %zu lines %.3f ms, ratio %.2f\n",
                    small.lines.size(), a * 1e3, large.lines.size(), b * 1e3, b / a);
    }
    benchmark::Shutdown();
    return 0;
}
