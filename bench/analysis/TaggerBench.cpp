// The English word tagger on the action paragraphs of a generated 200-page script, on one worker
// thread, as the editor's production highlight tokenizes them; the WordNet-only tagger runs the
// same lines as the peer and the ratio is printed.
// - The generated script's prose is random words that the parser can almost never link: the
//   worst case, where every sentence within the length limit costs a failed parse before the
//   fallback answers (longer ones go to the fallback at once). A second run replaces each action
//   paragraph by one to three plausible action sentences.
// - BM_TagScript: every action paragraph of the script once, per iteration.
// - Then one pass timing each paragraph: median, p90, p99 and max per paragraph; the time of a
//   page of the editor (a 200th of the script's elements, about 24 elements or 55 lines, of which
//   the action paragraphs are tagged), as the median of the script's pages and the worst page at
//   any scroll position (goal: a page within 100 ms); and the whole script, tagged paragraph by
//   paragraph as a background pass would.
// The first use opens the parser's dictionary; that time is printed on its own.
#include "analysis/LinkGrammarParser.h"
#include "analysis/LinkGrammarTagger.h"
#include "analysis/ProductionTokenizer.h"
#include "analysis/WordNetTagger.h"
#include "support/GeneratedScript.h"
#include "support/TimesReporter.h"

#include <QStringList>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vivevod;

namespace {

constexpr int kPages = 200;

enum class Prose { generated, plausible };
enum class Tagger { linkGrammar, wordNet };

// Action sentences of the kind scripts are written in, for the plausible run.
const QStringList kActionSentences = {
    QStringLiteral("Two guard dogs bark at the gate."),
    QStringLiteral("The guards' radios crackle."),
    QStringLiteral("A black cat and a guard dog fight under the pier."),
    QStringLiteral("The fire truck pulls up outside the bakery."),
    QStringLiteral("Mara drinks from a water bottle and sets it down."),
    QStringLiteral("The car radio plays softly."),
    QStringLiteral("Jonah finds the house key under the mat."),
    QStringLiteral("Rain hammers the windshield."),
    QStringLiteral("Lena pulls a crumpled letter from her coat pocket and reads it again."),
    QStringLiteral("A helicopter circles overhead, its searchlight sweeping the rooftops."),
    QStringLiteral("The kettle whistles."),
    QStringLiteral("Footsteps echo down the hallway."),
    QStringLiteral("The engine coughs, then roars to life."),
    QStringLiteral("Waves crash against the rocks below."),
    QStringLiteral("The bartender slides a whiskey bottle across the counter."),
    QStringLiteral("Outside, the street is empty except for a stray cat."),
    QStringLiteral("Sirens wail in the distance."),
    QStringLiteral("Fog rolls in from the harbour."),
    QStringLiteral("The lighthouse beam cuts through the darkness."),
    QStringLiteral("Mara climbs the stairwell, flashlight in hand."),
    QStringLiteral("The floorboards creak."),
    QStringLiteral("Silence."),
    QStringLiteral("The taxi driver honks twice."),
    QStringLiteral("Jonah loads the shotgun and checks the chamber."),
    QStringLiteral("The ferry horn sounds as Rosalind boards with a suitcase in each hand."),
    QStringLiteral("Glass shatters downstairs."),
    QStringLiteral("A black sedan idles across the street, engine running."),
    QStringLiteral("The ambulance doors swing open and paramedics rush out with a stretcher."),
    QStringLiteral("The pilot lights a cigarette and stares at the sea."),
    QStringLiteral("Horses graze in the field beyond the fence."),
};

const std::vector<ScriptElement>& scriptElements(Prose prose) {
    static const std::vector<ScriptElement> generated =
        bench::generatedScript(kPages).script.elements;
    static const std::vector<ScriptElement> plausible = [] {
        std::vector<ScriptElement> elements = generated;
        quint64 state = 0x9E3779B97F4A7C15ULL;
        const auto next = [&state](int bound) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            return int((state >> 33) % quint64(bound));
        };
        for (ScriptElement& element : elements) {
            if (element.type != ElementType::action) {
                continue;
            }
            QStringList sentences;
            for (int k = 1 + next(3); k > 0; --k) {
                sentences.append(kActionSentences.at(next(int(kActionSentences.size()))));
            }
            element.content = sentences.join(u' ');
        }
        return elements;
    }();
    return prose == Prose::generated ? generated : plausible;
}

std::unique_ptr<WordTagger> makeTagger(Tagger tagger) {
    if (tagger == Tagger::linkGrammar) {
        return std::make_unique<LinkGrammarTagger>();
    }
    return std::make_unique<WordNetTagger>();
}

// Runs `work` on a thread of its own and waits for it, as the editor's highlight worker would.
template <typename Work>
void onWorkerThread(Work work) {
    std::thread worker(work);
    worker.join();
}

void BM_TagScript(benchmark::State& state) {
    const auto prose = Prose(state.range(0));
    const auto tagger = Tagger(state.range(1));
    const std::vector<ScriptElement>& elements = scriptElements(prose);
    for (auto _ : state) {
        onWorkerThread([&] {
            ProductionTokenizer tokenizer(makeTagger(tagger));
            for (const ScriptElement& element : elements) {
                if (element.type == ElementType::action) {
                    auto line = tokenizer.tokenize(element.content.value_or(QString()));
                    benchmark::DoNotOptimize(line);
                }
            }
        });
    }
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

struct PassFigures {
    std::vector<double> lineMs;  // per action paragraph
    std::vector<double> pageMs;  // per page, pages following each other
    double worstPageMs = 0;      // the worst page starting at any element
    std::size_t pageElements = 0;
    double totalMs = 0;
};

// Tags the script paragraph by paragraph on a worker thread, timing each paragraph.
PassFigures timedPass(Prose prose, Tagger tagger) {
    const std::vector<ScriptElement>& elements = scriptElements(prose);
    PassFigures figures;
    onWorkerThread([&] {
        ProductionTokenizer tokenizer(makeTagger(tagger));
        std::vector<double> elementMs(elements.size(), 0.0);
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (elements[i].type != ElementType::action) {
                continue;
            }
            const auto start = std::chrono::steady_clock::now();
            auto line = tokenizer.tokenize(elements[i].content.value_or(QString()));
            benchmark::DoNotOptimize(line);
            elementMs[i] =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            figures.lineMs.push_back(elementMs[i]);
            figures.totalMs += elementMs[i];
        }
        figures.pageElements = std::max<std::size_t>(1, elements.size() / kPages);
        double window = 0;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            window += elementMs[i];
            if (i >= figures.pageElements) {
                window -= elementMs[i - figures.pageElements];
            }
            if (i + 1 >= figures.pageElements) {
                figures.worstPageMs = std::max(figures.worstPageMs, window);
                if ((i + 1) % figures.pageElements == 0) {
                    figures.pageMs.push_back(window);
                }
            }
        }
    });
    return figures;
}

void report(const char* what, const PassFigures& figures, double peerTotalMs) {
    const std::vector<double>& lines = figures.lineMs;
    std::printf(
        "%s\n  per paragraph (%zu): median %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms\n"
        "  per page (%zu elements): median %.1f ms, worst at any scroll position %.1f ms (goal: "
        "under 100 ms)\n"
        "  whole script: %.0f ms, %.1f x the WordNet-only tagger (%.0f ms)\n",
        what, lines.size(), percentile(lines, 0.5), percentile(lines, 0.9), percentile(lines, 0.99),
        percentile(lines, 1.0), figures.pageElements, percentile(figures.pageMs, 0.5),
        figures.worstPageMs, figures.totalMs, peerTotalMs > 0 ? figures.totalMs / peerTotalMs : 0.0,
        peerTotalMs);
}

}  // namespace

BENCHMARK(BM_TagScript)
    ->ArgNames({"plausible", "wordnet"})
    ->Args({int(Prose::generated), int(Tagger::linkGrammar)})
    ->Args({int(Prose::generated), int(Tagger::wordNet)})
    ->Args({int(Prose::plausible), int(Tagger::linkGrammar)})
    ->Args({int(Prose::plausible), int(Tagger::wordNet)})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const auto start = std::chrono::steady_clock::now();
    const bool available = LinkGrammarParser::available();
    std::printf("link grammar dictionary %s in %.0f ms\n", available ? "opened" : "NOT AVAILABLE",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
    std::size_t actions = 0;
    for (const ScriptElement& element : scriptElements(Prose::generated)) {
        actions += element.type == ElementType::action ? 1 : 0;
    }
    std::printf("generated script: %d pages, %zu elements, %zu action paragraphs\n", kPages,
                scriptElements(Prose::generated).size(), actions);
    bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [name, milliseconds] : reporter.times) {
        const std::size_t at = name.find("wordnet:0");
        if (at == std::string::npos) {
            continue;
        }
        std::string peer = name;
        peer.replace(at, 9, "wordnet:1");
        if (const auto found = reporter.times.find(peer);
            found != reporter.times.end() && found->second > 0) {
            std::printf("%s: %.1f x the WordNet-only tagger\n", name.c_str(),
                        milliseconds / found->second);
        }
    }

    std::printf("\none worker thread, paragraph by paragraph:\n");
    for (const Prose prose : {Prose::generated, Prose::plausible}) {
        const PassFigures peer = timedPass(prose, Tagger::wordNet);
        const PassFigures figures = timedPass(prose, Tagger::linkGrammar);
        report(prose == Prose::generated ? "generated prose (random words), link grammar tagger"
                                         : "plausible action sentences, link grammar tagger",
               figures, peer.totalMs);
    }
    benchmark::Shutdown();
    return 0;
}
