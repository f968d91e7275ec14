// Opening a script as a writer does, `vivevod FILE`, timed as a whole process: from the start of
// the process to the window's first painted page of the script ("open.firstPaint") and to the
// window being ready for typing with the page count shown ("open.ready"). The application
// writes both moments on its "vivevod.perf" category; this program notes when each line
// arrives, then ends the process. Every launch runs on the offscreen platform in one home of the
// benchmark's own (onboarding done, no session bus); a first launch, not counted, fills the
// caches a writer's machine already has (the patched screenplay fonts, the system's file cache).
// The bounds are 300 ms to the first page and 500 ms to ready; the medians, 99th percentiles and
// their ratios to the bounds are printed.
//
// `bench_open [rounds] [--peer EXECUTABLE]`: with a peer (another build of the application, say
// the one before a change), each round launches both, one after the other, and their medians
// are printed side by side with their ratio, so that a busy machine weighs on both alike.
#include "fountain/FountainExporter.h"
#include "support/GeneratedScript.h"
#include "support/RoundTimes.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace vivevod;

namespace {

constexpr double kFirstPaintBound = 300;
constexpr double kReadyBound = 500;

struct Moments {
    double firstPaint = 0;
    double ready = 0;
};

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// One launch on `script` in the home under `work`; nothing when a moment does not come within
// 30 s or the process ends first.
std::optional<Moments> openOnce(const QString& executable, const QString& script,
                                const QString& work) {
    const QString home = QDir(work).filePath(QStringLiteral("home"));
    const QString config = QDir(home).filePath(QStringLiteral(".config/Vivevod/Vivevod"));
    QDir().mkpath(config);
    QDir().mkpath(QDir(home).filePath(QStringLiteral("tmp")));
    writeFile(QDir(config).filePath(QStringLiteral("defaults.json")),
              R"({"vivevod.onboardingComplete": true})");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home).filePath(".config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QDir(home).filePath(".local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), QDir(home).filePath(".cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QDir(home).filePath("tmp"));
    environment.insert(QStringLiteral("TMPDIR"), QDir(home).filePath("tmp"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("vivevod.perf.debug=true"));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setReadChannel(QProcess::StandardError);
    QElapsedTimer clock;
    clock.start();
    process.start(executable, {script});
    Moments moments;
    QByteArray received;
    while (moments.ready == 0 && clock.elapsed() < 30'000) {
        if (!process.waitForReadyRead(30'000 - int(clock.elapsed()))) {
            break;
        }
        received += process.readAllStandardError();
        const double now = double(clock.nsecsElapsed()) / 1e6;
        if (moments.firstPaint == 0 && received.contains("open.firstPaint")) {
            moments.firstPaint = now;
        }
        if (received.contains("open.ready")) {
            moments.ready = now;
        }
    }
    process.kill();
    process.waitForFinished(5'000);
    if (moments.firstPaint == 0 || moments.ready == 0) {
        std::fprintf(stderr, "bench_open: no open.firstPaint / open.ready from %s:\n%s\n",
                     qPrintable(script), received.constData());
        return std::nullopt;
    }
    return moments;
}

struct Series {
    std::vector<double> firstPaint;
    std::vector<double> ready;
    bool add(const std::optional<Moments>& moments) {
        if (!moments) {
            return false;
        }
        firstPaint.push_back(moments->firstPaint);
        ready.push_back(moments->ready);
        return true;
    }
};

void printSeries(const char* name, const Series& series) {
    const bench::RoundTimes paint = bench::roundTimes(series.firstPaint);
    const bench::RoundTimes typing = bench::roundTimes(series.ready);
    std::printf("%-34s first page  median %7.1f ms  p99 %7.1f ms  (%.2fx the %.0f ms bound)\n",
                name, paint.median, paint.p99, paint.median / kFirstPaintBound, kFirstPaintBound);
    std::printf("%-34s ready       median %7.1f ms  p99 %7.1f ms  (%.2fx the %.0f ms bound)\n",
                name, typing.median, typing.p99, typing.median / kReadyBound, kReadyBound);
}

bool report(const char* name, const QString& script, const QString& work, int rounds,
            const QString& peer) {
    const QString executable = QStringLiteral(VIVEVOD_EXECUTABLE);
    Series own;
    Series other;
    openOnce(executable, script, work);  // not counted: fills the caches
    if (!peer.isEmpty()) {
        openOnce(peer, script, work);
    }
    for (int round = 1; round <= rounds; ++round) {
        if (!own.add(openOnce(executable, script, work)) ||
            (!peer.isEmpty() && !other.add(openOnce(peer, script, work)))) {
            return false;
        }
    }
    printSeries(name, own);
    if (!peer.isEmpty()) {
        printSeries((std::string(name) + " peer").c_str(), other);
        std::printf(
            "%-34s this build / peer: first page %.2fx, ready %.2fx (medians)\n", name,
            bench::roundTimes(own.firstPaint).median / bench::roundTimes(other.firstPaint).median,
            bench::roundTimes(own.ready).median / bench::roundTimes(other.ready).median);
    }
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int rounds = 9;
    QString peer;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--peer") == 0 && i + 1 < argc) {
            peer = QString::fromLocal8Bit(argv[++i]);
        } else {
            rounds = std::max(1, std::atoi(argv[i]));
        }
    }
    QTemporaryDir work;
    const QString project = work.filePath(QStringLiteral("generated-200.fol"));
    const QString fountain = work.filePath(QStringLiteral("feature-113.fountain"));
    const auto encoded = bench::generatedProject(200, 0).encode();
    const CompleteScriptData feature = bench::generatedScript(113);
    if (!encoded || !writeFile(project, *encoded) ||
        !writeFile(fountain, FountainExporter::exportDocument(
                                 feature.script.elements,
                                 {{QStringLiteral("title"), QStringLiteral("Bench")}})
                                 .toUtf8())) {
        std::fprintf(stderr, "bench_open: cannot write the scripts\n");
        return 1;
    }
    std::printf("bench_open: %d rounds each, whole process, offscreen\n", rounds);
    const bool ok = report("generated 200 pages (.fol)", project, work.path(), rounds, peer) &&
                    report("feature 113 pages (Fountain)", fountain, work.path(), rounds, peer);
    return ok ? 0 : 1;
}
