// Find over the editor text of a generated 200-page script (goal: a whole search under 20 ms):
// - a common word, case-insensitive, literal: FindMatcher (the canonical-equivalence key) and
//   the peer, a plain QString::indexOf loop with Qt::CaseInsensitive over the same text;
// - a regular expression: FindMatcher (ICU, time-bounded) and the peer, a
//   QRegularExpression::globalMatch loop;
// - the window's whole search (FindCoordinator::search() on a loaded editor view: the text, the
//   cue list for the character menu, the matches, the highlights and the reveal);
// - the window's Replace All of the common word (every match put in as typed, one undo step).
// The ratios to the peers are printed after the table.
#include "editor/engine/EditorBuffer.h"
#include "editor/engine/EditorController.h"
#include "editor/view/EditorCanvas.h"
#include "find/FindCoordinator.h"
#include "find/FindMatcher.h"
#include "support/GeneratedScript.h"
#include "support/TimesReporter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace vivevod;

namespace {

constexpr int kPages = 200;
const char* const kWord = "the";
const char* const kPattern = "\\b(?:INT|EXT)\\. [A-Z ]+";

const std::vector<ScriptElement>& elements() {
    static const std::vector<ScriptElement> e = bench::generatedScript(kPages).script.elements;
    return e;
}

// The editor's text: one paragraph per element.
const QString& scriptText() {
    static const QString text = [] {
        EditorController controller;
        EditorEngine document;
        EditorCanvas view{document};
        view.setController(&controller);
        partsOf(view).document->loadAttributedString(
            EditorBuffer::attributedString(elements(), partsOf(view).document->style().source()));
        return partsOf(view).document->textStorage().string();
    }();
    return text;
}

void BM_WordMatcher(benchmark::State& state) {
    const QString& text = scriptText();
    const FindMatcher::Options options{QString::fromLatin1(kWord), true, false, false};
    std::size_t found = 0;
    for (auto _ : state) {
        found = FindMatcher::findMatches(text, options)->size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["matches"] = double(found);
}

void BM_WordPeerIndexOf(benchmark::State& state) {
    const QString& text = scriptText();
    const QString word = QString::fromLatin1(kWord);
    std::size_t found = 0;
    for (auto _ : state) {
        found = 0;
        for (qsizetype at = text.indexOf(word, 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(word, at + 1, Qt::CaseInsensitive)) {
            ++found;
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["matches"] = double(found);
}

void BM_RegexMatcher(benchmark::State& state) {
    const QString& text = scriptText();
    const FindMatcher::Options options{QString::fromLatin1(kPattern), false, false, true};
    std::size_t found = 0;
    for (auto _ : state) {
        found = FindMatcher::findMatches(text, options)->size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["matches"] = double(found);
}

void BM_RegexPeerQRegularExpression(benchmark::State& state) {
    const QString& text = scriptText();
    std::size_t found = 0;
    for (auto _ : state) {
        const QRegularExpression pattern(QString::fromLatin1(kPattern));
        found = 0;
        for (auto it = pattern.globalMatch(text); it.hasNext(); it.next()) {
            ++found;
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["matches"] = double(found);
}

struct LoadedView {
    EditorController controller;
    EditorEngine document;
    EditorCanvas view{document};
    FindCoordinator find;
    LoadedView() {
        view.setController(&controller);
        view.resize(1000, 800);
        partsOf(view).document->loadAttributedString(
            EditorBuffer::attributedString(elements(), partsOf(view).document->style().source()));
        view.show();
        QCoreApplication::processEvents();
        find.setHost(partsOf(view));
    }
};

void BM_WindowSearchWord(benchmark::State& state) {
    LoadedView loaded;
    loaded.find.setQuery(QString::fromLatin1(kWord));
    for (auto _ : state) {
        loaded.find.search();
    }
    state.counters["matches"] = double(loaded.find.matches().size());
}

void BM_WindowSearchRegex(benchmark::State& state) {
    LoadedView loaded;
    loaded.find.setUseRegex(true);
    loaded.find.setCaseInsensitive(false);
    loaded.find.setQuery(QString::fromLatin1(kPattern));
    for (auto _ : state) {
        loaded.find.search();
    }
    state.counters["matches"] = double(loaded.find.matches().size());
}

// Replace All of a common word over the whole script: every replacement goes in as typed,
// through the editor's input actions, in one undo step.
void BM_WindowReplaceAllWord(benchmark::State& state) {
    std::size_t replaced = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto loaded = std::make_unique<LoadedView>();
        loaded->find.setQuery(QString::fromLatin1(kWord));
        loaded->find.setReplacement(QStringLiteral("a"));
        loaded->find.search();
        replaced = loaded->find.matches().size();
        state.ResumeTiming();
        loaded->find.replaceAll();
        state.PauseTiming();
        loaded.reset();
        state.ResumeTiming();
    }
    state.counters["matches"] = double(replaced);
}

BENCHMARK(BM_WordMatcher)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordPeerIndexOf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexMatcher)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexPeerQRegularExpression)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowSearchWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowSearchRegex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowReplaceAllWord)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::printf("generated script: %d pages, %lld code units\n", kPages,
                static_cast<long long>(scriptText().size()));
    bench::TimesReporter reporter;  // milliseconds
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ratio = [&reporter](const char* ours, const char* peer) {
        const auto a = reporter.times.find(ours);
        const auto b = reporter.times.find(peer);
        if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0) {
            std::printf("  %-24s / %-32s = %.2f\n", ours, peer, a->second / b->second);
        }
    };
    std::printf("\nratios to the peers (goal for a whole search: under 20 ms):\n");
    ratio("BM_WordMatcher", "BM_WordPeerIndexOf");
    ratio("BM_WindowSearchWord", "BM_WordPeerIndexOf");
    ratio("BM_RegexMatcher", "BM_RegexPeerQRegularExpression");
    ratio("BM_WindowSearchRegex", "BM_RegexPeerQRegularExpression");
    benchmark::Shutdown();
    return 0;
}
