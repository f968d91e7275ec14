// A table read, as a signed-in writer whose account has the voice feature makes one: the Play
// menu is there, the scene is read aloud with the computer's own voices into a null audio sink,
// and the read saved as audio is AAC in MP4 whose length is the cue sheet's last cue.

#include "E2EHarness.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace vivevod::e2e;

namespace {

// The end of the last cue of an .srt cue sheet, in seconds; none when it has no cue.
std::optional<double> lastCueEnd(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    static const QRegularExpression timing(QStringLiteral(R"(--> (\d+):(\d+):(\d+),(\d+))"));
    std::optional<double> end;
    for (auto it = timing.globalMatch(QString::fromUtf8(file.readAll())); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        end = m.captured(1).toInt() * 3600.0 + m.captured(2).toInt() * 60.0 +
              m.captured(3).toInt() + m.captured(4).toInt() / 1000.0;
    }
    return end;
}

}  // namespace

class TableReadAudioTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_state;

  private slots:
    void aSceneReadAloudIsSavedAsAudio() {
        const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
        VIVEVOD_E2E_REQUIRE(!ffprobe.isEmpty(),
                            QStringLiteral("ffprobe is not installed (scripts/setup installs "
                                           "ffmpeg)"));
        VirtualDisplay display;
        QString why;
        VIVEVOD_E2E_REQUIRE(display.start(&why), why);
        ServiceProcess backend(ServiceProcess::Kind::backend, m_state.filePath("backend"));
        QVERIFY(backend.start());
        Computer computer(QStringLiteral("a"));
        VIVEVOD_E2E_REQUIRE(computer.start(display, backend, nullptr, &why), why);
        VIVEVOD_E2E_REQUIRE(computer.startAudio(&why), why);
        computer.setAccount(
            {QStringLiteral("uid-voice"), QStringLiteral("mara@example.com"), true});
        computer.skipOnboarding();
        const QString script =
            QDir(computer.documents()).filePath(QStringLiteral("Lighthouse.fol"));
        QVERIFY(QFile::copy(fixture(QStringLiteral("Lighthouse.fol")), script));
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(computer.launch({script}));
        VIVEVOD_E2E_VERIFY(computer,
                           signInFromStatusBar(computer, QStringLiteral("mara@example.com")));

        // The Play menu, once the account says it has voices.
        const std::optional<Accessible> play = computer.waitFor(QStringLiteral("Play"), {}, 30000);
        VIVEVOD_E2E_VERIFY(computer, play.has_value());
        VIVEVOD_E2E_VERIFY(computer, focusEditor(computer));
        QVERIFY(computer.click(*play));
        std::optional<Accessible> readScene;
        QVERIFY2(waitUntil(
                     [&] {
                         for (const Accessible& node : computer.accessibles()) {
                             if (node.name.startsWith(QStringLiteral("Read ")) &&
                                 node.name.endsWith(QStringLiteral(" Aloud")) &&
                                 !node.name.contains(QStringLiteral("Whole")) &&
                                 !node.name.contains(QStringLiteral("Selection"))) {
                                 readScene = node;
                                 return true;
                             }
                         }
                         return false;
                     },
                     10000),
                 qPrintable(describe(computer.accessibles())));
        QVERIFY(computer.click(*readScene));

        // Saved as audio, with its cue sheet.
        // The panel opens in the folder the application started in: the home folder.
        const QString audio = QDir(computer.home()).filePath(QStringLiteral("Read.m4a"));
        QVERIFY(waitUntil(
            [&] {
                if (!computer.click(*play)) {
                    return false;
                }
                const std::optional<Accessible> save =
                    computer.waitFor(QStringLiteral("Save Read as Audio…"), {}, 3000);
                if (!save) {
                    computer.key(QStringLiteral("Escape"));
                    return false;
                }
                return computer.click(*save);
            },
            60000));
        const std::optional<Accessible> panel =
            computer.waitFor(QStringLiteral("Save Read as Audio"), QStringLiteral("dialog"), 20000);
        VIVEVOD_E2E_VERIFY(computer, panel.has_value());
        // The cue sheet is saved beside the audio unless the writer unticks it.
        VIVEVOD_E2E_VERIFY(
            computer,
            computer.find(QStringLiteral("Save the cue sheet (.srt) beside it")).has_value());
        // The file name field: the panel's lowest text field.
        std::optional<Accessible> name;
        for (const Accessible& node : computer.accessibles()) {
            if (node.role == QLatin1String("text") && panel->extents.contains(node.extents) &&
                (!name || node.extents.y() > name->extents.y())) {
                name = node;
            }
        }
        VIVEVOD_E2E_VERIFY(computer, name.has_value());
        QVERIFY(computer.click(*name));
        QVERIFY(computer.key(QStringLiteral("ctrl+a")));
        QVERIFY(computer.type(QStringLiteral("Read.m4a")));
        QVERIFY(computer.key(QStringLiteral("Return")));
        const QString srt = QDir(computer.home()).filePath(QStringLiteral("Read.srt"));
        VIVEVOD_E2E_VERIFY(
            computer, waitUntil([&] { return QFile::exists(audio) && QFile::exists(srt); }, 60000));

        QProcess probe;
        probe.start(ffprobe,
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                     QStringLiteral("format=format_name,duration:stream=codec_name"),
                     QStringLiteral("-of"), QStringLiteral("json"), audio});
        QVERIFY(probe.waitForFinished(30000));
        const QJsonObject probed = QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
        const QJsonObject format = probed.value(QStringLiteral("format")).toObject();
        QVERIFY2(
            format.value(QStringLiteral("format_name")).toString().contains(QStringLiteral("mp4")),
            qPrintable(format.value(QStringLiteral("format_name")).toString()));
        const QJsonArray streams = probed.value(QStringLiteral("streams")).toArray();
        QCOMPARE(streams.size(), 1);
        QCOMPARE(streams.at(0).toObject().value(QStringLiteral("codec_name")).toString(),
                 QStringLiteral("aac"));
        const double duration = format.value(QStringLiteral("duration")).toString().toDouble();
        const std::optional<double> last = lastCueEnd(srt);
        QVERIFY(last);
        // AAC frames of 1024 samples and the encoder's priming: the length agrees within 0.1 s.
        QVERIFY2(
            std::abs(duration - *last) < 0.1,
            qPrintable(
                QStringLiteral("%1 s of audio, last cue ends at %2 s").arg(duration).arg(*last)));
    }
};

VIVEVOD_REGISTER_TEST(TableReadAudioTest);
#include "TableReadAudioTest.moc"
