// The editor view on a generated 200-page script, on the offscreen platform:
// - keystroke to painted frame: one real key event into the widget (the whole input path:
//   vetting, input rule, action with its refresh sequence, layout of the changed paragraph),
//   then one turn of the event loop, which runs the work the keystroke queued and paints what
//   it invalidated; timed per keystroke and summarised as median and p99 (goal: p99 under
//   4 ms). A keystroke that painted nothing would be a fault, so paints are counted;
// - the same for Return (a paragraph split, which moves every later paragraph);
// - the keystroke with production highlight and style-check marks on (every category),
//   beside the same keystrokes with them off, in one run, with the ratio of the p99s;
// - loading the script into the view.
#include "UserDefaults.h"
#include "editor/engine/EditorBuffer.h"
#include "editor/engine/EditorController.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorNavigator.h"
#include "editor/view/MarkSettings.h"
#include "editor/view/ProductionHighlighter.h"
#include "editor/view/StyleCheckMarks.h"
#include "support/GeneratedScript.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>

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
    explicit LoadedView(UserDefaults* markDefaults = nullptr) {
        view.setMarkDefaults(markDefaults);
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

double percentile99(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

// Types `count` letters into a loaded view and returns the frame times.
std::vector<double> typeLetters(LoadedView& v, int count) {
    PaintCounter counter;
    v.view.viewport()->installEventFilter(&counter);
    std::vector<double> samples;
    for (int n = 0; n < count; ++n) {
        const QChar c = QChar(u'a' + (n % 26));
        samples.push_back(frameAfter(
            counter, [&] { sendKey(&v.view, Qt::Key_A + (c.unicode() - u'a'), QString(c)); }));
    }
    v.view.viewport()->removeEventFilter(&counter);
    return samples;
}

// The marks' worst case: every production category and every style rule on, all paragraphs
// tokenized beforehand (the worker's job), then typing; the same typing with both off beside it.
void BM_KeystrokeWithMarks(benchmark::State& state) {
    QTemporaryDir dir;
    UserDefaults on(dir.filePath(QStringLiteral("on.json")));
    for (const ProductionCategory c : allProductionCategories) {
        on.setBool(MarkSettings::productionHighlightKey(c), true);
    }
    for (const StyleCheckCategory c : allStyleCheckCategories) {
        on.setBool(MarkSettings::styleCheckKey(c), true);
    }
    UserDefaults off(dir.filePath(QStringLiteral("off.json")));
    off.setBool(QString::fromLatin1(MarkSettings::productionHighlightEnabledKey), false);
    off.setBool(QString::fromLatin1(MarkSettings::styleCheckEnabledKey), false);

    LoadedView plain(&off);
    LoadedView marked(&on);
    marked.view.productionHighlighter().settleSynchronously();
    marked.view.styleCheck().refresh();
    QCoreApplication::processEvents();
    std::vector<double> withMarks;
    std::vector<double> without;
    for (auto _ : state) {
        const std::vector<double> a = typeLetters(marked, 1);
        const std::vector<double> b = typeLetters(plain, 1);
        withMarks.insert(withMarks.end(), a.begin(), a.end());
        without.insert(without.end(), b.begin(), b.end());
    }
    const double p99On = percentile99(withMarks);
    const double p99Off = percentile99(without);
    report(state, "keystroke with production highlight and style marks", withMarks);
    std::printf("keystroke without marks: p99 %.3f ms; with/without p99 ratio %.2f\n", p99Off,
                p99Off > 0 ? p99On / p99Off : 0.0);
    state.counters["p99_off_ms"] = p99Off;
    state.counters["p99_ratio"] = p99Off > 0 ? p99On / p99Off : 0.0;
}
BENCHMARK(BM_KeystrokeWithMarks)->Iterations(400)->Unit(benchmark::kMillisecond);

// Turning production highlight on over an untokenized script: the time until the visible page
// has its colours (goal: one frame, 16 ms), and until the whole script has.
void BM_HighlightOn(benchmark::State& state) {
    QTemporaryDir dir;
    UserDefaults on(dir.filePath(QStringLiteral("on.json")));
    for (const ProductionCategory c : allProductionCategories) {
        on.setBool(MarkSettings::productionHighlightKey(c), true);
    }
    std::vector<double> visible;
    std::vector<double> whole;
    for (auto _ : state) {
        state.PauseTiming();
        LoadedView v;  // highlight off while loading
        v.view.setMarkDefaults(&on);
        ProductionHighlighter& highlighter = v.view.productionHighlighter();
        highlighter.resetCaches();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        highlighter.refresh();
        while (!highlighter.visibleParagraphsSettled()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        const auto shown = std::chrono::steady_clock::now();
        while (highlighter.isTokenizing()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        const auto end = std::chrono::steady_clock::now();
        visible.push_back(std::chrono::duration<double, std::milli>(shown - start).count());
        whole.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::printf("highlight on: visible page coloured after %.1f ms, whole script after %.0f ms\n",
                visible.back(), whole.back());
    state.counters["visible_ms"] = visible.back();
    state.counters["whole_ms"] = whole.back();
}
BENCHMARK(BM_HighlightOn)->Iterations(1)->Unit(benchmark::kMillisecond);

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
