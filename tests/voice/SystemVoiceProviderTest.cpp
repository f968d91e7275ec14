/*
 * Tests the espeak-ng voice provider in two layers. Some slots call its static helpers on
 * hand-made values, so the rules for voice lists, rate, pitch, timeout and word timings are
 * checked without rendering anything. The slots that render take a voice id from voices(), put it
 * in a SynthesisRequest and wait for the clip that synthesize() gives back; one of them carries
 * the request on through the generator and cache to a second project's lookup. The slots share no
 * fields, but TMPDIR belongs to the whole process, so the slot that changes it must put it back.
 */
#include "AudioDuration.h"
#include "SystemVoiceProvider.h"
#include "VoiceGenerator.h"
#include "support/CiSkip.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;

namespace {

using Installed = SystemVoiceProvider::InstalledVoice;

// Keeps the order of the list, so comparing ids checks sorting as well as filtering.
std::vector<QString> ids(const std::vector<VoiceDescriptor>& list) {
    std::vector<QString> out;
    for (const auto& d : list) {
        out.push_back(d.voiceId);
    }
    return out;
}

}  // namespace

class SystemVoiceProviderTest : public QObject {
    Q_OBJECT

  private slots:
    void voiceListRules() {
        const std::vector<Installed> installed = {{"us1", "Us", "en-US", 0, 1},
                                                  {"gb1", "Gb", "en-GB", 1, 1},
                                                  {"au1", "Au", "EN-au", 2, 1},
                                                  {"fr1", "Fr", "fr-FR", 0, 1}};
        // The filter matches the start of the language tag and ignores case: "EN-au" passes for
        // "en", "fr-FR" does not. Voices of equal grade then come out by name: Au, Gb, Us.
        const std::vector<QString> en = {"en"};
        QCOMPARE(ids(SystemVoiceProvider::descriptors(installed, en)),
                 (std::vector<QString>{"au1", "gb1", "us1"}));
        // No list means no filter, so all four voices stay; an empty list allows no language, so
        // none do.
        QCOMPARE(SystemVoiceProvider::descriptors(installed, std::nullopt).size(), std::size_t(4));
        QVERIFY(SystemVoiceProvider::descriptors(installed, std::vector<QString>{}).empty());

        // The last number is the grade, and the highest comes first, then the name decides. z has
        // 3; x and b have 2, with Alex before Enhanced US; Albert, Default GB and Fred follow with
        // 1. Voice a is dropped, because it has grade 1 in en-US, where b has 2. Fred and Albert
        // share a language at the same grade, and both stay.
        const auto graded = SystemVoiceProvider::descriptors({{"a", "Default US", "en-US", 0, 1},
                                                              {"b", "Enhanced US", "en-US", 2, 2},
                                                              {"c", "Default GB", "en-GB", 0, 1},
                                                              {"z", "Zoe", "de-DE", 0, 3},
                                                              {"x", "Alex", "it-IT", 0, 2},
                                                              {"f", "Fred", "nl", 0, 1},
                                                              {"g", "Albert", "nl", 0, 1}},
                                                             std::nullopt);
        QCOMPARE(ids(graded), (std::vector<QString>{"z", "x", "b", "g", "c", "f"}));
        // Index 2 is voice b, installed with the numbers 2 and 2: the first becomes the gender
        // "female", the second comes out as quality 1.
        QCOMPARE(graded[2].quality, 1);
        QCOMPARE(graded[2].gender, QString("female"));
        QVERIFY(!graded[0].gender && !graded[0].age && !graded[0].vendor);
    }

    void rateAndPitch() {
        // 175 is the normal rate. Scaling it by 100 or by 0.01 would give 17500 or 1.75, so the
        // result is held between 80 and 450.
        QCOMPARE(SystemVoiceProvider::rate(1.0), 175);
        QCOMPARE(SystemVoiceProvider::rate(100.0), 450);
        QCOMPARE(SystemVoiceProvider::rate(0.01), 80);
        QCOMPARE(SystemVoiceProvider::pitch(Delivery::expressive), 53);
        QCOMPARE(SystemVoiceProvider::pitch(Delivery::natural), 50);
        QCOMPARE(SystemVoiceProvider::pitch(Delivery::steady), 48);
        // The time allowed grows with the text: 10 for an empty string, and 45 characters add 4.5,
        // which is 0.1 each.
        QCOMPARE(SystemVoiceProvider::timeout(QString(45, u'a')), 14.5);
        QCOMPARE(SystemVoiceProvider::timeout(QString()), 10.0);
    }

    void wordTimingsFromMarkers() {
        // A marker is a word's location, its length and a byte offset into the audio. At 2 bytes a
        // sample and 22050 Hz, offset 22050 is 0.5 s and 66150 is 1.5 s; the 44100 samples last 2
        // s. The markers come in out of order and are sorted. A word lasts until the next one
        // starts, and the last until the clip ends: 2.0 - 1.5 = 0.5.
        const auto timings = SystemVoiceProvider::timings({{5, 3, 22050}, {0, 4, 0}, {9, 2, 66150}},
                                                          44100, 2, 22050);
        QCOMPARE(timings,
                 (std::vector<WordTiming>{{0, 4, 0.0, 0.5}, {5, 3, 0.5, 1.0}, {9, 2, 1.5, 0.5}}));
        // 100 samples at 100 Hz last 1 s, so an offset far past the end is pulled back to 1.0,
        // which leaves the word no time.
        const auto beyond = SystemVoiceProvider::timings({{0, 1, 0}, {2, 1, 900000}}, 100, 2, 100);
        QCOMPARE(beyond.back().start, 1.0);
        QCOMPARE(beyond.back().duration, 0.0);
        // A sample rate of 0 cannot turn offsets into seconds, so no timings come back.
        QVERIFY(SystemVoiceProvider::timings({{0, 1, 0}}, 100, 2, 0).empty());
    }

    void unknownVoiceFailsBeforeAnyFile() {
        SystemVoiceProvider provider({{"en"}}, 1.0);
        // Listed beforehand so that files already in the temporary folder do not count against the
        // provider.
        const QStringList before = QDir::temp().entryList({"vivevod-voice-*"}, QDir::Files);
        SynthesisRequest request;
        request.voiceId = QStringLiteral("no/such-voice");
        request.text = QStringLiteral("Hello");
        const auto result = QCoro::waitFor(provider.synthesize(request));
        QVERIFY(!result);
        QCOMPARE(result.error(), VoiceError::unknownVoice("no/such-voice"));
        QCOMPARE(QDir::temp().entryList({"vivevod-voice-*"}, QDir::Files), before);
    }

    // espeak-ng renders a line with its words in order inside the clip; generation stores it,
    // and another project's read finds it without rendering again.
    void rendersCachesAndReuses() {
        // A temporary folder of this test's own: other tests synthesise beside it, and the check
        // below that no rendering file is left behind must see only this test's.
        QTemporaryDir privateTemp;
        QVERIFY(privateTemp.isValid());
        const QByteArray sharedTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(privateTemp.path()));
        // A failed QVERIFY returns from the function at once, so a guard restores TMPDIR on every
        // way out. Being declared after privateTemp, it runs before that folder is removed.
        const auto restoreTemp = qScopeGuard([&] {
            // qgetenv gives an empty array for an unset variable, so empty is restored as unset.
            if (sharedTemp.isEmpty()) {
                qunsetenv("TMPDIR");
            } else {
                qputenv("TMPDIR", sharedTemp);
            }
        });
        SystemVoiceProvider provider({{"en"}}, 1.0);
        const auto voices = QCoro::waitFor(provider.voices());
        QVERIFY(voices);
        if (voices->empty()) {
            VIVEVOD_SKIP_UNLESS_CI("no English espeak-ng voice is installed");
        }
        for (const auto& v : *voices) {
            QVERIFY(v.language.toLower().startsWith("en"));
            QCOMPARE(v.provider, VoiceProviderID::system);
        }
        SynthesisRequest request;
        request.voiceId = voices->front().voiceId;
        // The accented letters take two bytes in UTF-8 but one unit in a QString: 37 units, 39
        // bytes. Word ranges must count units. Counted in bytes, "o'clock" would end at 38, past
        // the text, and fail the range check below.
        request.text = QString::fromUtf8("The tide comes in at d\xC3\xA9j\xC3\xA0 vu o'clock.");
        const auto audio = QCoro::waitFor(provider.synthesize(request));
        QVERIFY2(audio, audio ? "" : qPrintable(audio.error().debugDescription()));
        QCOMPARE(audio->fileExtension, QString("wav"));
        QVERIFY(audio->data.startsWith("RIFF"));
        QVERIFY(*audio->duration > 0.5);
        QVERIFY(audio->wordTimings && audio->wordTimings->size() >= 6);
        // Starts below zero so that a first word at 0.0 passes. Two words may share a start, but
        // none may go back.
        double last = -1;
        for (const WordTiming& word : *audio->wordTimings) {
            QVERIFY(word.start >= last);
            QVERIFY(word.start + word.duration <= *audio->duration + 1e-3);
            QVERIFY(word.location + word.length <= request.text.size());
            last = word.start;
        }
        QCOMPARE(request.text.mid(audio->wordTimings->front().location,
                                  audio->wordTimings->front().length),
                 QString("The"));
        QVERIFY(QDir::temp().entryList({"vivevod-voice-*"}, QDir::Files).isEmpty());

        QTemporaryDir dir;
        const auto cache =
            VoiceCache::forRoot(dir.path(), [] { return QDateTime::currentDateTimeUtc(); });
        auto shared = std::make_shared<SystemVoiceProvider>(provider);
        // The same key goes into the plan item and the later lookup, so a hit shows that the
        // generator stored the clip under it.
        const VoiceCacheKey key(request, *shared);
        PlaybackPlan plan{"ProjectA",
                          {PlanItem{LineSegmenter::Segment(0, 0, LineSegmenter::Kind::line, "A", {},
                                                           request.text, {}),
                                    request,
                                    key,
                                    {},
                                    {},
                                    {},
                                    {}}},
                          {}};
        // The temporary generator lives until the end of this statement, and so outlasts the
        // coroutine being waited for.
        const auto result = QCoro::waitFor(VoiceGenerator(shared, cache).generate(plan, {}));
        QVERIFY(result.isComplete());
        const PlanItem& stored = result.generated.front();
        QCOMPARE(stored.cachedDuration, audio_duration::seconds(*stored.cachedURL));
        // The key is made from the request and provider without a project, so ProjectB finds the
        // clip, and the hit still names ProjectA as its source.
        const auto hit = cache->lookup(key, "ProjectB");
        QVERIFY(hit);
        QCOMPARE(hit->projectId, QString("ProjectA"));
        QCOMPARE(hit->entry.model, QString("espeak-ng-1"));
        QCOMPARE(hit->words, stored.cachedWordTimings);
    }

    void linesRenderOneAfterAnother() {
        SystemVoiceProvider provider({{"en"}}, 1.0);
        const auto voices = QCoro::waitFor(provider.voices());
        if (!voices || voices->empty()) {
            VIVEVOD_SKIP_UNLESS_CI("no English espeak-ng voice is installed");
        }
        SynthesisRequest a;
        a.voiceId = voices->front().voiceId;
        a.text = QStringLiteral("First line.");
        SynthesisRequest b = a;
        b.text = QStringLiteral("Second line, a little longer than the first.");
        // A QCoro task starts running when it is called, so both requests are under way before the
        // first wait.
        auto first = provider.synthesize(a);
        auto second = provider.synthesize(b);
        const auto one = QCoro::waitFor(std::move(first));
        const auto two = QCoro::waitFor(std::move(second));
        QVERIFY(one && two);
        // The longer text must give the longer clip, which would fail if the two results were
        // swapped.
        QVERIFY(*two->duration > *one->duration);
    }
};

// The moc include after this is needed because the Q_OBJECT class is defined in a .cpp file.
VIVEVOD_REGISTER_TEST(SystemVoiceProviderTest);
#include "SystemVoiceProviderTest.moc"
