/*
 * Checks how a script becomes a timed read: PlaybackPlanner picks voice, seed and cache key for
 * the lines it can voice, and Playlist lays the clips of such a plan out in time. The planner
 * tests pass segments and a Casting through PlaybackPlanner::plan against a VoiceCache in a
 * directory of its own. The playlist tests skip planner and cache and build a PlaybackPlan by hand
 * with the item helper, which puts clip lengths and missing clips under the test's control. The
 * slots share a temporary directory and a serial number but no stored clips, so their order
 * doesn't matter.
 */
#include "PlaybackPlan.h"
#include "Playlist.h"
#include "VoiceCache.h"
#include "VoiceProvider.h"
#include "support/TestRegistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;
using Kind = LineSegmenter::Kind;

namespace {

// A provider that is never asked to synthesise: planning reads only its identity and flags.
class IdleProvider : public VoiceProvider {
  public:
    // The id decides which assignments of a Casting apply. A voice that belongs to another
    // provider counts as no voice, so one script gives different plans for system and cloud.
    explicit IdleProvider(VoiceProviderID which) : m_id(which) {}
    VoiceProviderID id() const override { return m_id; }
    QString model() const override { return QStringLiteral("idle-1"); }
    bool rendersTags() const override { return false; }
    bool rendersPace() const override { return false; }
    std::int64_t maxConcurrency() const override { return 1; }
    bool sendsTextOffDevice() const override { return false; }
    QString modelForVoice(const QString&) const override { return model(); }
    QCoro::Task<std::expected<std::vector<VoiceDescriptor>, VoiceFailure>> voices() override {
        co_return std::vector<VoiceDescriptor>{};
    }
    QCoro::Task<std::expected<SynthesizedAudio, VoiceError>> synthesize(SynthesisRequest) override {
        co_return std::unexpected(VoiceError::synthesisFailed("not here"));
    }

  private:
    VoiceProviderID m_id;
};

LineSegmenter::Segment seg(Kind kind, QString character, QString text, qsizetype scene = 0,
                           qsizetype element = 0) {
    return LineSegmenter::Segment(scene, element, kind, std::move(character), {}, std::move(text),
                                  {});
}

VoiceAssignment voice(QString provider, QString id, std::optional<QString> delivery = {},
                      std::optional<std::int64_t> seed = {}) {
    return VoiceAssignment{std::move(provider), std::move(id), std::move(delivery), seed};
}

// A plan item with a clip of `duration` seconds (no clip at all when it is absent).
PlanItem item(const LineSegmenter::Segment& segment, std::optional<double> duration,
              QString url = QStringLiteral("/clips/a.wav")) {
    SynthesisRequest request;
    request.voiceId = QStringLiteral("v");
    request.text = segment.text();
    // The tests that use this helper look nothing up in a cache, so the key has to exist but
    // needn't match a stored clip.
    PlanItem out{segment, request, VoiceCacheKey(request, "m", false, false), {}, {}, {}, {}};
    if (duration) {
        out.cachedURL = url;
        out.cachedDuration = duration;
    }
    return out;
}

}  // namespace

class PlaybackPlanTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_serial = 0;

    // Hands out a cache on an unused directory (1, 2 and so on below m_dir). With a shared one, a
    // clip stored by one test could turn up as a hit in another and change its estimate, because
    // plan also finds clips filed under other projects.
    std::shared_ptr<VoiceCache> freshCache() {
        return VoiceCache::forRoot(m_dir.filePath(QString::number(++m_serial)),
                                   [] { return QDateTime::currentDateTimeUtc(); });
    }

  private slots:
    void voicesAndUncastCharacters() {
        auto cache = freshCache();
        const IdleProvider system(VoiceProviderID::system);
        const std::vector<LineSegmenter::Segment> segments = {
            seg(Kind::heading, "NARRATOR", "INT. ROOM - DAY"),
            seg(Kind::line, "ZED", "Hi."),
            seg(Kind::line, "ALICE", "Hello."),
            seg(Kind::line, "BOB", "Yo."),
            seg(Kind::line, "ZED", "Again."),
            seg(Kind::action, "NARRATOR", "Rain.")};
        Casting casting;
        casting.characters["ALICE"] = voice("system", "en", QStringLiteral("steady"), 4);
        casting.characters["BOB"] = voice("cloud", "c1");
        casting.characters["alice"] = voice("system", "other");  // the key must match exactly

        // No narrator, no voice for ZED, BOB on another provider: only ALICE is planned.
        auto plan = PlaybackPlanner::plan(segments, casting, system, *cache, "p");
        QCOMPARE(plan.items.size(), std::size_t(1));
        QCOMPARE(plan.items[0].request.voiceId, QStringLiteral("en"));
        QCOMPARE(plan.items[0].request.delivery, Delivery::steady);
        QCOMPARE(plan.items[0].request.seed, std::optional<std::int64_t>(4));
        // ZED and NARRATOR have two segments each but are named once. The order is alphabetical;
        // script order would begin with NARRATOR.
        QCOMPARE(plan.uncastCharacters, (std::vector<QString>{"BOB", "NARRATOR", "ZED"}));

        // With the cloud provider BOB is planned; a narrator voices headings and action.
        casting.narrator = voice("cloud", "n1", QStringLiteral("Expressive"));
        const IdleProvider cloud(VoiceProviderID::cloud);
        plan = PlaybackPlanner::plan(segments, casting, cloud, *cache, "p");
        QCOMPARE(plan.items.size(), std::size_t(3));
        QCOMPARE(plan.items[0].segment.kind(), Kind::heading);
        // Natural is the fallback for a delivery name that isn't recognised; the lower-case steady
        // above was.
        QCOMPARE(plan.items[0].request.delivery, Delivery::natural);  // letter case matters
        QCOMPARE(plan.uncastCharacters, (std::vector<QString>{"ALICE", "ZED"}));
        // Total, cached, uncached, then the characters still to be synthesised: 15 for the
        // heading, 3 for BOB's line and 5 for the action, so 23.
        QCOMPARE(plan.estimate(), (PlaybackPlan::Estimate{3, 0, 3, 15 + 3 + 5}));

        const auto empty = PlaybackPlanner::plan({}, casting, cloud, *cache, "p");
        QVERIFY(empty.items.empty() && empty.uncastCharacters.empty());
        QCOMPARE(empty.estimate(), PlaybackPlan::Estimate{});
    }

    void seedsCacheHitsAndEstimate() {
        auto cache = freshCache();
        const IdleProvider system(VoiceProviderID::system);
        Casting casting;
        casting.characters["ALICE"] = voice("system", "en", {}, 2);
        casting.pace = 1.25;
        const auto hello = seg(Kind::line, "ALICE", "Hello.");
        // One emoji is four bytes in UTF-8 but two UTF-16 units in a QString, and the estimate
        // counts it as 2.
        const auto emoji = seg(Kind::line, "ALICE", QString::fromUtf8("\xF0\x9F\x98\x80"), 0, 1);

        LineSeeds seeds;
        // A line's own seed overrides the voice's seed 2, which the emoji line falls back to. The
        // entry for the other text has the same scene, element and character, so the text must be
        // part of what identifies a line; otherwise 7 could replace 9.
        seeds.insert(hello, 9);
        seeds.insert(seg(Kind::line, "ALICE", "Hello!"), 7);  // another segment: no effect
        auto plan =
            PlaybackPlanner::plan({hello, emoji, hello}, casting, system, *cache, "p", seeds);
        QCOMPARE(plan.items[0].request.seed, std::optional<std::int64_t>(9));
        QCOMPARE(plan.items[1].request.seed, std::optional<std::int64_t>(2));
        QCOMPARE(plan.items[0].request.pace, 1.25);
        QCOMPARE(plan.items[0].key, plan.items[2].key);
        QVERIFY(plan.items[0].key != plan.items[1].key);
        QCOMPARE(plan.estimate(), (PlaybackPlan::Estimate{3, 0, 3, 6 + 2 + 6}));

        // The emoji's clip lies in another project's folder: found there, and named.
        const SynthesizedAudio audio{QByteArray(64, 'a'), "wav", 1.5,
                                     std::vector<WordTiming>{{0, 2, 0.0, 1.0}}};
        // Stores under the key and request that the planner made, since a hit depends on the same
        // key coming out when the script is planned again. The bytes needn't be real audio, as
        // nothing here plays them.
        QVERIFY(cache->store(audio, plan.items[1].key, plan.items[1].request, "idle-1", 1.5,
                             "elsewhere"));
        plan = PlaybackPlanner::plan({hello, emoji, hello}, casting, system, *cache, "p", seeds);
        QVERIFY(!plan.items[0].isCached());
        QVERIFY(plan.items[1].isCached());
        QCOMPARE(plan.items[1].cachedProjectId, std::optional<QString>("elsewhere"));
        QCOMPARE(plan.items[1].cachedDuration, std::optional<double>(1.5));
        QCOMPARE(plan.items[1].cachedWordTimings->size(), std::size_t(1));
        // The emoji's clip leaves the count: 14 - 2 = 12 characters for the two lines still
        // without one.
        QCOMPARE(plan.estimate(), (PlaybackPlan::Estimate{3, 1, 2, 12}));
        QCOMPARE(plan.uncachedItems().size(), std::size_t(2));
    }

    void pronunciations_data() {
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<QStringList>("spoken");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole words, any case")
            << QStringList{"Bob"} << QStringList{"Robert"} << "Bob, bob and Bobby."
            << "Robert, Robert and Bobby.";
        // Read as a regular expression, the full stop would match the x of Drx too. Adding a plain
        // word boundary behind it wouldn't work either, as there is none between a full stop and a
        // space.
        QTest::newRow("full stop is literal")
            << QStringList{"Dr."} << QStringList{"Doctor"} << "Dr. No and Drx"
            << "Doctor No and Drx";
        // After the C++ escape the spoken form ends in a backslash and a 1, which QString::replace
        // with a regular expression would read as a captured group.
        QTest::newRow("spoken form is literal")
            << QStringList{"cost"} << QStringList{"$1 \\1"} << "the cost."
            << "the $1 \\1.";
        // Replacing York first would give "New Yawk, Yawk." and leave the longer name nothing to
        // match.
        QTest::newRow("longest first") << QStringList{"York", "New York"}
                                       << QStringList{"Yawk", "Noo Yawk"} << "New York, York."
                                       << "Noo Yawk, Yawk.";
        QTest::newRow("letters of any script bound a word")
            << QStringList{"Bob"} << QStringList{"Robert"} << QString::fromUtf8("éBob Bob")
            << QString::fromUtf8("éBob Robert");
        QTest::newRow("none") << QStringList{} << QStringList{} << "Bob"
                              << "Bob";
    }
    void pronunciations() {
        QFETCH(QStringList, written);
        QFETCH(QStringList, spoken);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // The map sorts by written form, so the order in which a row lists its pairs doesn't reach
        // pronounce.
        std::map<QString, QString> table;
        for (qsizetype i = 0; i < written.size(); ++i) {
            table[written[i]] = spoken[i];
        }
        QCOMPARE(PlaybackPlanner::pronounce(text, table), expected);
    }

    void playlistLayout() {
        PlaybackPlan plan;
        plan.projectId = "p";
        plan.items = {item(seg(Kind::line, "ALICE", "One.", 0, 1), 2.0),
                      item(seg(Kind::line, "ALICE", "Two.", 0, 2), 2.0),
                      item(seg(Kind::line, "CAROL", "Gone.", 0, 3), std::nullopt),
                      item(seg(Kind::line, "BOB", "Hi.", 0, 4), 2.0),
                      item(seg(Kind::heading, "BOB", "EXT. YARD", 1, 5), 2.0)};
        plan.items[1].cachedProjectId = "other";
        auto withoutLength = item(seg(Kind::line, "DAN", "Eh.", 1, 6), 1.0);
        // Keeps the URL but drops the length, without which the start of the next clip can't be
        // worked out.
        withoutLength.cachedDuration.reset();
        auto endless =
            item(seg(Kind::line, "DAN", "Oh.", 1, 7), std::numeric_limits<double>::infinity());
        plan.items.push_back(withoutLength);
        plan.items.push_back(endless);

        const auto list = Playlist::build(plan, Playlist::Gaps::defaults());
        QCOMPARE(list.entries.size(), std::size_t(4));
        std::vector<double> gaps, starts;
        for (const auto& e : list.entries) {
            gaps.push_back(e.gapBefore);
            starts.push_back(e.start);
        }
        // No gap before the first entry, 0.35 between two lines of one speaker, 0.5 from ALICE to
        // BOB, and 1.0 before the heading of the next scene, although BOB is its character too.
        // CAROL's missing line between ALICE and BOB adds no time.
        QCOMPARE(gaps, (std::vector<double>{0, 0.35, 0.5, 1.0}));
        // A start is the previous start plus that clip's length plus the gap: 0 + 2 + 0.35 = 2.35,
        // then 2.35 + 2 + 0.5 = 4.85, then 4.85 + 2 + 1 = 7.85. The last clip ends at 9.85.
        QCOMPARE(starts, (std::vector<double>{0, 2.35, 4.85, 7.85}));
        QCOMPARE(list.totalDuration, 9.85);
        // An entry names the project its clip was found in and falls back to the plan's own when
        // cachedProjectId is unset.
        QCOMPARE(list.entries[0].projectId, QStringLiteral("p"));
        QCOMPARE(list.entries[1].projectId, QStringLiteral("other"));
        QCOMPARE(list.missing.size(), std::size_t(3));  // no clip, no length, no finite length

        // Leading missing items leave no gap before the first placed entry.
        PlaybackPlan late;
        late.items = {item(seg(Kind::line, "A", "x"), std::nullopt),
                      item(seg(Kind::heading, "N", "INT. X", 3), 1.0)};
        const auto lateList = Playlist::build(late);
        QCOMPARE(lateList.entries[0].start, 0.0);
        QCOMPARE(lateList.entries[0].gapBefore, 0.0);

        QCOMPARE(Playlist::build(PlaybackPlan{}), Playlist{});
    }

    void lookups() {
        PlaybackPlan plan;
        plan.items = {item(seg(Kind::line, "A", "One.", 0), 2.0),
                      item(seg(Kind::line, "A", "Two.", 2), 2.0),
                      item(seg(Kind::line, "A", "Three.", 5), std::nullopt)};
        const auto list = Playlist::build(plan);
        // A time before the start gives the first entry, one past the end the last. At 2.0 the
        // first clip is over, so the pause behind it already belongs to the second entry.
        const std::vector<std::pair<double, std::size_t>> times = {
            {-1, 0}, {1.99, 0}, {2.0, 1}, {2.2, 1}, {10, 1}};
        for (const auto& [time, index] : times) {
            QCOMPARE(list.index(time), std::optional<std::size_t>(index));
        }
        QCOMPARE(Playlist{}.index(0), std::nullopt);
        // Takes a scene number and returns a position in entries. Scene 5 has one line, but
        // without a clip it is no entry, so the scene isn't found.
        QCOMPARE(list.firstIndex(2), std::optional<std::size_t>(1));
        QCOMPARE(list.firstIndex(5), std::nullopt);

        PlaylistEntry entry = list.entries[0];
        entry.spokenText = QStringLiteral("Go now");
        QCOMPARE(entry.word(0.1), std::nullopt);  // no timings
        // Position and length in the text, then start and duration in seconds: the first word runs
        // from 0 to 0.4, the second from 0.6 to 1.0. So 0.5 lies between them and gives the coming
        // word, while 1.0 is past the last one.
        entry.wordTimings = std::vector<WordTiming>{{0, 2, 0.0, 0.4}, {3, 3, 0.6, 0.4}};
        QCOMPARE(entry.word(0.5)->location, 3);
        QCOMPARE(entry.word(-0.1)->location, 0);
        QCOMPARE(entry.word(1.0), std::nullopt);
        QCOMPARE(entry.text(entry.wordTimings->at(1)), QStringLiteral("now"));
        // A range reaching past the text is cut at its end instead of reading beyond it.
        QCOMPARE(entry.text(WordTiming{3, 40, 0, 1}), QStringLiteral("now"));
        // A negative position moves to 0 and the length stays 2; a position behind the text gives
        // an empty string.
        QCOMPARE(entry.text(WordTiming{-5, 2, 0, 1}), QStringLiteral("Go"));
        QCOMPARE(entry.text(WordTiming{99, 2, 0, 1}), QString());
    }

    void cueSheet() {
        // Rounding to milliseconds has to come before the split into fields: 59.9996 s is 60000 ms
        // and so one full minute, where rounding the seconds field alone would print 60. Hours may
        // outgrow two digits, and NaN or a negative time prints as zero.
        const std::vector<std::pair<double, QString>> stamps = {
            {1.0005, "00:00:01,001"},  {2.0004, "00:00:02,000"},
            {59.9996, "00:01:00,000"}, {3723.4567, "01:02:03,457"},
            {360000, "100:00:00,000"}, {std::numeric_limits<double>::quiet_NaN(), "00:00:00,000"},
            {-4, "00:00:00,000"}};
        for (const auto& [seconds, text] : stamps) {
            QCOMPARE(Playlist::srtTimestamp(seconds), text);
        }

        PlaybackPlan plan;
        auto hi = item(seg(Kind::line, "BOB", "Hi.", 0, 1), 1.2);
        hi.request.text = QStringLiteral("Hai.");  // the cue shows the script's own words
        plan.items = {hi, item(seg(Kind::heading, "NARRATOR", "EXT. YARD", 1, 2), 0.8)};
        const auto list = Playlist::build(plan);
        // BOB's cue ends at 1.2, the heading follows after a gap of 1.0 at 2.2 and lasts 0.8,
        // until 3.0. A spoken line is prefixed with its character, a heading is not.
        QCOMPARE(list.srt(), QStringLiteral("1\n00:00:00,000 --> 00:00:01,200\nBOB: Hi.\n\n"
                                            "2\n00:00:02,200 --> 00:00:03,000\nEXT. YARD\n\n"));
        QCOMPARE(Playlist{}.srt(), QString());
    }

    // Sends a manifest through JSON and back, then reads the bytes with plain QJson calls, so that
    // a mistake shared by writer and reader would still show.
    void manifest() {
        PlaybackPlan plan;
        plan.items = {item(seg(Kind::line, "BOB", "Hi.", 3, 7), 1.5),
                      item(seg(Kind::transition, "N", "CUT TO:", 3, 8), 0.5)};
        const auto list = Playlist::build(plan);
        const auto manifest = list.manifest();
        QCOMPARE(manifest.totalDuration, 2.5);  // 1.5 s, a change of speaker, 0.5 s
        QCOMPARE(manifest.items.size(), std::size_t(2));
        QCOMPARE(manifest.items[1].kind, QStringLiteral("transition"));
        QCOMPARE(manifest.items[1].start, 2.0);
        QCOMPARE(manifest.items[0].identity, plan.items[0].segment.identity());

        const QByteArray bytes = manifest.toJsonBytes();
        const auto back = Playlist::Manifest::fromJsonBytes(bytes);
        QVERIFY(back);
        QCOMPARE(*back, manifest);
        // Exactly the documented keys, with numbers where numbers belong.
        const QJsonObject root = QJsonDocument::fromJson(bytes).object();
        QCOMPARE(root.keys(), (QStringList{"items", "totalDuration"}));
        const QJsonObject first = root["items"].toArray().at(0).toObject();
        QCOMPARE(first.keys(), (QStringList{"character", "duration", "elementIndex", "identity",
                                            "kind", "sceneIndex", "start"}));
        // toInteger returns its default of -1 for a value that isn't a number, so an index written
        // as a string would fail here.
        QCOMPARE(first["elementIndex"].toInteger(-1), 7);
        QCOMPARE(first["kind"].toString(), QStringLiteral("line"));
        QCOMPARE(root["totalDuration"].toDouble(), 2.5);

        QVERIFY(!Playlist::Manifest::fromJsonBytes("{\"items\": []}"));
        // The keys are complete this time; what makes the manifest unreadable is elementIndex,
        // given as a string instead of a number.
        QVERIFY(!Playlist::Manifest::fromJsonBytes(
            "{\"totalDuration\": 1, \"items\": [{\"elementIndex\": \"7\", \"sceneIndex\": 0,"
            " \"kind\": \"line\", \"character\": \"A\", \"identity\": \"x\", \"start\": 0,"
            " \"duration\": 1}]}"));
        const auto empty = Playlist{}.manifest();
        QCOMPARE(empty.totalDuration, 0.0);
        QVERIFY(empty.items.empty());
    }
};

VIVEVOD_REGISTER_TEST(PlaybackPlanTest);
#include "PlaybackPlanTest.moc"
