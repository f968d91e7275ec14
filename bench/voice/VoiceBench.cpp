// Voices.
//
// Render: one line through the espeak-ng provider (SystemVoiceProvider::synthesize, WAV file,
// word timings and duration included), for lines of 40, 160 and 640 characters. A line's
// time-out is 10 s plus 1 s per 10 characters; the bound a render should stay under is a tenth
// of it, and each line's time is printed as a ratio of that bound after the table (below 1 is
// within it).
//
// Trim: VoiceCache::enforceCap over a cache of 10,000 clips in 10 projects (one protected),
// with the cap set so that 1,000 clips go. The cache is laid out again before every run,
// outside the timing.
#include "SystemVoiceProvider.h"
#include "VoiceCache.h"
#include "support/TimesReporter.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace vivevod;

namespace {

const int lineLengths[] = {40, 160, 640};

QString lineOf(int characters) {
    const QString words = QStringLiteral(
        "The tide turns under the pier while Mara counts the ropes and waits for dawn. ");
    QString text;
    while (text.size() < characters) {
        text += words;
    }
    return text.left(characters);
}

void BM_EspeakRender(benchmark::State& state) {
    SystemVoiceProvider provider(std::vector<QString>{QStringLiteral("en")}, 1.0);
    const auto voices = QCoro::waitFor(provider.voices());
    if (!voices || voices->empty()) {
        state.SkipWithError("no English espeak-ng voice");
        return;
    }
    SynthesisRequest request;
    request.voiceId = voices->front().voiceId;
    request.text = lineOf(int(state.range(0)));
    for (auto _ : state) {
        auto audio = QCoro::waitFor(provider.synthesize(request));
        if (!audio) {
            state.SkipWithError("render failed");
            return;
        }
        benchmark::DoNotOptimize(audio->data.data());
    }
}

QString keyValue(int n) {
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::number(n), QCryptographicHash::Sha256).toHex());
}

// 10 projects of 1,000 clips of 1,000 bytes, played one second apart.
void layOut(const QString& root) {
    QDir(root).removeRecursively();
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    int n = 0;
    for (int p = 0; p < 10; ++p) {
        const QString project = QStringLiteral("project-%1").arg(p);
        const QString folder = root + u'/' + project;
        QDir().mkpath(folder);
        QByteArray index = "{";
        for (int i = 0; i < 1000; ++i, ++n) {
            const QString key = keyValue(n);
            QFile clip(folder + u'/' + key + QStringLiteral(".wav"));
            clip.open(QIODevice::WriteOnly);
            clip.write(QByteArray(1000, 'a'));
            const QByteArray date =
                start.addSecs(n).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + "Z";
            if (i > 0) {
                index += ',';
            }
            index += "\"" + key.toLatin1() +
                     "\":{\"bytes\":1000,\"characters\":40,\"createdAt\":\"" + date +
                     "\",\"duration\":2.5,\"fileExtension\":\"wav\",\"lastPlayedAt\":\"" + date +
                     "\",\"model\":\"espeak-ng-1\",\"provider\":\"system\",\"voiceId\":\"v\"}";
        }
        index += "}";
        QFile file(folder + QStringLiteral("/index.json"));
        file.open(QIODevice::WriteOnly);
        file.write(index);
        QFile marker(folder + QStringLiteral("/.project-id"));
        marker.open(QIODevice::WriteOnly);
        marker.write(project.toUtf8());
    }
}

void BM_TrimCache(benchmark::State& state) {
    QTemporaryDir dir;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString root = dir.filePath(QString::number(run++));
        layOut(root);
        const auto cache =
            VoiceCache::forRoot(root, [] { return QDateTime::currentDateTimeUtc(); });
        state.ResumeTiming();
        const std::int64_t evicted = cache->enforceCap(9000 * 1000, QStringLiteral("project-9"));
        if (evicted != 1000) {
            state.SkipWithError("unexpected eviction count");
            return;
        }
    }
}

}  // namespace

BENCHMARK(BM_EspeakRender)
    ->Arg(lineLengths[0])
    ->Arg(lineLengths[1])
    ->Arg(lineLengths[2])
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrimCache)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nrender time per line against a tenth of its time-out:\n");
    for (const int length : lineLengths) {
        const double ms = reporter.times["BM_EspeakRender/" + std::to_string(length)];
        const double bound = (10.0 + length / 10.0) * 1000.0 / 10.0;
        std::printf("  %4d characters  %8.1f ms   bound %7.1f ms   ratio %.3f\n", length, ms, bound,
                    bound > 0 ? ms / bound : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
