/*
 * Checks that a line spoken in another speaker's manner is found, stored, hidden on request and
 * reported. The compute tests hand generated conversations of ANA and BO, with lookups for vectors
 * and centroids, straight to VoiceDriftCompute. The store tests schedule such conversations on a
 * VoiceDriftStore, wait for its computed signal or for lastComputeAt, and then read its flags and
 * the recorded telemetry. Both kinds pick out the planted line through offVoiceFlag, which also
 * demands that it outranks the other flags. The wait matters: scheduling returns before the
 * results are there.
 */
#include "EmbeddingsTestSupport.h"
#include "TelemetryCapture.h"
#include "assistant/EmbeddingStores.h"
#include "embeddings/DialogueEmbeddingsStore.h"
#include "embeddings/VoiceDriftCompute.h"
#include "embeddings/VoiceDriftStore.h"
#include "platform/UserDefaults.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace vivevod;
using namespace vivevod::embedtest;
using namespace std::chrono_literals;

namespace {

// Lines alternating between the speakers in script order, ANA's line `offAt` (when given) in
// BO's voice.
std::vector<DialogueLine> conversation(int anaLines, int boLines, int offAt = -1) {
    // Each line takes the next even element index, so with equal counts ANA's line i sits at
    // position 2i with index 4i + 2, and BO's at 2i + 1 with index 4i + 4. An offAt of 12 is
    // therefore lines[24], element 50, scene 1 + 12 / 10 = 2; tests below rely on that position.
    // Once the shorter side runs out, the other speaks alone.
    std::vector<DialogueLine> lines;
    qsizetype index = 0;
    for (int i = 0; i < std::max(anaLines, boLines); ++i) {
        if (i < anaLines) {
            lines.push_back(line(QStringLiteral("ANA"), i == offAt ? kOffVoice : formal(i),
                                 index += 2, 1 + i / 10));
        }
        if (i < boLines) {
            lines.push_back(line(QStringLiteral("BO"), casual(i), index += 2, 1 + i / 10));
        }
    }
    return lines;
}

// The flag of the off-voice line, when every other flag is weaker (the lines around it, whose
// surroundings include it, and the odd line whose phrasing stands out among its own).
const VoiceDriftFlag* offVoiceFlag(const std::vector<VoiceDriftFlag>& flags) {
    // The result points into the vector passed in, which must stay alive and unchanged for as long
    // as the pointer is used.
    const VoiceDriftFlag* found = nullptr;
    for (const VoiceDriftFlag& flag : flags) {
        // Trimming lets a copy of the line padded with blanks match too, as the restart test
        // needs.
        if (flag.text.trimmed() == kOffVoice) {
            found = &flag;
        }
    }
    for (const VoiceDriftFlag& flag : flags) {
        // A tie counts as a loss, and another strong flag fails the check even with a lower score.
        // Null thus means either that the line was not flagged or that it did not stand out.
        if (found != nullptr && &flag != found &&
            (flag.maxScore >= found->maxScore || flag.severity == VoiceDriftSeverity::strong)) {
            return nullptr;
        }
    }
    return found;
}

// Lookups that have no answer leave the style of the lines as the only evidence.
std::optional<std::vector<double>> noVector(const DialogueLine&) {
    return std::nullopt;
}
std::optional<std::vector<double>> noCentroid(const QString&) {
    return std::nullopt;
}

// Keeps captured events in order of arrival, so that tests can count them by name and read their
// properties.
struct RecordingTelemetry : TelemetryCapture {
    std::vector<std::pair<QString, QVariantMap>> events;
    void capture(const QString& event, const QVariantMap& properties) override {
        events.emplace_back(event, properties);
    }
    // Records nothing, so the lists returned by `of` hold only what came through capture.
    bool fireOnce(const QString&, const QString&, const QVariantMap&) override { return false; }
    std::vector<QVariantMap> of(const QString& name) const {
        std::vector<QVariantMap> found;
        for (const auto& [event, properties] : events) {
            if (event == name) {
                found.push_back(properties);
            }
        }
        return found;
    }
};

// The dialogue vectors a test decides: an embedding cache over fixed maps.
struct FixedVectors : DialogueEmbeddingCache {
    // A text or speaker missing from these maps yields nullopt, the same answer as noVector and
    // noCentroid. Texts are looked up exactly, without trimming, and the project is ignored.
    std::map<QString, std::vector<double>> byText;
    std::map<QString, std::vector<double>> centroids;
    // Reports success at once and leaves the maps alone, so embedding changes no later lookup.
    QCoro::Task<std::expected<void, QString>> embed(std::vector<DialogueLine>, QString) override {
        co_return std::expected<void, QString>();
    }
    std::optional<std::vector<double>> characterCentroid(
        const QString&, const QString& speaker, const std::vector<DialogueLine>&) override {
        const auto found = centroids.find(speaker);
        return found == centroids.end() ? std::nullopt
                                        : std::optional<std::vector<double>>(found->second);
    }
    std::optional<std::vector<double>> cachedVector(const DialogueLine& l,
                                                    const QString&) override {
        const auto found = byText.find(l.text);
        return found == byText.end() ? std::nullopt
                                     : std::optional<std::vector<double>>(found->second);
    }
};

}  // namespace

class VoiceDriftTest : public QObject {
    Q_OBJECT

  private slots:
    // A line spoken in the other speaker's manner is flagged, strongly, and names that speaker;
    // nothing else is.
    void anOffVoiceLineIsFlaggedByStyleAlone() {
        const auto lines = conversation(30, 30, 12);
        const auto flags = VoiceDriftCompute::compute(lines, noVector, noCentroid);
        QVERIFY(offVoiceFlag(flags) != nullptr);
        const VoiceDriftFlag& flag = *offVoiceFlag(flags);
        QCOMPARE(flag.character, QStringLiteral("ANA"));
        QCOMPARE(flag.text, kOffVoice);
        QCOMPARE(flag.elementIndex, lines[24].elementIndex);
        QCOMPARE(flag.nearestOtherCharacter, std::optional<QString>(QStringLiteral("BO")));
        QCOMPARE(flag.severity, VoiceDriftSeverity::strong);
        // The fuzzy comparison of doubles is relative, so against 0.0 it passes only for an exact
        // zero: without vectors the embedding scores must be untouched, not merely small.
        QCOMPARE(flag.zEmb, 0.0);
        QCOMPARE(flag.zAdjEmb, 0.0);
        // With both embedding scores at zero, a strong severity has to come from one of the two
        // style scores, and strong starts at 2.5.
        QVERIFY(flag.zStyl >= 2.5 || flag.zAdjStyl >= 2.5);
        QCOMPARE(flag.sumScore, flag.zStyl + flag.zEmb + flag.zAdjStyl + flag.zAdjEmb);
        QCOMPARE(flag.contentHash, DialogueEmbeddingsStore::contentHash(kOffVoice));
    }

    // Fewer than two speakers with 30 lines: nothing to compare.
    void twoWellRepresentedSpeakersAreNeeded() {
        // BO is one line short of the 30 needed, so even the planted line goes unflagged. The
        // other tests use exactly 30 each, which pins the limit from both sides.
        QVERIFY(VoiceDriftCompute::compute(conversation(30, 29, 12), noVector, noCentroid).empty());
        QVERIFY(VoiceDriftCompute::compute({}, noVector, noCentroid).empty());
    }

    // Meaning counts too: the off-voice line's vector sits on the other speaker's centroid.
    void embeddingsJoinTheStyle() {
        const auto lines = conversation(30, 30, 12);
        std::map<QString, std::vector<double>> vectors;
        for (const DialogueLine& l : lines) {
            // ANA's vectors all lie near the first axis and BO's near the second, each equal to
            // the centroid returned for that speaker below.
            vectors[l.text] = l.character == QLatin1String("ANA") ? std::vector<double>{1, 0.1}
                                                                  : std::vector<double>{0.1, 1};
        }
        // Must follow the loop, which stored ANA's usual vector for this text. Of her 30 vectors
        // 29 now equal her centroid and one does not; a population z-score puts such a lone
        // outlier at the square root of 29, about 5.39, however wide the gap. That is just above
        // the 5 demanded below.
        vectors[kOffVoice] = {0.1, 1};
        const auto flags = VoiceDriftCompute::compute(
            lines,
            [&](const DialogueLine& l) -> std::optional<std::vector<double>> {
                // `at` throws for a text not in the map, so a lookup for anything but a line of
                // this script fails the test loudly.
                return vectors.at(l.text);
            },
            [](const QString& speaker) -> std::optional<std::vector<double>> {
                return speaker == QLatin1String("ANA") ? std::vector<double>{1, 0.1}
                                                       : std::vector<double>{0.1, 1};
            });
        QVERIFY(offVoiceFlag(flags) != nullptr);
        QVERIFY(offVoiceFlag(flags)->zEmb > 5);
        QVERIFY(offVoiceFlag(flags)->zAdjEmb > 2);
    }

    void helpers() {
        QCOMPARE(VoiceDriftCompute::zScores({}), std::vector<double>{});
        // Equal values have no spread; the scores must be zero rather than the result of dividing
        // by zero.
        QCOMPARE(VoiceDriftCompute::zScores({2, 2, 2}), (std::vector<double>{0, 0, 0}));
        // The mean is 2 and the population deviation 1, giving -1 and 1. Dividing by n - 1 instead
        // would give about -0.71 and 0.71.
        QCOMPARE(VoiceDriftCompute::zScores({1, 3}), (std::vector<double>{-1, 1}));
        QCOMPARE(VoiceDriftCompute::cosineSimilarity({1, 0}, {2, 0}), 1.0);
        // Vectors of different lengths, of zero length or with all components zero count as
        // unrelated (0) instead of failing or giving NaN.
        QCOMPARE(VoiceDriftCompute::cosineSimilarity({1, 0}, {1, 0, 0}), 0.0);
        QCOMPARE(VoiceDriftCompute::cosineSimilarity({0, 0}, {1, 0}), 0.0);
        QCOMPARE(VoiceDriftCompute::cosineSimilarity({}, {}), 0.0);
        // Each threshold belongs to the higher grade: 1.5 is already subtle, 2.0 moderate and 2.5
        // strong, while anything under 1.5 has no severity at all.
        QCOMPARE(VoiceDriftCompute::severity(1.4999), std::optional<VoiceDriftSeverity>());
        QCOMPARE(VoiceDriftCompute::severity(1.5), VoiceDriftSeverity::subtle);
        QCOMPARE(VoiceDriftCompute::severity(2.0), VoiceDriftSeverity::moderate);
        QCOMPARE(VoiceDriftCompute::severity(2.5), VoiceDriftSeverity::strong);
        // 140 characters is the longest text shown whole; the 141st is replaced by an ellipsis, so
        // a cut preview is itself 141 characters long.
        const QString exact(140, QLatin1Char('a'));
        QCOMPARE(VoiceDriftCompute::preview(exact), exact);
        QCOMPARE(VoiceDriftCompute::preview(exact + QLatin1Char('b')), exact + QChar(0x2026));
        StyleVector a;
        StyleVector b;
        // The raw differences would give a distance of about 0.43. The expected root of 2 fits
        // each difference counting as one full unit, so that 0.4 of one rate weighs as much as
        // 0.15 of the other.
        b.questionRate = 0.4;
        b.firstPersonRate = 0.15;
        QCOMPARE(VoiceDriftCompute::styleDistance(a, b), std::sqrt(2.0));
    }

    // The flag record's stored form: every key but the nearest speaker is required.
    void flagsReadBackTheirStoredForm() {
        const auto flags =
            VoiceDriftCompute::compute(conversation(30, 30, 12), noVector, noCentroid);
        QVERIFY(offVoiceFlag(flags) != nullptr);
        VoiceDriftFlag flag = *offVoiceFlag(flags);
        QCOMPARE(VoiceDriftFlag::fromJSON(flag.toJSON()), std::optional<VoiceDriftFlag>(flag));
        flag.nearestOtherCharacter.reset();
        JSONValue stored = flag.toJSON();
        // A missing speaker is stored by leaving the key out, not as a null value.
        QVERIFY(!stored.asObject()->contains(QStringLiteral("nearestOtherCharacter")));
        QCOMPARE(VoiceDriftFlag::fromJSON(stored), std::optional<VoiceDriftFlag>(flag));
        // Each broken record starts from a fresh copy of the valid one and differs in one key, so
        // a rejection can have only that cause.
        JSONValue::Object withoutEmb = *stored.asObject();
        withoutEmb.erase(QStringLiteral("zEmb"));
        QVERIFY(!VoiceDriftFlag::fromJSON(JSONValue(withoutEmb)));
        JSONValue::Object badSeverity = *stored.asObject();
        badSeverity[QStringLiteral("severity")] = JSONValue(QStringLiteral("mild"));
        QVERIFY(!VoiceDriftFlag::fromJSON(JSONValue(badSeverity)));
    }

    // A burst of schedules publishes once, after the last; the store's vectors take part.
    void recomputesAreDebounced() {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("d.json")));
        FixedVectors vectors;
        VoiceDriftStore store(&vectors, defaults);
        // Attached before the first schedule, so that no signal can be missed.
        QSignalSpy computed(&store, &VoiceDriftStore::computed);
        // The calls come about 100 ms apart with a delay of 300 ms each, so each new one arrives
        // before the previous one is due. Only the last conversation holds the off-voice line,
        // which shows below whose lines were computed.
        for (int i = 0; i < 3; ++i) {
            store.scheduleRecompute(conversation(30, 30, i == 2 ? 12 : -1), QStringLiteral("p"),
                                    300ms);
            QTest::qWait(100);
        }
        QVERIFY(computed.isEmpty());
        QTRY_COMPARE(computed.count(), 1);
        // Longer than the 300 ms delay, so a timer left over from an earlier call would have fired
        // by now and raised the count.
        QTest::qWait(400);
        QCOMPARE(computed.count(), 1);
        QVERIFY(offVoiceFlag(store.flags()) != nullptr);
        QCOMPARE(store.flagsProjectID(), QStringLiteral("p"));
        QVERIFY(store.lastComputeAt().has_value());
        QVERIFY(!store.isComputing());
    }

    // Dismissals hide the text everywhere and survive a restart; analytics never carry the
    // bare content hash.
    void dismissalsPersistAndAreReported() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("d.json"));
        RecordingTelemetry telemetry;
        QString hash;
        {
            // The inner block destroys the store and its defaults before the same path is opened
            // again, as a restart would.
            UserDefaults defaults(path);
            // No embedding cache is given: the store must still find the line by style alone.
            VoiceDriftStore store(nullptr, defaults);
            store.setTelemetry(&telemetry);
            store.scheduleRecompute(conversation(30, 30, 12), QStringLiteral("p"), 0ms);
            QTRY_VERIFY(store.lastComputeAt().has_value());
            const VoiceDriftFlag* off = offVoiceFlag(store.flags());
            QVERIFY(off != nullptr);
            const int count = int(store.flags().size());
            QCOMPARE(telemetry.of(QStringLiteral("voice_drift:flag_shown")).size(), std::size_t(1));
            const QVariantMap shown =
                telemetry.of(QStringLiteral("voice_drift:flag_shown")).front();
            // Nothing was shown before, so the newly shown and the total counts both equal the
            // number of flags, and one event covers them all.
            QCOMPARE(shown.value(QStringLiteral("newly_shown_count")).toInt(), count);
            QCOMPARE(shown.value(QStringLiteral("total_visible_count")).toInt(), count);

            // Copied out because the hash is needed after this store is gone.
            hash = off->contentHash;
            store.dismiss(*off);
            QCOMPARE(int(store.visibleFlags().size()), count - 1);
            for (const VoiceDriftFlag& visible : store.visibleFlags()) {
                QVERIFY(visible.contentHash != hash);
            }
            const auto acted = telemetry.of(QStringLiteral("voice_drift:flag_acted_on"));
            QCOMPARE(acted.size(), std::size_t(1));
            QCOMPARE(acted.front().value(QStringLiteral("action")).toString(),
                     QStringLiteral("dismissed"));
            const QString reported = acted.front().value(QStringLiteral("content_hash")).toString();
            QCOMPARE(reported.size(), 64);
            QVERIFY(reported != hash);
            // The dismissal has to be in the file before a second UserDefaults reads it.
            QVERIFY(defaults.synchronize());
        }
        UserDefaults reopened(path);
        VoiceDriftStore store(nullptr, reopened);
        store.setTelemetry(&telemetry);
        // Checked before anything is scheduled, so the hash can only have come from the stored
        // defaults.
        QVERIFY(store.dismissedHashes().contains(hash));
        // The same words padded with spaces, in another script, stay hidden.
        auto lines = conversation(30, 30, 12);
        // The line keeps its hash only if blanks around the text are left out of it; the other
        // project ID shows that a dismissal is not tied to one script.
        lines[24].text = QStringLiteral("  ") + kOffVoice + QStringLiteral("\n");
        store.scheduleRecompute(lines, QStringLiteral("other"), 0ms);
        QTRY_VERIFY(store.lastComputeAt().has_value());
        QVERIFY(offVoiceFlag(store.flags()) != nullptr);
        // The line is still computed and kept in flags(); dismissing it takes it out of
        // visibleFlags() alone.
        QCOMPARE(store.visibleFlags().size(), store.flags().size() - 1);
        for (const VoiceDriftFlag& visible : store.visibleFlags()) {
            QVERIFY(visible.contentHash != hash);
        }
    }

    // Shown lines that are no longer flagged after an edit count as acted on, in one event.
    void fixedLinesAreReportedAsEdited() {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("d.json")));
        RecordingTelemetry telemetry;
        VoiceDriftStore store(nullptr, defaults);
        store.setTelemetry(&telemetry);
        QSignalSpy computed(&store, &VoiceDriftStore::computed);
        store.scheduleRecompute(conversation(30, 30, 12), QStringLiteral("p"), 0ms);
        QTRY_COMPARE(computed.count(), 1);
        // A copy, since the next recompute replaces the store's flags and the old ones are
        // compared twice below.
        const std::vector<VoiceDriftFlag> before = store.flags();
        QVERIFY(offVoiceFlag(before) != nullptr);
        // Without offAt the default of -1 matches no line, so ANA keeps her own voice throughout.
        store.scheduleRecompute(conversation(30, 30), QStringLiteral("p"), 0ms);
        QTRY_COMPARE(computed.count(), 2);
        QVERIFY(offVoiceFlag(store.flags()) == nullptr);
        // Counts the earlier flags whose hash is gone. This can exceed one, because neighbours
        // flagged for what surrounded them may recover along with the repaired line.
        int fixed = 0;
        for (const VoiceDriftFlag& old : before) {
            fixed += std::none_of(
                         store.flags().begin(), store.flags().end(),
                         [&](const VoiceDriftFlag& f) { return f.contentHash == old.contentHash; })
                         ? 1
                         : 0;
        }
        QVERIFY(fixed >= 1);
        const auto acted = telemetry.of(QStringLiteral("voice_drift:flag_acted_on"));
        QCOMPARE(acted.size(), std::size_t(1));
        QCOMPARE(acted.front().value(QStringLiteral("action")).toString(),
                 QStringLiteral("edited"));
        QCOMPARE(acted.front().value(QStringLiteral("count")).toInt(), fixed);
        // Flagged again in the same run: not newly shown a second time.
        const std::size_t shownEvents =
            telemetry.of(QStringLiteral("voice_drift:flag_shown")).size();
        // The baseline was taken after the second run, so flags first shown by that run are not
        // mistaken for a repeat.
        store.scheduleRecompute(conversation(30, 30, 12), QStringLiteral("p"), 0ms);
        QTRY_COMPARE(computed.count(), 3);
        // The same lines must give identical flags, scores included, whatever was computed in
        // between.
        QCOMPARE(store.flags(), before);
        QCOMPARE(telemetry.of(QStringLiteral("voice_drift:flag_shown")).size(), shownEvents);
    }
};

VIVEVOD_REGISTER_TEST(VoiceDriftTest);
#include "VoiceDriftTest.moc"
