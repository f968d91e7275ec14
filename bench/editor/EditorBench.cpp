// The editor text engine on a generated 200-page script:
// - loading the elements into the document (conversion to attributed text, the document, the
//   paragraph digests);
// - one typed character through the whole input path (input context, input rule, the action
//   with its refresh sequence, and the deferred work it queues), timed per keystroke and
//   summarised as median and p99 (goal: p99 under 4 ms);
// - the full conversion of the document back to elements, as a save does, and the same after
//   one keystroke, as the recovery copy taken while the writer types does.
#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/InputProcessor.h"
#include "support/GeneratedScript.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace vivevod;

namespace {

const std::vector<ScriptElement>& scriptElements() {
    static const std::vector<ScriptElement> elements = bench::generatedScript(200).script.elements;
    return elements;
}

void BM_LoadElements(benchmark::State& state) {
    EditorEngine engine;
    for (auto _ : state) {
        engine.loadElements(scriptElements());
        benchmark::DoNotOptimize(engine.textStorage().length());
    }
    state.counters["units"] = double(engine.textStorage().length());
}

void BM_ElementsFromDocument(benchmark::State& state) {
    EditorEngine engine;
    engine.loadElements(scriptElements());
    for (auto _ : state) {
        std::vector<ScriptElement> elements = engine.elements();
        benchmark::DoNotOptimize(elements);
    }
}

// A paragraph of dialogue about a third of the way in, where the writer types.
qsizetype typingSpot(const EditorEngine& engine) {
    const QString text = engine.textStorage().string();
    qsizetype at = text.size() / 3;
    for (qsizetype p = at; p < text.size(); ++p) {
        const TextAttributes a = engine.textStorage().attributes(p);
        if (textattr::elementType(a) == ElementType::dialogue && text.at(p) == QLatin1Char('\n')) {
            return p;
        }
    }
    return at;
}

// A loaded engine with its controller and published outline, the caret at the typing spot.
struct TypingEngine {
    EditorEngine engine;
    EditorController controller;
    TypingEngine() {
        engine.attachments().setController(&controller);
        engine.loadElements(scriptElements());
        engine.outlinePublisher().publishOutline();
        const qsizetype at = typingSpot(engine);
        engine.selection().select(at, at);
    }
};

void keystroke(EditorEngine& engine, const QString& text) {
    const TextRange selection = engine.selection().range();
    const InputContext context = engine.elementTypes().makeInputContext(selection.location);
    engine.applyAction(InputProcessor::handleInsertText(text, context), selection);
}

void returnKey(EditorEngine& engine) {
    const TextRange selection = engine.selection().range();
    engine.applyAction(
        InputProcessor::handleEnter(engine.elementTypes().makeInputContext(selection.location)),
        selection);
}

void BM_Keystroke(benchmark::State& state) {
    TypingEngine typing;
    EditorEngine& engine = typing.engine;
    const QString letters = QStringLiteral("the quick brown fox ");
    int i = 0;
    for (auto _ : state) {
        keystroke(engine, QString(letters.at(i++ % letters.size())));
        QCoreApplication::processEvents();
        if (i % 25 == 0 || i % 40 == 0) {
            // The paginator publishes between bursts of typing (measured on its own below),
            // and the writer ends the line now and then.
            state.PauseTiming();
            if (i % 40 == 0) {
                returnKey(engine);
                QCoreApplication::processEvents();
            }
            engine.outlinePublisher().publishOutline();
            state.ResumeTiming();
        }
    }
}

// The publication after a pagination pass that follows a few keystrokes: digest update of the
// touched paragraphs, outline rows, counts.
void BM_PublishOutlineAfterTyping(benchmark::State& state) {
    TypingEngine typing;
    EditorEngine& engine = typing.engine;
    for (auto _ : state) {
        state.PauseTiming();
        for (int k = 0; k < 5; ++k) {
            keystroke(engine, QStringLiteral("a"));
        }
        QCoreApplication::processEvents();
        state.ResumeTiming();
        engine.outlinePublisher().publishOutline();
    }
}

// The elements read again after one typed character, as the recovery copy taken every second
// while the writer types reads them on the main thread (only the edited paragraph is read again;
// the others' elements are copied from their blocks).
void BM_ElementsAfterKeystroke(benchmark::State& state) {
    TypingEngine typing;
    EditorEngine& engine = typing.engine;
    engine.elements();
    for (auto _ : state) {
        state.PauseTiming();
        keystroke(engine, QStringLiteral("a"));
        QCoreApplication::processEvents();
        state.ResumeTiming();
        std::vector<ScriptElement> elements = engine.elements();
        benchmark::DoNotOptimize(elements);
    }
}

// A typing session with per-keystroke times: words in a line of dialogue, Return every 40
// characters, the paginator's publication every 25 keystrokes as its debounce would allow.
void typingSession() {
    TypingEngine typing;
    EditorEngine& engine = typing.engine;
    const QString letters = QStringLiteral("He looks out of the window, then back at her. ");
    std::vector<double> times;
    const int keystrokes = 3000;
    times.reserve(keystrokes);
    std::vector<double> returns;
    for (int i = 0; i < keystrokes; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const bool isReturn = i % 40 == 39;
        if (isReturn) {
            returnKey(engine);
        } else {
            keystroke(engine, QString(letters.at(i % letters.size())));
        }
        QCoreApplication::processEvents();  // the deferred work this keystroke queued
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        (isReturn ? returns : times).push_back(ms);
        if (i % 25 == 24) {
            engine.outlinePublisher().publishPageInfo();
            engine.outlinePublisher().publishOutline();
        }
    }
    const auto report = [](const char* what, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const auto pct = [&](double p) {
            return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
        };
        std::printf("%s: n=%zu median %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms\n", what,
                    v.size(), pct(0.5), pct(0.9), pct(0.99), v.back());
    };
    std::printf("\ntyping session on %lld code units (%zu elements):\n",
                static_cast<long long>(engine.textStorage().length()), scriptElements().size());
    report("typed character", times);
    report("Return", returns);
    std::printf("goal: p99 of a typed character under 4 ms\n");
}

}  // namespace

BENCHMARK(BM_LoadElements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ElementsFromDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PublishOutlineAfterTyping)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ElementsAfterKeystroke)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::printf("script: %zu elements\n", scriptElements().size());
    benchmark::RunSpecifiedBenchmarks();
    typingSession();
    benchmark::Shutdown();
    return 0;
}
