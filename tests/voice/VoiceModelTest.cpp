/*
 * Checks the small values and rules that voice code shares: raw enum names, the JSON form of a
 * voice, word timings, audio length and the default behaviour of provider interfaces. The cases
 * build their own data and share no state, so their order does not matter. JSON cases go through
 * the real writer and decoder and compare exact bytes.
 */
#include "AudioDuration.h"
#include "VoiceDescriptor.h"
#include "VoiceProvider.h"
#include "WordTiming.h"
#include "platform/SpeechEngine.h"
#include "support/TestRegistry.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace vivevod;

namespace {

// Callers compare the result byte for byte, so it has to come from the canonical style with its
// fixed key order.
QByteArray encode(const VoiceDescriptor& d) {
    json::Writer w(json::Writer::Style::Canonical);
    d.toJson(w);
    return *w.finish();
}

// Reduces each decoding error to an empty optional, so a case learns that the input was refused
// but not why.
std::optional<VoiceDescriptor> decode(const QByteArray& bytes) {
    auto out =
        json::decodeBytes<VoiceDescriptor>(bytes, [](json::Ref root, json::DecodeContext& ctx) {
            return VoiceDescriptor::fromJson(root, ctx);
        });
    return out ? std::optional<VoiceDescriptor>(*out) : std::nullopt;
}

// A batch and estimate provider that implements only the plain requirements.
class PlainBatchProvider : public BatchSynthesizing, public CreditEstimating {
  public:
    std::int64_t maxBatchLines() const override { return 2; }
    std::int64_t maxBatchCharacters() const override { return 10; }
    // This override and estimateCredits below each hide a longer base overload; the using
    // declarations make those callable, which refinementDefaults needs.
    QCoro::Task<std::expected<std::vector<LineResult>, VoiceError>> synthesizeBatch(
        std::vector<SynthesisRequest> requests) override {
        // The call as a whole succeeds with one result per request, and the errors sit in the
        // single results.
        co_return std::vector<LineResult>(requests.size(),
                                          std::unexpected(VoiceError::transport("x")));
    }
    using BatchSynthesizing::synthesizeBatch;
    QCoro::Task<std::expected<std::int64_t, VoiceFailure>> estimateCredits(
        std::int64_t characters) override {
        co_return characters * 3;
    }
    using CreditEstimating::estimateCredits;
};

}  // namespace

class VoiceModelTest : public QObject {
    Q_OBJECT

  private slots:
    void rawValues() {
        QCOMPARE(voice_provider_id::fromRawValue(u"elevenlabs"), VoiceProviderID::elevenlabs);
        // Matching is exact, including case: "system" and "cloud" exist, but these spellings are
        // refused.
        QVERIFY(!voice_provider_id::fromRawValue(u"System"));
        QVERIFY(!voice_provider_id::fromRawValue(u"CLOUD"));
        QCOMPARE(delivery::allCases.size(), std::size_t(3));
        QCOMPARE(delivery::allCases[0], Delivery::expressive);
        QCOMPARE(delivery::allCases[2], Delivery::steady);
        QCOMPARE(delivery::defaultValue, Delivery::natural);
        json::Writer w;
        json::ValueCodec<Delivery>::write(w, Delivery::steady);
        QCOMPARE(*w.finish(), QByteArray("\"steady\""));
    }

    void descriptorIdentityAndAssignment() {
        VoiceDescriptor d;
        d.provider = VoiceProviderID::system;
        d.voiceId = "xyz";
        QCOMPARE(d.id(), QString("system:xyz"));
        const VoiceAssignment a = d.assignment(Delivery::expressive, std::nullopt);
        QCOMPARE(a, (VoiceAssignment{"system", "xyz", QString("expressive"), std::nullopt}));
    }

    void descriptorJson() {
        VoiceDescriptor d{VoiceProviderID::cloud, "v1", "Ada", "en-GB", {}, {}, 2, {}, {}, {}};
        // Fields that are not set are left out rather than written as null, and the keys come in
        // alphabetical order.
        QCOMPARE(encode(d),
                 QByteArray("{\"language\":\"en-GB\",\"name\":\"Ada\",\"provider\":\"cloud\","
                            "\"quality\":2,\"voiceId\":\"v1\"}"));
        QCOMPARE(decode(encode(d)), d);
        QVERIFY(
            !decode("{\"language\":\"en\",\"name\":\"A\",\"provider\":\"cloud\","
                    "\"voiceId\":\"v\"}"));  // no quality
        // Quality is present here, so the capital letter in the provider name is what makes the
        // decoder refuse the whole voice.
        QVERIFY(
            !decode("{\"language\":\"en\",\"name\":\"A\",\"provider\":\"Cloud\","
                    "\"quality\":1,\"voiceId\":\"v\"}"));
    }

    // The words cover 0 to 0.5 and 0.5 to 0.75. A start belongs to its word and an end does not,
    // so 0.5 gives word 1 and 0.75 gives none. A time before the first word still gives word 0.
    void wordIndex_data() {
        QTest::addColumn<double>("time");
        QTest::addColumn<int>("expected");  // -1: nothing
        QTest::newRow("inside first") << 0.2 << 0;
        QTest::newRow("at the boundary") << 0.5 << 1;
        QTest::newRow("at the end") << 0.75 << -1;
        QTest::newRow("before the first") << -1.0 << 0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << -1;
    }
    void wordIndex() {
        QFETCH(double, time);
        QFETCH(int, expected);
        const std::vector<WordTiming> words = {{0, 3, 0.0, 0.5}, {4, 5, 0.5, 0.25}};
        const auto index = word_timings::index(words, time);
        QCOMPARE(index ? int(*index) : -1, expected);
        QVERIFY(!word_timings::index({}, time));
    }

    void timingsAreClampedToTheLine() {
        const double inf = std::numeric_limits<double>::infinity();
        // For a line of 10, the length 40 at position 3 is cut to 7, and position -5 moves to 0
        // with its length of 2 unchanged. The rows with an infinite time or a negative duration
        // are dropped, and the rest keep their order.
        const auto kept = word_timings::clamped({{0, 4, 0.0, 0.3},
                                                 {3, 40, 0.3, 0.2},
                                                 {-5, 2, 0.5, 0.1},
                                                 {1, 1, inf, 0.1},
                                                 {1, 1, 0.2, -0.1}},
                                                10);
        QCOMPARE(kept,
                 (std::vector<WordTiming>{{0, 4, 0.0, 0.3}, {3, 7, 0.3, 0.2}, {0, 2, 0.5, 0.1}}));
    }

    void audioDuration() {
        QTemporaryDir dir;
        QCOMPARE(audio_duration::seconds(dir.filePath("missing.wav")), 0.0);
        QFile text(dir.filePath("notes.wav"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("These are notes, not sound.\n");
        // Closing writes out the buffered bytes before the file is read again by name.
        text.close();
        QCOMPARE(audio_duration::seconds(text.fileName()), 0.0);
        QFile wav(dir.filePath("two.wav"));
        QVERIFY(wav.open(QIODevice::WriteOnly));
        // 176400 bytes at 44100 samples a second and 2 bytes a sample make 2 seconds of one
        // channel.
        wav.write(wavFile(QByteArray(44100 * 2 * 2, '\0'), 44100));
        wav.close();
        QCOMPARE(audio_duration::seconds(wav.fileName()), 2.0);
    }

    void refinementDefaults() {
        PlainBatchProvider provider;
        bool told = false;
        const auto results = QCoro::waitFor(provider.synthesizeBatch(
            {SynthesisRequest{}}, [&told](bool) { told = true; }, nullptr));
        QVERIFY(results);
        QCOMPARE(results->size(), std::size_t(1));
        // The default longer form passes the requests on and never calls the waiting callback.
        QVERIFY(!told);
        // The extra arguments make no difference: 40 characters at 3 each give 120 here and in the
        // call below.
        QCOMPARE(*QCoro::waitFor(provider.estimateCredits(40, 7, {"a", "b"})), 120);
        QCOMPARE(*QCoro::waitFor(provider.estimateCredits(40, 0, {})), 120);
    }

    void requestsDifferingInPaceDiffer() {
        SynthesisRequest a;
        SynthesisRequest b = a;
        // Pace is the only field changed, so equality has to take it into account.
        b.pace = 1.25;
        QVERIFY(a != b);
    }
};

VIVEVOD_REGISTER_TEST(VoiceModelTest);
#include "VoiceModelTest.moc"
