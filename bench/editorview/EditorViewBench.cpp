// The editor view on a generated 200-page script, on the offscreen platform:
// - keystroke to painted frame: one real key event into the widget (the whole input path:
//   vetting, input rule, action with its refresh sequence, layout of the changed paragraph),
//   then one turn of the event loop, which runs the work the keystroke queued and paints what
//   it invalidated; timed per keystroke and summarised as median and p99 (goal: p99 under
//   4 ms). A keystroke that painted nothing would be a fault, so paints are counted;
// - the same for Return (a paragraph split, which moves every later paragraph);
// - the edits that add or remove paragraphs in the window's editor (below), beside the bare view:
//   Return, a Backspace that joins two paragraphs, a paste of 20 paragraphs and the undo of each,
//   each to its painted frame (p99 goal under 4 ms), with median, p99 and the window/bare ratio;
//   the same window at zoom 1 (fit to width off) beside it, and, for the paste, how much of the
//   frame the view's own paint and the page text in it take, at either zoom;
// - the keystroke with production highlight and style-check marks on (every category),
//   beside the same keystrokes with them off, in one run, with the ratio of the p99s;
// - the keystroke in a window's editor with everything that follows typing on: live pagination,
//   the scroll map, spell checking and the status bar (p99 goal under 4 ms), beside the bare view
//   of the keystroke above, with the ratio of the p99s. Every eighth keystroke the debounced work
//   runs as it would in a pause: the repagination (its main-thread part, the measuring and the
//   publication, is timed apart from the arithmetic, which runs on the paginator's worker) and
//   the spell check of what the edits touched, whole and per slice (each slice is one turn of the
//   event loop; its longest is the stall the typing can meet);
// - pagination after an edit in the window: from the key to the publication of the page breaks
//   that follow the edit (goal: under 20 ms), with the main thread's share of a recompute;
// - loading the script into the view.
#include "PerfRecorder.h"
#include "editor/chrome/EditorHost.h"
#include "editor/chrome/StatusBarView.h"
#include "editor/engine/EditorBuffer.h"
#include "editor/engine/EditorController.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorNavigator.h"
#include "editor/view/EditorSpellcheck.h"
#include "marks/MarkSettings.h"
#include "marks/ProductionHighlighter.h"
#include "marks/StyleCheckMarks.h"
#include "marks/ViewMarks.h"
#include "pagemodel/Pagination.h"
#include "pagination/LivePaginator.h"
#include "platform/SpellChecker.h"
#include "platform/UserDefaults.h"
#include "support/GeneratedScript.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace vivevod;

namespace {

const std::vector<ScriptElement>& scriptElements() {
    static const std::vector<ScriptElement> elements = bench::generatedScript(200).script.elements;
    return elements;
}

// The end of the first paragraph of `type` (dialogue unless told) from a third of the way in.
qsizetype typingPlace(const TextStorage& storage, ElementType type = ElementType::dialogue) {
    const QString text = storage.string();
    for (qsizetype p = text.size() / 3; p < text.size(); ++p) {
        if (textattr::elementType(storage.attributes(p)) == type &&
            text.at(p) == QLatin1Char('\n')) {
            return p;
        }
    }
    return text.size() / 3;
}

struct LoadedView {
    EditorController controller;
    EditorEngine document;
    EditorCanvas view{document};
    // Where the writer types: the end of a dialogue paragraph.
    qsizetype at = 0;
    explicit LoadedView(UserDefaults* markDefaults = nullptr,
                        ElementType typedIn = ElementType::dialogue) {
        partsOf(view).collaborators->markDefaults = markDefaults;
        view.setController(&controller);
        view.resize(1000, 800);
        partsOf(view).document->loadAttributedString(EditorBuffer::attributedString(
            scriptElements(), partsOf(view).document->style().source()));
        view.show();
        view.setFocus();
        QCoreApplication::processEvents();
        // The writer types in a dialogue paragraph about a third of the way in.
        const TextStorage& storage = partsOf(view).document->textStorage();
        at = typingPlace(storage, typedIn);
        partsOf(view).select(at, at);
        partsOf(view).navigator->ensureCaretVisible();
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

// Keystrokes whose frame the event loop painted only in a later turn: a keystroke whose change
// lies outside the viewport paints nothing itself, and the scroll that follows the caret paints.
int laterPaints = 0;

// Sends the key, lets the event loop run what it queued (and paint), and returns the time taken,
// up to the paint: a paint that comes only in a later turn is waited for and timed where it
// lands (counted in laterPaints). A keystroke that paints nothing within 100 ms is a fault.
double frameAfter(PaintCounter& counter, const std::function<void()>& send) {
    const int before = counter.paints;
    const auto start = std::chrono::steady_clock::now();
    send();
    QCoreApplication::processEvents();
    if (counter.paints == before) {
        ++laterPaints;
        while (counter.paints == before &&
               std::chrono::steady_clock::now() - start < std::chrono::milliseconds(100)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
    }
    const auto end = std::chrono::steady_clock::now();
    if (counter.paints == before) {
        std::fprintf(stderr, "bench_editorview: a keystroke painted nothing\n");
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// Activates the widget's window and focuses the widget, and lets the event loop settle.
void giveFocus(QWidget& widget) {
    if (!widget.hasFocus()) {
        QApplication::setActiveWindow(widget.window());
        widget.setFocus();
        QCoreApplication::processEvents();
    }
}

void sendKey(QWidget* widget, int key, const QString& text,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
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

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[samples.size() / 2];
}

// Types `count` letters into a loaded view and returns the frame times.
std::vector<double> typeLetters(LoadedView& v, int count) {
    giveFocus(v.view);  // the caret is followed only in the focused view; not timed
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

// The marks' worst case: every production category and every style rule on, revision mode and
// the authorship tint on, spell checking on (the view's default), all paragraphs tokenized
// beforehand (the worker's job, waited for), then typing, at the end of a dialogue paragraph and
// at the end of an action paragraph (the one the production highlight reads); the same typing
// with the highlight and the style check off beside it.
void BM_KeystrokeWithMarks(benchmark::State& state) {
    QTemporaryDir dir;
    UserDefaults on(dir.filePath(QStringLiteral("on.json")));
    for (const ProductionCategory c : allProductionCategories) {
        on.setBool(MarkSettings::productionHighlightKey(c), true);
    }
    for (const StyleCheckCategory c : allStyleCheckCategories) {
        on.setBool(MarkSettings::styleCheckKey(c), true);
    }
    on.setBool(QString::fromLatin1(MarkSettings::showAuthorshipKey), true);
    UserDefaults off(dir.filePath(QStringLiteral("off.json")));
    off.setBool(QString::fromLatin1(MarkSettings::productionHighlightEnabledKey), false);
    off.setBool(QString::fromLatin1(MarkSettings::styleCheckEnabledKey), false);

    LoadedView plain(&off);
    LoadedView marked(&on);
    LoadedView markedAction(&on, ElementType::action);
    for (LoadedView* v : {&marked, &markedAction}) {
        v->controller.setRevisionEnabled(true);
        ProductionHighlighter& highlighter = partsOf(v->view).marks->production;
        highlighter.settleSynchronously();
        // The tokenizing the load started on the worker is not part of typing.
        while (highlighter.isTokenizing()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        partsOf(v->view).marks->styleCheck.refresh();
    }
    QCoreApplication::processEvents();
    std::vector<double> inDialogue;
    std::vector<double> inAction;
    std::vector<double> without;
    for (auto _ : state) {
        const std::vector<double> a = typeLetters(marked, 1);
        const std::vector<double> b = typeLetters(plain, 1);
        const std::vector<double> c = typeLetters(markedAction, 1);
        inDialogue.insert(inDialogue.end(), a.begin(), a.end());
        without.insert(without.end(), b.begin(), b.end());
        inAction.insert(inAction.end(), c.begin(), c.end());
    }
    std::vector<double> withMarks = inDialogue;
    withMarks.insert(withMarks.end(), inAction.begin(), inAction.end());
    const double p99On = percentile99(withMarks);
    const double p99Off = percentile99(without);
    report(state, "keystroke with every decoration on, dialogue", inDialogue);
    report(state, "keystroke with every decoration on, action", inAction);
    report(state, "keystroke with every decoration on, both", withMarks);
    std::printf(
        "keystroke without marks: median %.3f ms, p99 %.3f ms; with/without p99 ratio "
        "%.2f; p99 against the 2 ms goal %.2f\n",
        median(without), p99Off, p99Off > 0 ? p99On / p99Off : 0.0, p99On / 2.0);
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
        partsOf(v.view).collaborators->markDefaults = &on;
        ProductionHighlighter& highlighter = partsOf(v.view).marks->production;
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
    std::printf("keystrokes painted only in a later turn of the event loop: %d\n",
                std::exchange(laterPaints, 0));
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
    std::printf("Returns painted only in a later turn of the event loop: %d\n",
                std::exchange(laterPaints, 0));
}
BENCHMARK(BM_ReturnToFrame)->Iterations(200)->Unit(benchmark::kMillisecond);

// The median and the largest of a list of times.
void printSpread(const char* name, std::vector<double> samples) {
    if (samples.empty()) {
        return;
    }
    std::sort(samples.begin(), samples.end());
    std::printf("%s: %zu runs, median %.3f ms, max %.3f ms\n", name, samples.size(),
                samples[samples.size() / 2], samples.back());
}

// The document window's editor: the host with the scroll map and spell checking, paginated live,
// with the status bar; the caret in dialogue about a third of the way in, as in the bare view,
// and the script's first spell check done. The page is shown at the zoom that fits the width, as
// a window's default is, unless `fitWidth` is false: then at zoom 1.
struct WindowEditor {
    EditorController controller;
    EditorEngine document;
    QWidget window;
    EditorHost* host = nullptr;
    EditorCanvas* view = nullptr;
    std::unique_ptr<LivePaginator> paginator;
    // How long the main thread took to publish the paginator's last result (-1 until it does).
    double publication = 0;
    // Where the writer types: the end of a dialogue paragraph.
    qsizetype at = 0;

    explicit WindowEditor(bool fitWidth = true) {
        EditorHost::Inputs inputs;
        inputs.controller = &controller;
        inputs.zoomFit = fitWidth;
        inputs.zoom = 1.0;
        inputs.scrollMapEnabled = true;
        inputs.scrollMapAlwaysVisible = true;
        window.resize(1200, 860);
        host = new EditorHost(document, inputs, &window);
        document.loadElements(scriptElements());
        host->setGeometry(0, 0, 1200, 830);
        auto* statusBar = new StatusBarView(&controller, &window);
        statusBar->setGeometry(0, 830, 1200, 30);
        view = host->editor();
        paginator = LivePaginator::attach(document);
        paginator->onUpdate = [this](bool changed) {
            const auto start = std::chrono::steady_clock::now();
            document.outlinePublisher().paginationDidUpdate(changed);
            publication =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
        };
        window.show();
        view->setFocus();
        QCoreApplication::processEvents();
        at = typingPlace(partsOf(*view).document->textStorage());
        partsOf(*view).navigator->cancelLoadPin();  // the writer goes straight to typing
        partsOf(*view).select(at, at);
        QCoreApplication::processEvents();
        partsOf(*view).navigator->ensureCaretVisible();
    }
    ~WindowEditor() { paginator.reset(); }

    // The first check of the script after the load, slice by slice as the event loop runs it.
    std::vector<double> checkSpelling() {
        // The dictionary loads on a worker thread, and until it is there a slice only asks again
        // later: wait for it, so that the slices timed are the check's own.
        SpellChecker::loadInBackground();
        while (!SpellChecker::isLoaded()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::vector<double> slices;
        bool more = true;
        while (more) {
            const auto start = std::chrono::steady_clock::now();
            more = partsOf(*view).spellcheck->checkNextSlice();
            slices.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        }
        return slices;
    }

    // A pause in the typing: the debounced repagination runs (its main-thread measuring is
    // returned) and is published.
    double repaginate() {
        const auto start = std::chrono::steady_clock::now();
        paginator->recomputeNow();
        const double measuring =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        publication = -1;
        while (publication < 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return measuring;
    }
};

void BM_KeystrokeInWindow(benchmark::State& state) {
    WindowEditor editor;
    EditorCanvas& view = *editor.view;
    {
        const std::vector<double> slices = editor.checkSpelling();
        double all = 0;
        for (const double slice : slices) {
            all += slice;
        }
        std::printf("first spell check of the script: %zu slices, longest %.3f ms, all %.1f ms\n",
                    slices.size(), *std::max_element(slices.begin(), slices.end()), all);
    }
    QCoreApplication::processEvents();
    view.viewport()->repaint();

    PaintCounter counter;
    view.viewport()->installEventFilter(&counter);
    LoadedView bare;
    PaintCounter bareCounter;
    bare.view.viewport()->installEventFilter(&bareCounter);
    std::vector<double> frames;
    std::vector<double> bareFrames;
    std::vector<double> measuring;
    std::vector<double> publications;
    std::vector<double> spelling;
    std::vector<double> spellingSlices;
    int unpainted = 0;
    int paintedLater = 0;
    int n = 0;
    for (auto _ : state) {
        const QChar c = QChar(u'a' + (n % 26));
        const int key = Qt::Key_A + (c.unicode() - u'a');
        // Each view types with the focus, as the writer's would (the caret follows only in a
        // focused view); moving the focus, and what it repaints, is not timed.
        giveFocus(view);
        {
            // Timed as the bare view's frames, up to the paint: a paint that the event loop
            // delivers only in a later turn (a coalesced or deferred update) is waited for and
            // timed where it lands; such keystrokes are counted, and so is one that painted
            // nothing within 100 ms.
            const int paints = counter.paints;
            const auto start = std::chrono::steady_clock::now();
            sendKey(&view, key, QString(c));
            QCoreApplication::processEvents();
            if (counter.paints == paints) {
                ++paintedLater;
                while (counter.paints == paints &&
                       std::chrono::steady_clock::now() - start < std::chrono::milliseconds(100)) {
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                }
            }
            frames.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
            unpainted += counter.paints == paints ? 1 : 0;
        }
        giveFocus(bare.view);
        bareFrames.push_back(
            frameAfter(bareCounter, [&] { sendKey(&bare.view, key, QString(c)); }));
        if (++n % 8 == 0) {
            state.PauseTiming();
            // A pause in the typing: the debounced repagination and spell check run.
            measuring.push_back(editor.repaginate());
            publications.push_back(editor.publication);
            // The spell check the pause starts, slice by slice as the event loop runs it.
            double wholeCheck = 0;
            for (const double slice : editor.checkSpelling()) {
                spellingSlices.push_back(slice);
                wholeCheck += slice;
            }
            spelling.push_back(wholeCheck);
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
    const double p99 = percentile99(frames);
    const double bareP99 = percentile99(bareFrames);
    report(state, "keystroke in the window (pagination, scroll map, spelling, status bar)", frames);
    std::printf(
        "keystroke in the bare view: median %.3f ms, p99 %.3f ms; window/bare p99 ratio %.2f; "
        "keystrokes in the window painted only in a later turn of the event loop: %d; that "
        "painted nothing: %d\n",
        median(bareFrames), bareP99, bareP99 > 0 ? p99 / bareP99 : 0.0, paintedLater, unpainted);
    printSpread("repagination after an edit, measuring on the main thread", measuring);
    printSpread("repagination after an edit, publication on the main thread", publications);
    {
        const std::vector<ParagraphMeasurement> measured = editor.paginator->measureParagraphs();
        const auto start = std::chrono::steady_clock::now();
        const std::vector<PageBreak> breaks =
            Pagination::computeBreaks(measured, LivePaginator::contentHeight);
        std::printf(
            "repagination arithmetic (on the worker): %.3f ms for %zu breaks\n",
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count(),
            breaks.size());
    }
    {
        // What a document window's session does once the writer rests (300 ms after the last
        // edit, for the focused document's live values, and before the indexing it schedules):
        // the elements of the whole script.
        std::vector<double> gathering;
        for (int i = 0; i < 9; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const std::vector<ScriptElement> elements =
                EditorBuffer::elements(partsOf(view).document->textStorage());
            gathering.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
            benchmark::DoNotOptimize(elements.data());
        }
        printSpread(
            "the script's elements gathered from the text (a window's session, once the writer "
            "rests)",
            gathering);
    }
    printSpread("spell check after an edit, all of it", spelling);
    printSpread("spell check after an edit, one slice on the main thread", spellingSlices);
    state.counters["bare_p99_ms"] = bareP99;
    state.counters["p99_ratio"] = bareP99 > 0 ? p99 / bareP99 : 0.0;
    view.viewport()->removeEventFilter(&counter);
}
BENCHMARK(BM_KeystrokeInWindow)->Iterations(400)->Unit(benchmark::kMillisecond);

// The edits that add or remove paragraphs, each timed to its painted frame: Return inside a
// paragraph, a Backspace at the start of a paragraph that joins it to the one above, a paste of
// 20 paragraphs, and the undo of each.
enum ParagraphEdit { splitting, undoSplit, joining, undoJoin, pasting, undoPaste, editKinds };
constexpr const char* editNames[editKinds] = {
    "Return",           "undo of the Return",     "Backspace joining two paragraphs",
    "undo of the join", "paste of 20 paragraphs", "undo of the paste"};
using EditSamples = std::array<std::vector<double>, editKinds>;

// The view's own measured drawing steps, summed over the paints of a frame: its whole paint
// ("draw.total") and the page text with its marks and the caret ("draw.super").
class DrawSteps final : public PerfRecorder {
  public:
    double paint = 0;
    double text = 0;
    void record(const QString& label, double ms) override {
        add(label == QLatin1String("draw.total"), label == QLatin1String("draw.super"), ms);
    }
    void recordStep(const char* label, double ms) override {
        add(std::strcmp(label, "draw.total") == 0, std::strcmp(label, "draw.super") == 0, ms);
    }

  private:
    void add(bool isPaint, bool isText, double ms) {
        paint += isPaint ? ms : 0;
        text += isText ? ms : 0;
    }
};

// What the view's own drawing took in each paste frame: its whole paint and the page text in it.
struct PasteDrawing {
    DrawSteps steps;
    std::vector<double> paint;
    std::vector<double> text;
};

// One round of the paragraph edits at `at` (the end of a paragraph) in a focused view; each is
// checked to have added or removed the paragraphs it should. With `drawing`, the view reports its
// drawing steps to it during the paste frame (and only then).
void paragraphEdits(EditorCanvas& view, qsizetype at, PaintCounter& counter, EditSamples& samples,
                    PasteDrawing* drawing = nullptr) {
    giveFocus(view);
    const QTextDocument& document = *partsOf(view).document->textStorage().document();
    const int paragraphs = document.blockCount();
    const int characters = document.characterCount();
    const auto place = [&view](qsizetype position) {  // not timed
        partsOf(view).select(position, position);
        QCoreApplication::processEvents();
    };
    const auto timed = [&](ParagraphEdit kind, int key, Qt::KeyboardModifiers modifiers,
                           const QString& text, int expected) {
        const bool drawn = drawing && kind == pasting;
        if (drawn) {
            drawing->steps = DrawSteps();
            partsOf(view).collaborators->perf = &drawing->steps;
        }
        samples[kind].push_back(frameAfter(counter, [&] { sendKey(&view, key, text, modifiers); }));
        if (drawn) {
            partsOf(view).collaborators->perf = nullptr;
            drawing->paint.push_back(drawing->steps.paint);
            drawing->text.push_back(drawing->steps.text);
        }
        const bool undo = kind == undoSplit || kind == undoJoin || kind == undoPaste;
        if (document.blockCount() != paragraphs + expected ||
            (undo && document.characterCount() != characters)) {
            std::fprintf(stderr, "bench_editorview: %s left %d paragraphs, expected %d\n",
                         editNames[kind], document.blockCount(), paragraphs + expected);
            std::exit(1);
        }
    };
    place(at - 4);  // inside the dialogue
    timed(splitting, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), 1);
    timed(undoSplit, Qt::Key_Z, Qt::ControlModifier, QString(), 0);
    place(at + 1);  // the start of the paragraph after the dialogue
    timed(joining, Qt::Key_Backspace, Qt::NoModifier, QString(), -1);
    timed(undoJoin, Qt::Key_Z, Qt::ControlModifier, QString(), 0);
    place(at + 1);
    timed(pasting, Qt::Key_V, Qt::ControlModifier, QString(), 20);
    timed(undoPaste, Qt::Key_Z, Qt::ControlModifier, QString(), 0);
}

void BM_ParagraphEditsInWindow(benchmark::State& state) {
    QString block;
    for (int i = 0; i < 20; ++i) {
        block += i % 2 == 0
                     ? QStringLiteral("Mara slides the ledger across the table, page %1.\n").arg(i)
                     : QStringLiteral("Jonas does not look at it. The clock ticks.\n");
    }
    QGuiApplication::clipboard()->setText(block);
    WindowEditor editor;
    editor.checkSpelling();
    QCoreApplication::processEvents();
    PaintCounter counter;
    editor.view->viewport()->installEventFilter(&counter);
    LoadedView bare;
    PaintCounter bareCounter;
    bare.view.viewport()->installEventFilter(&bareCounter);
    // The same window with the page at zoom 1.
    WindowEditor unzoomed(false);
    unzoomed.checkSpelling();
    QCoreApplication::processEvents();
    PaintCounter unzoomedCounter;
    unzoomed.view->viewport()->installEventFilter(&unzoomedCounter);
    EditSamples window;
    EditSamples alone;
    EditSamples atOne;
    PasteDrawing windowDrawing;
    PasteDrawing atOneDrawing;
    // The zoom-1 window's frames painted only in a later turn, counted apart from the others'.
    int atOneLaterPaints = 0;
    for (auto _ : state) {
        paragraphEdits(*editor.view, editor.at, counter, window, &windowDrawing);
        paragraphEdits(bare.view, bare.at, bareCounter, alone);
        const int laterBefore = laterPaints;
        paragraphEdits(*unzoomed.view, unzoomed.at, unzoomedCounter, atOne, &atOneDrawing);
        atOneLaterPaints += std::exchange(laterPaints, laterBefore) - laterBefore;
        state.PauseTiming();
        // A pause in the editing: the debounced repagination and spell check run.
        for (WindowEditor* e : {&editor, &unzoomed}) {
            e->repaginate();
            e->checkSpelling();
        }
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    // The window shows the page at the zoom that fits its width, the bare view at 1: the glyphs
    // drawn, and so the frames, cost more at the larger zoom.
    std::printf(
        "paragraph edits to the painted frame, in the window (pagination, scroll map, "
        "spelling, status bar; zoom %.2f) and in the bare view (zoom %.2f):\n",
        partsOf(*editor.view).viewport->geometry().zoom(),
        partsOf(bare.view).viewport->geometry().zoom());
    for (int kind = 0; kind < editKinds; ++kind) {
        const double p99 = percentile99(window[std::size_t(kind)]);
        const double bareP99 = percentile99(alone[std::size_t(kind)]);
        std::printf(
            "  %s: %zu samples, window median %.3f ms, p99 %.3f ms; bare median %.3f ms, "
            "p99 %.3f ms; window/bare p99 ratio %.2f\n",
            editNames[kind], window[std::size_t(kind)].size(), median(window[std::size_t(kind)]),
            p99, median(alone[std::size_t(kind)]), bareP99, bareP99 > 0 ? p99 / bareP99 : 0.0);
        state.counters[std::string(editNames[kind]) + " p99_ms"] = p99;
    }
    // The window again with the page at zoom 1: what the larger glyphs of the fit zoom cost.
    std::printf(
        "paragraph edits to the painted frame, in the window at zoom %.2f (fit to width off; "
        "pagination, scroll map, spelling, status bar as above; %d painted only in a later "
        "turn of the event loop):\n",
        partsOf(*unzoomed.view).viewport->geometry().zoom(), atOneLaterPaints);
    for (int kind = 0; kind < editKinds; ++kind) {
        const double p99 = percentile99(atOne[std::size_t(kind)]);
        const double middle = median(atOne[std::size_t(kind)]);
        const double fitP99 = percentile99(window[std::size_t(kind)]);
        const double fitMedian = median(window[std::size_t(kind)]);
        std::printf(
            "  %s: %zu samples, window at zoom 1 median %.3f ms, p99 %.3f ms; fit-zoom/zoom-1 "
            "median ratio %.2f, p99 ratio %.2f\n",
            editNames[kind], atOne[std::size_t(kind)].size(), middle, p99,
            middle > 0 ? fitMedian / middle : 0.0, p99 > 0 ? fitP99 / p99 : 0.0);
        state.counters[std::string(editNames[kind]) + " zoom 1 p99_ms"] = p99;
    }
    // The view's own drawing in the paste frames, as its paint steps measured it.
    for (const auto& [zoomName, drawing] :
         {std::pair<const char*, const PasteDrawing*>{"at fit zoom", &windowDrawing},
          std::pair<const char*, const PasteDrawing*>{"at zoom 1", &atOneDrawing}}) {
        std::printf(
            "  of which, in the window's paste frame %s: the view's paint median %.3f ms, p99 "
            "%.3f ms; the page text in it (with its marks and the caret) median %.3f ms, p99 "
            "%.3f ms\n",
            zoomName, median(drawing->paint), percentile99(drawing->paint), median(drawing->text),
            percentile99(drawing->text));
    }
    std::printf("paragraph edits painted only in a later turn of the event loop: %d\n",
                std::exchange(laterPaints, 0));
    editor.view->viewport()->removeEventFilter(&counter);
    unzoomed.view->viewport()->removeEventFilter(&unzoomedCounter);
}
BENCHMARK(BM_ParagraphEditsInWindow)->Iterations(100)->Unit(benchmark::kMillisecond);

// Pagination after an edit, as the window runs it: from the edit's key to the publication of
// the page breaks that follow it (the edit and its frame, the debounced recompute with its
// main-thread share, the worker's arithmetic and the publication), for a Return at the end of a
// dialogue paragraph a third of the way into the script, the paste of 20 paragraphs there and
// the undo of each (goal: under 20 ms).
void BM_PaginationAfterEdit(benchmark::State& state) {
    QString block;
    for (int i = 0; i < 20; ++i) {
        block += QStringLiteral("Mara slides the ledger across the table, page %1.\n").arg(i);
    }
    QGuiApplication::clipboard()->setText(block);
    WindowEditor editor;
    editor.checkSpelling();
    editor.repaginate();
    EditorCanvas& view = *editor.view;
    giveFocus(view);
    std::vector<double> samples;
    std::vector<double> recomputes;
    std::vector<double> publications;
    const auto timed = [&](int key, Qt::KeyboardModifiers modifiers, const QString& text) {
        editor.publication = -1;
        const auto start = std::chrono::steady_clock::now();
        sendKey(&view, key, text, modifiers);
        while (editor.publication < 0 &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        if (editor.publication < 0) {
            std::fprintf(stderr, "bench_editorview: no page breaks published after an edit\n");
            std::exit(1);
        }
        samples.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        publications.push_back(editor.publication);
    };
    for (auto _ : state) {
        partsOf(view).select(editor.at, editor.at);
        QCoreApplication::processEvents();
        timed(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        timed(Qt::Key_Z, Qt::ControlModifier, QString());
        partsOf(view).select(editor.at + 1, editor.at + 1);
        QCoreApplication::processEvents();
        timed(Qt::Key_V, Qt::ControlModifier, QString());
        timed(Qt::Key_Z, Qt::ControlModifier, QString());
        state.PauseTiming();
        // The main thread's share of a recompute after a Return: reading the paragraphs it
        // touched and handing the records to the worker.
        partsOf(view).select(editor.at, editor.at);
        sendKey(&view, Qt::Key_Return, QStringLiteral("\r"));
        const auto start = std::chrono::steady_clock::now();
        editor.paginator->recomputeNow();
        recomputes.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        sendKey(&view, Qt::Key_Z, QString(), Qt::ControlModifier);
        editor.repaginate();
        state.ResumeTiming();
    }
    report(state, "pagination after an edit, edit to published page breaks (goal 20 ms)", samples);
    std::printf(
        "pagination after an edit: goal/p99 ratio %.2f; on the main thread, the "
        "recompute's share: median %.3f ms, p99 %.3f ms; the publication: median "
        "%.3f ms, p99 %.3f ms\n",
        percentile99(samples) > 0 ? 20.0 / percentile99(samples) : 0.0, median(recomputes),
        percentile99(recomputes), median(publications), percentile99(publications));
}
BENCHMARK(BM_PaginationAfterEdit)->Iterations(50)->Unit(benchmark::kMillisecond);

void BM_LoadIntoView(benchmark::State& state) {
    EditorController controller;
    EditorEngine document;
    EditorCanvas view{document};
    view.setController(&controller);
    view.resize(1000, 800);
    for (auto _ : state) {
        partsOf(view).document->loadAttributedString(EditorBuffer::attributedString(
            scriptElements(), partsOf(view).document->style().source()));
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
