// Script analysis on a generated 120-page script: spoken segmentation, the style check (cold,
// and re-checked with a warm line cache as the editor does after an edit) and the production
// highlight of the action lines. Prints the time per page after the table.
#include "analysis/LineSegmenter.h"
#include "analysis/ProductionHighlightClassifier.h"
#include "analysis/StyleCheckLineCache.h"
#include "analysis/StyleChecker.h"
#include "support/GeneratedScript.h"
#include "support/TimesReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

using namespace vivevod;

namespace {

constexpr int kPages = 120;
const std::map<QString, CharacterInfo> kNoCharacters;

// The function-local static generates the script on the first call and hands out the same object
// afterwards. main makes that first call before the benchmarks run, so generation stays out of
// their times.
const CompleteScriptData& data() {
    static const CompleteScriptData script = bench::generatedScript(kPages);
    return script;
}

// Holds one line per script element, in script order. An element without content still gets an
// empty line, so positions here match positions in the element list.
const std::vector<StyleChecker::Line>& lines() {
    static const std::vector<StyleChecker::Line> all = [] {
        std::vector<StyleChecker::Line> built;
        for (const ScriptElement& element : data().script.elements) {
            built.emplace_back(element.type, element.content.value_or(QString()));
        }
        return built;
    }();
    return all;
}

// Cue texts are passed on as they occur, so a character who speaks twenty times contributes twenty
// entries, and a cue without content contributes an empty string.
StyleChecker editorChecker() {
    std::vector<QString> cues;
    for (const ScriptElement& element : data().script.elements) {
        if (isAnyCharacterCue(element.type)) {
            cues.push_back(element.content.value_or(QString()));
        }
    }
    return StyleChecker(cues, {allStyleCheckCategories.begin(), allStyleCheckCategories.end()},
                        StyleChecker::Options{4, 60, 6, 35, 5});
}

void perPage(benchmark::State& state) {
    state.counters["pages"] = kPages;
    // The two flags together give elapsed time divided by pages times iterations, in seconds. For
    // example, 10 iterations taking 6 s come to 6 / (120 * 10) = 0.005 s per page.
    state.counters["per_page"] = benchmark::Counter(
        kPages, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Segment(benchmark::State& state) {
    const LineSegmenter::Options options(LineSegmenter::Narration::full, true,
                                         QStringLiteral("NARRATOR"));
    for (auto _ : state) {
        // value_or returns the character map by value, so each iteration's time includes a copy of
        // it.
        auto segments = LineSegmenter::segments(
            data().script, data().characterData.value_or(kNoCharacters), options);
        // Keeps the optimizer from discarding a result that nothing else reads, and with it the
        // work being timed.
        benchmark::DoNotOptimize(segments);
    }
    perPage(state);
}

void BM_StyleCheck(benchmark::State& state) {
    const StyleChecker checker = editorChecker();
    for (auto _ : state) {
        auto results = checker.check(lines(), nullptr);
        benchmark::DoNotOptimize(results);
    }
    perPage(state);
}

void BM_StyleCheckWarmCache(benchmark::State& state) {
    const StyleChecker checker = editorChecker();
    StyleCheckLineCache cache(20000);
    // Fills the cache before the timed loop starts; otherwise the first iteration would be a cold
    // check and raise the average.
    checker.check(lines(), &cache);
    for (auto _ : state) {
        auto results = checker.check(lines(), &cache);
        benchmark::DoNotOptimize(results);
    }
    perPage(state);
}

void BM_ProductionHighlight(benchmark::State& state) {
    // Built once outside the loop, so collecting the cues and setting up the lexicon are not part
    // of the measured time.
    const ProductionHighlightClassifier classifier(
        ProductionHighlightClassifier::characterCues(data().script.elements),
        ProductionLexicon::standard(),
        {allProductionCategories.begin(), allProductionCategories.end()});
    for (auto _ : state) {
        auto matches = classifier.matches(data().script.elements);
        benchmark::DoNotOptimize(matches);
    }
    perPage(state);
}

BENCHMARK(BM_Segment)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StyleCheck)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StyleCheckWarmCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProductionHighlight)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::printf("generated script: %d pages, %zu elements\n", kPages,
                data().script.elements.size());
    bench::TimesReporter reporter;  // milliseconds: every benchmark here reports in ms
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nper page (%d pages):\n", kPages);
    for (const auto& [name, milliseconds] : reporter.times) {
        // A benchmark that takes 240 ms for the script prints 240 * 1000 / 120 = 2000 us/page.
        std::printf("  %-26s %9.1f us/page  (%.2f ms/script)\n", name.c_str(),
                    milliseconds * 1e3 / kPages, milliseconds);
    }
    benchmark::Shutdown();
    return 0;
}
