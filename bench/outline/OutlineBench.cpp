// The navigators on a generated 200-page script, on the offscreen platform: the main-thread work
// that follows an edit once the editor publishes its outline again (digests of the edited
// paragraphs, the outline and its tree, then the outline drawer, the beat board and the
// locations tab rebuilt from them), timed per edit and summarised as median and p99 (goal: p99
// under 4 ms). Two kinds of edit: a letter typed into dialogue (the outline's text is
// unchanged), and a letter typed into a scene heading (one outline row changes). The peer is the
// keystroke itself (the real key event into the editor, without the publication), timed in the
// same run; the ratio of the p99s is printed.
#include "editor/engine/EditorBuffer.h"
#include "editor/engine/EditorController.h"
#include "editor/view/EditorCanvas.h"
#include "outline/BeatBoardView.h"
#include "outline/CharactersTab.h"
#include "outline/LocationsTab.h"
#include "outline/OutlineDrawerView.h"
#include "outline/OutlineTree.h"
#include "support/GeneratedScript.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace vivevod;

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<ScriptElement>& scriptElements() {
    static const std::vector<ScriptElement> elements = bench::generatedScript(200).script.elements;
    return elements;
}

// An editor with the three navigators that read its outline, all shown.
struct Navigators {
    EditorController controller;
    EditorEngine document;
    EditorCanvas view{document};
    OutlineDrawerView drawer{&controller};
    BeatBoardView board{&controller, [](bool) {}};
    LocationsTab locations{&controller};

    explicit Navigators(ElementType typeAt) {
        partsOf(view).document->outlinePublisher().setTreeBuilder(&OutlineTree::builder());
        view.setController(&controller);
        view.resize(1000, 800);
        partsOf(view).document->loadAttributedString(EditorBuffer::attributedString(
            scriptElements(), partsOf(view).document->style().source()));
        view.show();
        drawer.resize(296, 800);
        drawer.show();
        board.resize(1000, 800);
        board.show();
        locations.resize(296, 800);
        locations.show();
        partsOf(view).document->outlinePublisher().publishOutline();
        QCoreApplication::processEvents();
        // The caret at the end of a paragraph of `typeAt` about a third of the way in.
        const TextStorage& storage = partsOf(view).document->textStorage();
        const QString text = storage.string();
        qsizetype at = text.size() / 3;
        for (qsizetype p = at; p < text.size(); ++p) {
            if (textattr::elementType(storage.attributes(p)) == typeAt &&
                text.at(p) == QLatin1Char('\n')) {
                at = p;
                break;
            }
        }
        partsOf(view).select(at, at);
        view.setFocus();
        QCoreApplication::processEvents();
    }
};

void sendKey(QWidget* widget, QChar c) {
    const int key = Qt::Key_A + (c.unicode() - u'a');
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(widget, &release);
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> samples, double p) {
    if (samples.empty()) {
        return 0;
    }
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, std::size_t(double(samples.size()) * p))];
}

void refreshAfterEdits(benchmark::State& state, ElementType typeAt, const char* name) {
    Navigators n(typeAt);
    std::vector<double> refresh;
    std::vector<double> publication;
    std::vector<double> keystroke;
    int i = 0;
    for (auto _ : state) {
        const QChar c = QChar(u'a' + (i++ % 26));
        auto start = Clock::now();
        sendKey(&n.view, c);
        QCoreApplication::processEvents();
        keystroke.push_back(millisecondsSince(start));
        // What the live paginator's publication runs, and the navigators' rebuilds it queues.
        start = Clock::now();
        partsOf(n.view).document->outlinePublisher().publishOutline();
        publication.push_back(millisecondsSince(start));
        QCoreApplication::processEvents();
        refresh.push_back(millisecondsSince(start));
    }
    if (n.board.laidOutCards().empty() || n.drawer.rows().empty()) {
        std::fprintf(stderr, "bench_outline: the navigators show nothing\n");
        std::exit(1);
    }
    {
        // Where the time goes: each navigator's rebuild from the same outline, and the board's
        // paint, medians of 15.
        const auto median = [](const std::function<void()>& work) {
            std::vector<double> times;
            for (int k = 0; k < 15; ++k) {
                const auto t = Clock::now();
                work();
                times.push_back(millisecondsSince(t));
            }
            return percentile(times, 0.5);
        };
        const double drawer = median([&] { n.drawer.rebuild(); });
        const double board = median([&] { n.board.rebuild(); });
        const double locations = median([&] { n.locations.refresh(); });
        // The characters tab (not shown during the edits: its statistics are measured here).
        CharactersTab charactersTab(&n.controller);
        charactersTab.resize(296, 800);
        charactersTab.show();
        QCoreApplication::processEvents();
        const double characters = median([&] { charactersTab.refresh(); });
        const double paint = median([&] { n.board.viewport()->repaint(); });
        std::printf(
            "%s: rebuilds: drawer %.3f ms, board %.3f ms; locations tab with nothing "
            "changed %.3f ms; characters tab %.3f ms; board paint %.3f ms\n",
            name, drawer, board, locations, characters, paint);
    }
    const double p99 = percentile(refresh, 0.99);
    const double peer = percentile(keystroke, 0.99);
    std::printf(
        "%s: %zu edits, outline refresh median %.3f ms, p99 %.3f ms (goal: p99 under "
        "4 ms); keystroke p99 %.3f ms; refresh/keystroke p99 ratio %.2f\n",
        name, refresh.size(), percentile(refresh, 0.5), p99, peer, peer > 0 ? p99 / peer : 0.0);
    std::printf("%s: of which the editor's publication median %.3f ms, p99 %.3f ms\n", name,
                percentile(publication, 0.5), percentile(publication, 0.99));
    state.counters["refresh_p99_ms"] = p99;
    state.counters["keystroke_p99_ms"] = peer;
    state.counters["ratio"] = peer > 0 ? p99 / peer : 0.0;
}

void BM_OutlineRefreshAfterDialogueEdit(benchmark::State& state) {
    refreshAfterEdits(state, ElementType::dialogue, "dialogue edit");
}
BENCHMARK(BM_OutlineRefreshAfterDialogueEdit)->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_OutlineRefreshAfterHeadingEdit(benchmark::State& state) {
    refreshAfterEdits(state, ElementType::sceneHeading, "scene heading edit");
}
BENCHMARK(BM_OutlineRefreshAfterHeadingEdit)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
