// Preview and thumbnail of a generated 120-page project file. The file-manager executables are
// timed as whole processes (start-up, font set-up, decoding, layout, drawing and writing), which
// is what a file manager waits for; the renderer is also timed in process, so that the two can be
// told apart. Start-up is the whole process on a project of one line, where nothing else costs.
// The peer is poppler's pdftoppm turning the first page of the preview PDF into a PNG of the
// thumbnail's size, run in the same way; the ratios to it and the goals (start-up under 25 ms,
// the thumbnail of the 120-page project under 40 ms) are printed after the table. Beside them
// stands the floor any Qt thumbnailer has: a GUI process that draws one line of text into a PNG
// (bench_qtgui_floor), with each row's time above it.
#include "renderkit/PreviewRenderer.h"
#include "support/GeneratedScript.h"
#include "support/TimesReporter.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

using namespace vivevod;

namespace {

const QTemporaryDir& workDir() {
    static const QTemporaryDir dir;
    return dir;
}

const QByteArray& projectBytes() {
    static const QByteArray bytes = *bench::generatedProject(120, 0).encode();
    return bytes;
}

QString writeWorkFile(const QString& name, const QByteArray& bytes) {
    const QString path = workDir().filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    }
    return path;
}

const QString& projectPath() {
    static const QString path = writeWorkFile(QStringLiteral("generated-120.fol"), projectBytes());
    return path;
}

// A project of one action line: its processes cost what starting costs.
const QString& smallProjectPath() {
    static const QString path = [] {
        FolFile file = bench::generatedProject(1, 0);
        file.current.script.elements.resize(1);
        return writeWorkFile(QStringLiteral("one-line.fol"), *file.encode());
    }();
    return path;
}

// The preview PDF of the 120-page project, for the peer to read.
const QString& pdfPath() {
    static const QString path = writeWorkFile(QStringLiteral("generated-120.pdf"),
                                              PreviewRenderer::renderPDFData(projectBytes()));
    return path;
}

void runProcess(benchmark::State& state, const QString& program, const QStringList& arguments) {
    for (auto _ : state) {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            state.SkipWithError("the executable failed");
            break;
        }
    }
}

void BM_ThumbnailerProcess(benchmark::State& state) {
    runProcess(state, QStringLiteral(VIVEVOD_THUMBNAILER_EXECUTABLE),
               {QStringLiteral("-s"), QString::number(state.range(0)), projectPath(),
                workDir().filePath(QStringLiteral("thumbnail.png"))});
}

void BM_PreviewProcess(benchmark::State& state) {
    runProcess(state, QStringLiteral(VIVEVOD_PREVIEW_EXECUTABLE),
               {QStringLiteral("--output"), workDir().filePath(QStringLiteral("preview.pdf")),
                projectPath()});
}

void BM_ThumbnailerStartup(benchmark::State& state) {
    runProcess(state, QStringLiteral(VIVEVOD_THUMBNAILER_EXECUTABLE),
               {QStringLiteral("-s"), QString::number(state.range(0)), smallProjectPath(),
                workDir().filePath(QStringLiteral("small.png"))});
}

void BM_PreviewStartup(benchmark::State& state) {
    runProcess(state, QStringLiteral(VIVEVOD_PREVIEW_EXECUTABLE),
               {QStringLiteral("--output"), workDir().filePath(QStringLiteral("small.pdf")),
                smallProjectPath()});
}

void BM_QtGuiFloor(benchmark::State& state) {
    runProcess(state, QStringLiteral(VIVEVOD_QT_GUI_FLOOR_EXECUTABLE),
               {workDir().filePath(QStringLiteral("floor.png"))});
}

// The peer: the first page of the preview PDF as a PNG of at most `size` pixels a side.
void BM_PdftoppmPage(benchmark::State& state) {
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (pdftoppm.isEmpty()) {
        state.SkipWithError("pdftoppm is not installed (poppler-utils)");
        return;
    }
    runProcess(
        state, pdftoppm,
        {QStringLiteral("-png"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
         QStringLiteral("1"), QStringLiteral("-singlefile"), QStringLiteral("-scale-to"),
         QString::number(state.range(0)), pdfPath(), workDir().filePath(QStringLiteral("peer"))});
}

void BM_RenderThumbnail(benchmark::State& state) {
    const qreal size = qreal(state.range(0));
    for (auto _ : state) {
        auto image = PreviewRenderer::renderThumbnail(projectBytes(), QSizeF(size, size));
        benchmark::DoNotOptimize(image);
    }
}

void BM_RenderPDFData(benchmark::State& state) {
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray pdf = PreviewRenderer::renderPDFData(projectBytes());
        size = pdf.size();
        benchmark::DoNotOptimize(pdf.constData());
    }
    state.counters["pdfKB"] = double(size) / 1024.0;
}

}  // namespace

BENCHMARK(BM_ThumbnailerProcess)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThumbnailerStartup)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewStartup)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PdftoppmPage)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QtGuiFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderThumbnail)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderPDFData)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::printf("project file: %.2f MB, %zu elements\n", double(projectBytes().size()) / 1e6,
                bench::generatedProject(120, 0).current.script.elements.size());
    projectPath();
    smallProjectPath();
    pdfPath();
    bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Whole processes beside the peer, measured in this run.
    const auto time = [&reporter](const char* name) {
        const auto found = reporter.times.find(std::string(name) + "/real_time");
        return found == reporter.times.end() ? 0.0 : found->second;
    };
    const double peer = time("BM_PdftoppmPage/256");
    struct Row {
        const char* label;
        const char* name;
        double goal;  // ms, 0 for none
    };
    const Row rows[] = {
        {"thumbnailer start-up (one-line project)", "BM_ThumbnailerStartup/256", 25},
        {"preview --output start-up (one-line project)", "BM_PreviewStartup", 25},
        {"thumbnailer, 120 pages", "BM_ThumbnailerProcess/256", 40},
        {"preview --output, 120 pages", "BM_PreviewProcess", 0},
    };
    const double floor = time("BM_QtGuiFloor");
    std::printf("\n%-46s %9s %12s %9s %12s\n", "whole process", "ms", "x pdftoppm", "goal ms",
                "over Qt GUI");
    std::printf("%-46s %9.1f %12s %9s\n", "pdftoppm, page 1 to a 256 px PNG (peer)", peer, "1.00",
                "");
    std::printf("%-46s %9.1f %12.2f %9s\n", "Qt GUI process drawing one line (floor)", floor,
                peer > 0 ? floor / peer : 0.0, "");
    for (const Row& row : rows) {
        const double ms = time(row.name);
        if (ms <= 0) {
            continue;
        }
        char goal[32] = "";
        if (row.goal > 0) {
            std::snprintf(goal, sizeof goal, "%.0f %s", row.goal, ms < row.goal ? "met" : "missed");
        }
        char over[32] = "";
        if (floor > 0) {
            std::snprintf(over, sizeof over, "%+.1f ms", ms - floor);
        }
        std::printf("%-46s %9.1f %12.2f %9s %12s\n", row.label, ms, peer > 0 ? ms / peer : 0.0,
                    goal, over);
    }
    return 0;
}
