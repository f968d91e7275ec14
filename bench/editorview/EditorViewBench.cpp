// The editor view on a generated 200-page script, on the offscreen platform:
// - keystroke to painted frame: one real key event into the widget (the whole input path:
//   vetting, input rule, action with its refresh sequence, layout of the changed paragraph),
//   then one turn of the event loop, which runs the work the keystroke queued and paints what
//   it invalidated; timed per keystroke and summarised as median and p99 (goal: p99 under
//   4 ms). A keystroke that painted nothing would be a fault, so paints are counted;
// - the same for Return (a paragraph split, which moves every later paragraph);
// - loading the script into the view.
#include "editor/engine/EditorBuffer.h"
#include "editor/engine/EditorController.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorNavigator.h"
#include "support/GeneratedScript.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace vivevod;

namespace {

const std::vector<ScriptElement>& scriptElements() {
    static const std::vector<ScriptElement> elements = bench::generatedScript(200).script.elements;
    return elements;
}

struct LoadedView {
    EditorController controller;
    EditorCanvas view;
    LoadedView() {
        view.setController(&controller);
        view.resize(1000, 800);
        view.setAttributedString(
            EditorBuffer::attributedString(scriptElements(), view.engine().styleSource()));
        view.show();
        view.setFocus();
        QCoreApplication::processEvents();
        // The writer types in a dialogue paragraph about a third of the way in.
        const TextStorage& storage = view.engine().textStorage();
        const QString text = storage.string();
        qsizetype at = text.size() / 3;
        for (qsizetype p = at; p < text.size(); ++p) {
            if (textattr::elementType(storage.attributes(p)) == ElementType::dialogue &&
                text.at(p) == QLatin1Char('\n')) {
                at = p;
                break;
            }
        }
        view.setSelection(at, at);
        view.navigator().ensureCaretVisible();
        view.viewport()->repaint();
    }
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
  public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

// Sends the key, lets the event loop run what it queued (and paint), and returns the time taken.
double frameAfter(PaintCounter& counter, const std::function<void()>& send) {
    const int before = counter.paints;
    const auto start = std::chrono::steady_clock::now();
    send();
    QCoreApplication::processEvents();
    const auto end = std::chrono::steady_clock::now();
    if (counter.paints == before) {
        std::fprintf(stderr, "bench_editorview: a keystroke painted nothing\n");
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(end - start).count();
}

void sendKey(QWidget* widget, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(widget, &release);
}

void report(benchmark::State& state, const char* name, std::vector<double>& samples) {
    if (samples.empty()) {
        return;
    }
    std::sort(samples.begin(), samples.end());
    const double median = samples[samples.size() / 2];
    const double p99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    state.counters["median_ms"] = median;
    state.counters["p99_ms"] = p99;
    std::printf("%s: %zu samples, median %.3f ms, p99 %.3f ms\n", name, samples.size(), median,
                p99);
}

void BM_KeystrokeToFrame(benchmark::State& state) {
    LoadedView v;
    PaintCounter counter;
    v.view.viewport()->installEventFilter(&counter);
    std::vector<double> samples;
    int n = 0;
    for (auto _ : state) {
        const QChar c = QChar(u'a' + (n++ % 26));
        samples.push_back(frameAfter(
            counter, [&] { sendKey(&v.view, Qt::Key_A + (c.unicode() - u'a'), QString(c)); }));
    }
    report(state, "keystroke to painted frame", samples);
}
BENCHMARK(BM_KeystrokeToFrame)->Iterations(600)->Unit(benchmark::kMillisecond);

void BM_ReturnToFrame(benchmark::State& state) {
    LoadedView v;
    PaintCounter counter;
    v.view.viewport()->installEventFilter(&counter);
    std::vector<double> samples;
    for (auto _ : state) {
        samples.push_back(
            frameAfter(counter, [&] { sendKey(&v.view, Qt::Key_Return, QStringLiteral("\r")); }));
        state.PauseTiming();
        sendKey(&v.view, Qt::Key_X, QStringLiteral("x"));
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    report(state, "Return to painted frame", samples);
}
BENCHMARK(BM_ReturnToFrame)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_LoadIntoView(benchmark::State& state) {
    EditorController controller;
    EditorCanvas view;
    view.setController(&controller);
    view.resize(1000, 800);
    for (auto _ : state) {
        view.setAttributedString(
            EditorBuffer::attributedString(scriptElements(), view.engine().styleSource()));
        view.viewport()->repaint();
    }
}
BENCHMARK(BM_LoadIntoView)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
