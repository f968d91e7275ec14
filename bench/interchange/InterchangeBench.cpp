// Interchange throughput on a generated 110-page script: Fountain import with LF and with CR LF
// line ends (each beside fountain-js on the same file, when scripts/bench has installed it),
// Fountain export, and Final Draft import and export.
#include "fdx/FinalDraftExporter.h"
#include "fdx/FinalDraftImporter.h"
#include "fountain/FountainExporter.h"
#include "fountain/FountainImporter.h"
#include "support/GeneratedScript.h"
#include "support/TimesReporter.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <string>
#include <utility>

using namespace vivevod;

namespace {

// Generated on the first call and kept until the program ends, so the benchmarks share one script
// and may hold references to it.
const std::vector<ScriptElement>& elements() {
    static const std::vector<ScriptElement> list = bench::generatedScript(110).script.elements;
    return list;
}

const std::map<QString, QString>& titlePage() {
    static const std::map<QString, QString> page = {
        {QStringLiteral("title"), QStringLiteral("Generated Feature")},
        {QStringLiteral("author"), QStringLiteral("Bench Writer")}};
    return page;
}

const QString& fountainText() {
    // The import benchmarks read what the exporter itself wrote, so a change to the exporter's
    // output also changes their input.
    static const QString text = FountainExporter::exportDocument(elements(), titlePage());
    return text;
}

// The same script as a file written on Windows: every line ends in CR LF.
const QString& fountainTextCrlf() {
    // replace() changes the string it is called on, so it works on a copy and the text with plain
    // line feeds stays as it was.
    static const QString text = QString(fountainText()).replace(u'\n', QLatin1String("\r\n"));
    return text;
}

const QByteArray& fdxBytes() {
    static const QByteArray bytes =
        FinalDraftExporter::exportDocument(elements(), titlePage(), std::nullopt).toUtf8();
    return bytes;
}

// Shared by both line-end variants, so that their times differ only by the input. DoNotOptimize
// keeps the compiler from dropping a parse whose result is not used.
void importFountain(benchmark::State& state, const QString& text) {
    for (auto _ : state) {
        auto result = FountainImporter::parse(text);
        benchmark::DoNotOptimize(result);
    }
    // A QString holds UTF-16, so the rate is reckoned on the UTF-8 length, the size the script has
    // as a file. The conversion comes after the loop and is not timed.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * text.toUtf8().size());
}

void BM_FountainImport(benchmark::State& state) {
    importFountain(state, fountainText());
}

void BM_FountainImportCrlf(benchmark::State& state) {
    importFountain(state, fountainTextCrlf());
}

void BM_FountainExport(benchmark::State& state) {
    for (auto _ : state) {
        auto text = FountainExporter::exportDocument(elements(), titlePage());
        benchmark::DoNotOptimize(text);
    }
    // For an export the rate counts the bytes produced, not the elements read.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * fountainText().toUtf8().size());
}

void BM_FinalDraftImport(benchmark::State& state) {
    // Fetched ahead of the loop, so that making the input can never fall into a timed pass.
    const QByteArray& bytes = fdxBytes();
    for (auto _ : state) {
        auto result = FinalDraftImporter::parseFull(bytes);
        if (!result) {
            // Marks the benchmark as failed and ends the loop after this pass; the rest of the
            // body still runs once.
            state.SkipWithError("Final Draft import failed");
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes.size());
}

void BM_FinalDraftExport(benchmark::State& state) {
    for (auto _ : state) {
        auto text = FinalDraftExporter::exportDocument(elements(), titlePage(), std::nullopt);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * fdxBytes().size());
}

BENCHMARK(BM_FountainImport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FountainImportCrlf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FountainExport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FinalDraftImport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FinalDraftExport)->Unit(benchmark::kMillisecond);

// Median milliseconds of one fountain-js parse of the text, or a negative number when node or
// fountain-js is not available.
double fountainJsMilliseconds(const QString& text) {
    // Both the modules folder and a node executable are needed. The folder is handed on as
    // NODE_PATH, where node looks for packages outside the script's own folders.
    const QByteArray modules = qgetenv("VIVEVOD_FOUNTAIN_JS_MODULES");
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (modules.isEmpty() || node.isEmpty()) {
        return -1;
    }
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("generated.fountain")));
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0) {
        return -1;
    }
    // Flushes the text to disk, since node opens the file by name in another process.
    file.close();
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_PATH"), QString::fromLocal8Bit(modules));
    process.setProcessEnvironment(env);
    process.start(
        node, {QStringLiteral(VIVEVOD_FOUNTAIN_JS_TIMER), file.fileName(), QStringLiteral("10")});
    // Waits up to five minutes. A time-out, a failed start or an exit code other than 0 gives -1,
    // after the script's own error text is shown.
    if (!process.waitForFinished(300000) || process.exitCode() != 0) {
        std::fprintf(stderr, "fountain-js timer failed: %s\n",
                     process.readAllStandardError().constData());
        return -1;
    }
    bool ok = false;
    // The timer must print one number and nothing else. trimmed() takes off the line end, and `ok`
    // tells a real 0 from text that is not a number.
    const double ms = QString::fromUtf8(process.readAllStandardOutput()).trimmed().toDouble(&ok);
    return ok ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Asking for these sizes also builds the shared texts, so they exist before the first
    // benchmark starts.
    std::printf("generated script: %zu elements, Fountain %.2f MB, Final Draft %.2f MB\n",
                elements().size(), double(fountainText().toUtf8().size()) / 1e6,
                double(fdxBytes().size()) / 1e6);
    bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must equal those of the registered functions, since the reporter's times are
    // looked up by them. The pointers refer to static strings and stay valid.
    for (const auto& [name, text] : {std::pair{"BM_FountainImport", &fountainText()},
                                     std::pair{"BM_FountainImportCrlf", &fountainTextCrlf()}}) {
        const auto ours = reporter.times.find(name);
        // A benchmark left out by a filter on the command line has no time, so its comparison is
        // skipped and node is not started.
        if (ours == reporter.times.end()) {
            continue;
        }
        const double jsMs = fountainJsMilliseconds(*text);
        if (jsMs < 0) {
            std::printf("fountain-js: not available (scripts/bench installs it with npm)\n");
        } else {
            // The factor is the peer's time over ours: 150 ms against 3 ms would print as 50.0x,
            // just the goal.
            std::printf(
                "%s: FountainImporter %.3f ms, fountain-js %.2f ms: %.1fx faster (goal: "
                "50x)\n",
                name, ours->second, jsMs, jsMs / ours->second);
        }
    }
    benchmark::Shutdown();
    return 0;
}
