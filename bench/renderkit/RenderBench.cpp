// Preview and thumbnail of a generated 120-page project file. The file-manager executables are
// timed as whole processes (start-up, font set-up, decoding, layout, drawing and writing), which
// is what a file manager waits for; the renderer is also timed in process, so that the two can be
// told apart.
#include "PreviewRenderer.h"
#include "support/GeneratedScript.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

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

const QString& projectPath() {
    static const QString path = [] {
        const QString p = workDir().filePath(QStringLiteral("generated-120.fol"));
        QFile file(p);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(projectBytes()) != projectBytes().size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(p));
        }
        return p;
    }();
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
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
