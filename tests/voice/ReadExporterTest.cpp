/*
 * Exports playlists of short generated tones through ReadExporter::exportRead and examines what is
 * on disk afterwards. threeClips writes the WAV files and builds the Playlist; a test then damages
 * the list, the clips or the target folder as it needs and compares the result, the audio file and
 * the cue sheet beside it. The tests share one directory, so they use different destination names,
 * while the clip files are written anew by each threeClips call.
 */
#include "AudioDuration.h"
#include "ReadExporter.h"
#include "TestClips.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;
using Failure = ReadExporter::Failure;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class ReadExporterTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Clips of the given lengths with the default gaps of ALICE, BOB, then a scene heading.
    Playlist threeClips(std::vector<double> lengths) {
        PlaybackPlan plan;
        plan.projectId = "p";
        // One row per clip, so at most three lengths may be passed. The scene is i / 2, which
        // gives 0, 0 and 1: the first two clips are one speaker in one scene (gap 0.35) and the
        // heading opens the next scene (gap 1.0).
        const std::vector<std::pair<LineSegmenter::Kind, QString>> who = {
            {LineSegmenter::Kind::line, "ALICE"},
            {LineSegmenter::Kind::line, "ALICE"},
            {LineSegmenter::Kind::heading, "NARRATOR"}};
        for (std::size_t i = 0; i < lengths.size(); ++i) {
            const QString path = m_dir.filePath(QStringLiteral("clip%1.wav").arg(i));
            if (!test::writeToneWav(path, lengths[i])) {
                return {};
            }
            const LineSegmenter::Segment segment(qsizetype(i / 2), qsizetype(i), who[i].first,
                                                 who[i].second, {},
                                                 QStringLiteral("Line %1.").arg(i), {});
            SynthesisRequest request;
            request.text = segment.text();
            PlanItem item{segment, request,    VoiceCacheKey(request, "m", false, false),
                          path,    lengths[i], {},
                          {}};
            plan.items.push_back(item);
        }
        return Playlist::build(plan);
    }

  private slots:
    void refusals_data() {
        QTest::addColumn<int>("missing");
        QTest::addColumn<int>("entries");
        QTest::addColumn<QString>("text");
        // Missing lines are looked at before an empty list: three playable entries don't help
        // while two lines lack a clip, and with no entries the message still speaks of the missing
        // line.
        QTest::newRow("two missing")
            << 2 << 3 << "2 lines haven't been generated yet. Play the read through, then save it.";
        QTest::newRow("one missing, nothing else")
            << 1 << 0 << "1 line hasn't been generated yet. Play the read through, then save it.";
        QTest::newRow("empty") << 0 << 0 << "There is nothing to save yet.";
    }
    void refusals() {
        QFETCH(int, missing);
        QFETCH(int, entries);
        QFETCH(QString, text);
        Playlist list = threeClips({1.0, 1.0, 1.0});
        // Copied before the erase below, which can remove the entry it comes from.
        const LineSegmenter::Segment segment = list.entries[0].segment;
        SynthesisRequest request;
        const PlanItem unmade{segment, request, VoiceCacheKey(request, "m", false, false), {}, {},
                              {},      {}};
        list.entries.erase(list.entries.begin() + entries, list.entries.end());
        list.missing.assign(std::size_t(missing), unmade);
        const QString destination = m_dir.filePath("refused.m4a");
        const auto result = ReadExporter::exportRead(list, destination, true);
        QVERIFY(!result);
        QCOMPARE(result.error().description(), text);
        QVERIFY(!QFileInfo::exists(destination));
        QVERIFY(!QFileInfo::exists(m_dir.filePath("refused.srt")));
    }

    // Gaps and clips laid end to end: 2.0 + 0.35 + 1.5 + 1.0 + 3.0 seconds.
    void writesAudioAndCueSheet() {
        const Playlist list = threeClips({2.0, 1.5, 3.0});
        QCOMPARE(list.totalDuration, 7.85);
        const QString destination = m_dir.filePath("read.m4a");
        const QString cues = m_dir.filePath("read.srt");
        QVERIFY(test::writeToneWav(destination, 0.1));  // an older file is replaced
        // Leaves an empty cue sheet in place, so that the export has to replace this file as well
        // as the audio.
        QVERIFY(QFile(cues).open(QIODevice::WriteOnly));

        const auto result = ReadExporter::exportRead(list, destination, true);
        // error() may be read only when there is no result, hence the choice before the message is
        // built.
        QVERIFY2(result, result ? "" : qPrintable(result.error().description()));
        QCOMPARE(result->audioPath, destination);
        QCOMPARE(result->cueSheetPath, std::optional<QString>(cues));
        // The reported length may be off by three samples, the length read back from the file by
        // one AAC frame of 1024 samples, since AAC stores audio in whole frames.
        QVERIFY(std::abs(result->duration - 7.85) <= 3.0 / ReadExporter::sampleRate);
        const double frame = 1024.0 / ReadExporter::sampleRate;  // one AAC frame
        const double onDisk = audio_duration::seconds(destination);
        QVERIFY2(std::abs(onDisk - 7.85) <= frame, qPrintable(QString::number(onDisk)));
        QCOMPARE(QString::fromUtf8(readAll(cues)), list.srt());
        // An MP4 file begins with a four-byte box size followed by ftyp, so this shows that the
        // older WAV content is gone.
        QVERIFY(readAll(destination).mid(4, 8).startsWith("ftyp"));

        // Without the cue sheet the one beside the audio is left alone.
        QVERIFY(QFile::remove(cues));
        const auto again = ReadExporter::exportRead(threeClips({1.0}), destination, false);
        QVERIFY(again);
        QCOMPARE(again->cueSheetPath, std::nullopt);
        QVERIFY(!QFileInfo::exists(cues));
        QVERIFY(std::abs(audio_duration::seconds(destination) - 1.0) <= frame);
    }

    // A clip that cannot be read fails the export and leaves the old file as it was.
    void unreadableClipKeepsTheOldFile() {
        const QString destination = m_dir.filePath("keep.m4a");
        QVERIFY(ReadExporter::exportRead(threeClips({0.5, 0.5}), destination, false));
        const QByteArray before = readAll(destination);

        Playlist list = threeClips({0.5, 0.5, 0.5});
        // The first clip stays readable, so the export fails on the second one, and what it had
        // done by then must not reach the destination.
        QVERIFY(QFile::remove(list.entries[1].url));
        auto result = ReadExporter::exportRead(list, destination, true);
        QVERIFY(!result);
        QCOMPARE(result.error().description(), QStringLiteral("Couldn't read clip1.wav."));
        QCOMPARE(readAll(destination), before);
        QVERIFY(!QFileInfo::exists(m_dir.filePath("keep.srt")));

        // A file that is not audio reads the same way.
        QVERIFY(QFile(list.entries[1].url).open(QIODevice::WriteOnly));
        result = ReadExporter::exportRead(list, destination, false);
        QVERIFY(!result);
        QCOMPARE(result.error().kind, Failure::Kind::unreadable);
        QCOMPARE(readAll(destination), before);
        // Hidden files are listed too, because a name starting with a dot would otherwise escape
        // the check for leftovers.
        QVERIFY(QDir(m_dir.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty());
    }

    void cueSheetThatCannotBeWritten() {
        const QString destination = m_dir.filePath("blocked.m4a");
        QVERIFY(QDir(m_dir.path()).mkdir("blocked.srt"));  // a folder where the file would go
        const auto result = ReadExporter::exportRead(threeClips({0.5}), destination, true);
        QVERIFY(!result);
        QCOMPARE(result.error().kind, Failure::Kind::cueSheet);
        QVERIFY(!result.error().description().isEmpty());
        // The audio is in place although the call reports a failure, so a caller can't take a cue
        // sheet error to mean that nothing was saved. The limit of 0.4 leaves room for a slight
        // difference from the 0.5 s clip.
        QVERIFY(audio_duration::seconds(destination) > 0.4);  // the audio stays saved
    }
};

VIVEVOD_REGISTER_TEST(ReadExporterTest);
#include "ReadExporterTest.moc"
