// PDF export of a generated 120-page Fountain script, timed as a whole process (start, import,
// export, write, exit) in rounds that alternate with the afterwriting command-line tool on the
// same file; prints the median and p99 of the wall time and the median peak memory of both, and
// the ratios (goal: at least 20x faster, under half the memory). The same rounds time the floor
// under each: a bare Qt GUI process that draws one line into a PNG (bench_qtgui_floor) and an
// empty node process, so that a reader sees how much of each time is the export's own.
//
//   bench_pdfexport                      runs the comparison
//   bench_pdfexport --export IN OUT      imports IN (Fountain) and writes its PDF to OUT
#include "editor/engine/EditorBuffer.h"
#include "editor/layout/ScreenplayStyleSource.h"
#include "fountain/FountainExporter.h"
#include "fountain/FountainImporter.h"
#include "pagination/PDFExporter.h"
#include "support/GeneratedScript.h"
#include "support/RoundTimes.h"

#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vivevod;

namespace {

int exportOnce(const QString& in, const QString& out) {
    const auto imported = FountainImporter::importFile(in);
    if (!imported) {
        std::fprintf(stderr, "could not read %s\n", qPrintable(in));
        return 1;
    }
    ScreenplayStyleSource style;
    const AttributedString text = EditorBuffer::attributedString(imported->elements, &style);
    ScriptMetadata metadata;
    const auto field = [&](const char* key) -> std::optional<QString> {
        const auto it = imported->metadata.find(QString::fromLatin1(key));
        return it == imported->metadata.end() ? std::nullopt : std::optional<QString>(it->second);
    };
    metadata.title = field("title");
    metadata.credit = field("credit");
    metadata.author = field("author");
    metadata.draftDate = field("draft date");
    metadata.contact = field("contact");
    const auto pdf = PDFExporter::exportText(text, metadata, PDFExportOptions{});
    if (!pdf) {
        return 1;
    }
    QSaveFile file(out);
    if (!file.open(QIODevice::WriteOnly) || file.write(*pdf) != pdf->size() || !file.commit()) {
        return 1;
    }
    return 0;
}

struct Run {
    double milliseconds = 0;
    long peakKilobytes = 0;
    bool ok = false;
};

// Runs a program to its end; its wall time and peak resident memory.
Run runProcess(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::fflush(stdout);  // or the child writes what is buffered a second time
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    Run run;
    run.milliseconds = std::chrono::duration<double, std::milli>(end - start).count();
    run.peakKilobytes = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The median and p99 of the wall times and the median peak memory of a set of runs.
struct Summary {
    bench::RoundTimes milliseconds;
    double peakMebibytes = 0;
};

Summary summary(const std::vector<Run>& runs) {
    std::vector<double> times;
    std::vector<double> memory;
    for (const Run& r : runs) {
        times.push_back(r.milliseconds);
        memory.push_back(double(r.peakKilobytes) / 1024.0);
    }
    return {bench::roundTimes(times), bench::roundTimes(memory).median};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--export") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return exportOnce(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QTemporaryDir dir;
    const QString fountain = dir.filePath(QStringLiteral("script.fountain"));
    {
        const CompleteScriptData data = bench::generatedScript(120);
        QFile file(fountain);
        if (!file.open(QIODevice::WriteOnly)) {
            return 1;
        }
        file.write(
            FountainExporter::exportDocument(
                data.script.elements, {{QStringLiteral("title"), QStringLiteral("Bench")},
                                       {QStringLiteral("author"), QStringLiteral("Vivevod")}})
                .toUtf8());
    }
    constexpr int kRounds = 7;
    const std::string self = argv[0];
    const QByteArray afterwriting = qgetenv("VIVEVOD_AFTERWRITING");
    const bool peer =
        !afterwriting.isEmpty() && QFile::exists(QString::fromLocal8Bit(afterwriting));
    const std::string floorPng = dir.filePath(QStringLiteral("floor.png")).toStdString();
    std::vector<Run> ours;
    std::vector<Run> theirs;
    std::vector<Run> qtFloor;
    std::vector<Run> nodeFloor;
    // Alternating rounds, so that the machine's load weighs on both alike.
    for (int round = 0; round < kRounds; ++round) {
        ours.push_back(runProcess({self, "--export", fountain.toStdString(),
                                   dir.filePath(QStringLiteral("ours.pdf")).toStdString()}));
        if (!ours.back().ok) {
            std::printf("bench_pdfexport: the export failed\n");
            return 1;
        }
        qtFloor.push_back(runProcess({VIVEVOD_QT_GUI_FLOOR_EXECUTABLE, floorPng}));
        if (peer) {
            theirs.push_back(runProcess(
                {"node", afterwriting.toStdString(), "--source", fountain.toStdString(), "--pdf",
                 dir.filePath(QStringLiteral("aw.pdf")).toStdString(), "--overwrite"}));
            if (!theirs.back().ok) {
                std::printf("afterwriting: the export failed\n");
                return 0;
            }
            nodeFloor.push_back(runProcess({"node", "-e", "0"}));
        }
    }
    const Summary our = summary(ours);
    std::printf("%d alternating rounds, whole processes\n", kRounds);
    std::printf("  vivevod export: median %7.1f ms, p99 %7.1f ms, peak %.1f MiB\n",
                our.milliseconds.median, our.milliseconds.p99, our.peakMebibytes);
    const Summary qt = summary(qtFloor);
    std::printf("  floor, a Qt GUI process drawing one line: median %7.1f ms, peak %.1f MiB%s\n",
                qt.milliseconds.median, qt.peakMebibytes,
                std::all_of(qtFloor.begin(), qtFloor.end(), [](const Run& r) { return r.ok; })
                    ? ""
                    : " (it failed)");
    if (!peer) {
        std::printf("  afterwriting: not available (scripts/bench installs it with npm)\n");
        return 0;
    }
    const Summary their = summary(theirs);
    std::printf("  afterwriting:   median %7.1f ms, p99 %7.1f ms, peak %.1f MiB\n",
                their.milliseconds.median, their.milliseconds.p99, their.peakMebibytes);
    std::printf("  floor, node -e 0: median %7.1f ms, peak %.1f MiB\n",
                summary(nodeFloor).milliseconds.median, summary(nodeFloor).peakMebibytes);
    std::printf(
        "  ratio: %.1fx faster at the median, %.1fx at p99 (goal: 20x); %.2f of the "
        "memory (goal: under 0.5)\n",
        their.milliseconds.median / our.milliseconds.median,
        their.milliseconds.p99 / our.milliseconds.p99, our.peakMebibytes / their.peakMebibytes);
    std::printf("  above the floors: vivevod %.1f ms, afterwriting %.1f ms (%.1fx)\n",
                our.milliseconds.median - qt.milliseconds.median,
                their.milliseconds.median - summary(nodeFloor).milliseconds.median,
                (their.milliseconds.median - summary(nodeFloor).milliseconds.median) /
                    (our.milliseconds.median - qt.milliseconds.median));
    return 0;
}
