/*
 * Runs the clip generator against scripted providers and checks how it sorts a plan's items into
 * generated and failed ones. The outcome of a line is chosen by its text or, for batches, by a
 * queue of prepared answers. QCoro::waitFor keeps the event loop turning until a run ends, so the
 * providers' short pauses let calls overlap. The checks then compare the returned result with what
 * the callbacks and the provider recorded, and in places with the cache the clips went into.
 */
#include "VoiceGenerator.h"
#include "support/TestRegistry.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <deque>

using namespace vivevod;

namespace {

// The timer lives in the coroutine frame, so it stays alive until the wait ends. It needs a
// running event loop, which QCoro::waitFor provides in these tests.
QCoro::Task<void> pause(int ms) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

// A provider whose answers the test scripts by line text: "rate" fails with rateLimited,
// "fail" with synthesisFailed, "nowhere" without a duration; everything else renders.
class ScriptedProvider : public VoiceProvider {
  public:
    // One call at a time by default. The halting, cancelling and batch cases depend on it, because
    // they name exactly which lines were still unsent.
    std::int64_t bound = 1;
    int inFlight = 0;
    // The highest overlap seen during the run, which concurrencyBound compares with the allowed
    // number.
    int mostInFlight = 0;
    std::vector<QString> calls;

    VoiceProviderID id() const override { return VoiceProviderID::system; }
    QString model() const override { return QStringLiteral("scripted"); }
    bool rendersTags() const override { return false; }
    bool rendersPace() const override { return false; }
    std::int64_t maxConcurrency() const override { return bound; }
    bool sendsTextOffDevice() const override { return false; }
    QString modelForVoice(const QString&) const override { return model(); }
    QCoro::Task<std::expected<std::vector<VoiceDescriptor>, VoiceFailure>> voices() override {
        co_return std::vector<VoiceDescriptor>{};
    }
    QCoro::Task<std::expected<SynthesizedAudio, VoiceError>> synthesize(
        SynthesisRequest request) override {
        // Noted before the pause and before the outcome is decided, so failed lines are listed
        // too, in the order they were started.
        calls.push_back(request.text);
        ++inFlight;
        mostInFlight = std::max(mostInFlight, inFlight);
        // Suspending here is what lets calls overlap; without it each would finish before the next
        // began, and the peak would stay at 1.
        co_await pause(5);
        // Comes before the returns below, so a failing line gives up its place as well.
        --inFlight;
        if (request.text == QLatin1String("rate")) {
            co_return std::unexpected(VoiceError::rateLimited("busy"));
        }
        if (request.text == QLatin1String("fail")) {
            co_return std::unexpected(VoiceError::synthesisFailed("bad"));
        }
        // The line's own text serves as the clip's bytes, so this is not playable audio; the
        // duration of 1.0 spares the generator from measuring it.
        SynthesizedAudio audio{request.text.toUtf8(), "wav", 1.0, std::nullopt};
        if (request.text == QLatin1String("nowhere")) {
            audio.duration.reset();
        }
        co_return audio;
    }
};

// A batch provider that answers each batch from a script of answers.
class ScriptedBatchProvider : public ScriptedProvider, public BatchSynthesizing {
  public:
    // Each batch sent takes one answer from the front, so a test must queue at least as many as it
    // expects to be sent; front() on an empty deque is undefined.
    std::deque<std::expected<std::vector<LineResult>, VoiceError>> answers;
    std::vector<std::vector<QString>> batchesSent;

    // With the two-character lines of batchAnswers, the line limit fills a batch first: two lines
    // make 4 of the 10 characters.
    std::int64_t maxBatchLines() const override { return 2; }
    std::int64_t maxBatchCharacters() const override { return 10; }
    // Declaring this override hides the base class's longer overload of the same name, so the
    // using declaration below brings it back.
    QCoro::Task<std::expected<std::vector<LineResult>, VoiceError>> synthesizeBatch(
        std::vector<SynthesisRequest> requests) override {
        std::vector<QString> texts;
        for (const auto& r : requests) {
            texts.push_back(r.text);
        }
        batchesSent.push_back(texts);
        co_await pause(1);
        // A copy, because pop_front() destroys the element that front() refers to.
        auto answer = answers.front();
        answers.pop_front();
        co_return answer;
    }
    using BatchSynthesizing::synthesizeBatch;
};

// The key uses the model name that ScriptedProvider reports. The cached clip's address is left
// unset, which makes the item one that still has to be generated.
PlanItem item(const QString& text) {
    SynthesisRequest r;
    r.voiceId = QStringLiteral("v");
    r.text = text;
    return PlanItem{LineSegmenter::Segment(0, 0, LineSegmenter::Kind::line, "A", {}, text, {}),
                    r,
                    VoiceCacheKey(r, "scripted", false, false),
                    {},
                    {},
                    {},
                    {}};
}

// Items keep the order of the texts, and the checks on failures by index rely on that.
PlaybackPlan plan(const std::vector<QString>& texts) {
    PlaybackPlan p;
    p.projectId = QStringLiteral("P");
    for (const QString& text : texts) {
        p.items.push_back(item(text));
    }
    return p;
}

// Carries a duration, so batch lines need no measuring.
SynthesizedAudio clip(const QString& text) {
    return {text.toUtf8(), "wav", 0.5, std::nullopt};
}

// Reduces items to their line texts, so a result can be compared with the plan in one check.
std::vector<QString> texts(const std::vector<PlanItem>& items) {
    std::vector<QString> out;
    for (const auto& i : items) {
        out.push_back(i.request.text);
    }
    return out;
}

}  // namespace

class VoiceGeneratorTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_serial = 0;

    // Each call opens a new root, so a test that wants to look into the cache afterwards has to
    // keep the pointer it passed in. The real time will do, as no case here checks dates.
    std::shared_ptr<VoiceCache> cache() {
        return VoiceCache::forRoot(m_dir.filePath(QString::number(++m_serial)),
                                   [] { return QDateTime::currentDateTimeUtc(); });
    }

  private slots:
    void cachedItemsAreLeftAlone() {
        auto provider = std::make_shared<ScriptedProvider>();
        PlaybackPlan p = plan({"a"});
        // A set address is enough for the item to be skipped; the path does not have to exist.
        p.items[0].cachedURL = QStringLiteral("/somewhere.wav");
        int calls = 0;
        const auto result =
            QCoro::waitFor(VoiceGenerator(provider, cache())
                               .generate(
                                   p, {}, [&](auto&) { ++calls; }, [&](auto&, auto&) { ++calls; }));
        // A skipped item is not listed as generated either: that list holds just what this run
        // made.
        QVERIFY(result.generated.empty() && result.failures.empty() && !result.halted);
        QCOMPARE(calls, 0);
        QVERIFY(provider->calls.empty());
    }

    // The expected number is the smaller of the provider's bound and the option, but at least 1:
    // bounds 2 and 3 give 2, while 3 and -4 give 1.
    void concurrencyBound_data() {
        QTest::addColumn<int>("providerBound");
        QTest::addColumn<int>("option");  // 99: absent
        QTest::addColumn<int>("expected");
        QTest::newRow("option above the provider") << 2 << 3 << 2;
        QTest::newRow("option absent") << 3 << 99 << 3;
        QTest::newRow("option zero") << 3 << 0 << 1;
        QTest::newRow("option negative") << 3 << -4 << 1;
    }
    void concurrencyBound() {
        QFETCH(int, providerBound);
        QFETCH(int, option);
        QFETCH(int, expected);
        auto provider = std::make_shared<ScriptedProvider>();
        provider->bound = providerBound;
        VoiceGenerator::Options options;
        // The column holds plain ints, so 99 stands for leaving the option unset; it is never
        // passed on as a bound.
        if (option != 99) {
            options.maxConcurrency = option;
        }
        const auto store = cache();
        std::vector<GenerationProgress> progress;
        const auto result = QCoro::waitFor(
            VoiceGenerator(provider, store)
                .generate(plan({"a", "b", "c", "d", "e", "f"}), options,
                          [&](const GenerationProgress& p) { progress.push_back(p); }));
        // An exact match: the generator must use the places it has as well as not exceed them.
        QCOMPARE(provider->mostInFlight, expected);
        QCOMPARE(result.generated.size(), std::size_t(6));
        QVERIFY(result.isComplete());
        QCOMPARE(progress.back().fraction(), 1.0);
        // Each clip is stored under the plan's project.
        const PlanItem& first = result.generated.front();
        QCOMPARE(first.cachedProjectId, QString("P"));
        // Lookup within the one project shows that the clip was filed there, where a general
        // lookup could also have found it elsewhere.
        QVERIFY(store->lookupInProject(first.key, "P"));
    }

    void haltingStopsTheRun() {
        auto provider = std::make_shared<ScriptedProvider>();
        int reported = 0;
        const auto result = QCoro::waitFor(VoiceGenerator(provider, cache())
                                               .generate(plan({"a", "rate", "b", "c"}), {}, {},
                                                         [&](auto&, auto&) { ++reported; }));
        QCOMPARE(texts(result.generated), std::vector<QString>{"a"});
        // The rate-limited line plus b and c, which are listed as cancelled though they were never
        // sent.
        QCOMPARE(result.failures.size(), std::size_t(3));
        QCOMPARE(result.failures[0].error, VoiceError::rateLimited("busy"));
        QCOMPARE(result.failures[1].error, VoiceError::cancelled());
        QCOMPARE(result.failures[2].error, VoiceError::cancelled());
        QVERIFY(result.halted);
        // The callback hears of "a" and "rate" only; the lines cancelled by the halt appear in the
        // result alone.
        QCOMPARE(reported, 2);
        QCOMPARE(provider->calls.size(), std::size_t(2));
    }

    // The kind of error decides: a rate limit ends the run, whereas a failed synthesis costs only
    // its own line.
    void lineFailuresDoNotHalt() {
        auto provider = std::make_shared<ScriptedProvider>();
        const auto result =
            QCoro::waitFor(VoiceGenerator(provider, cache()).generate(plan({"fail", "b"}), {}));
        QCOMPARE(texts(result.generated), std::vector<QString>{"b"});
        QCOMPARE(result.failures.front().error, VoiceError::synthesisFailed("bad"));
        QVERIFY(!result.halted);
    }

    void cancellationEndsTheRun() {
        auto provider = std::make_shared<ScriptedProvider>();
        auto cancelled = std::make_shared<CancelToken>();
        VoiceGenerator::Options options;
        options.cancelled = cancelled;
        const auto result =
            QCoro::waitFor(VoiceGenerator(provider, cache())
                               .generate(plan({"a", "b", "c"}), options, {},
                                         [&](auto&, auto&) { cancelled->cancel(); }));
        QCOMPARE(result.generated.size(), std::size_t(1));
        QCOMPARE(result.failures.size(), std::size_t(2));
        QCOMPARE(result.failures[0].error, VoiceError::cancelled());
        QVERIFY(result.halted);
    }

    void missingDurationIsMeasured() {
        auto provider = std::make_shared<ScriptedProvider>();
        const auto store = cache();
        const auto result = QCoro::waitFor(
            VoiceGenerator(provider, store, [](const QString&, const SynthesizedAudio&) {
                return 3.5;
            }).generate(plan({"nowhere"}), {}));
        QCOMPARE(result.generated.front().cachedDuration, 3.5);
        // The measured length has to reach the stored entry too, not just the returned item.
        QCOMPARE(store->lookup(result.generated.front().key, "P")->entry.duration, 3.5);
        // The default measurement reads the stored file: these bytes are no audio.
        const auto measured =
            QCoro::waitFor(VoiceGenerator(provider, cache()).generate(plan({"nowhere"}), {}));
        // A clip whose length cannot be read still counts as generated, with a length of 0.
        QCOMPARE(measured.generated.front().cachedDuration, 0.0);
    }

    void batchFormation() {
        std::vector<PlanItem> items;
        // Limits are 2 lines and 10 characters. "aaaa" and "bbbb" fill the first batch; "cccc"
        // stays alone because 4 + 20 is too many; the 20-character line exceeds the limit by
        // itself yet still goes out as a batch of one; "e" does not fit beside it.
        for (const QString& t : QStringList{"aaaa", "bbbb", "cccc", QString(20, u'd'), "e"}) {
            items.push_back(item(t));
        }
        const auto groups = VoiceGenerator::batches(items, 2, 10);
        std::vector<std::size_t> sizes;
        for (const auto& g : groups) {
            sizes.push_back(g.size());
        }
        QCOMPARE(sizes, (std::vector<std::size_t>{2, 1, 1, 1}));
        // A character outside the Basic Multilingual Plane counts two code units.
        const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xAC");
        // Three emoji are 6 units, and 6 + 6 exceeds 10, so two batches result. Counted as visible
        // characters, 3 + 3 would have fitted into one.
        QCOMPARE(VoiceGenerator::batches({item(emoji.repeated(3)), item(emoji.repeated(3))}, 5, 10)
                     .size(),
                 std::size_t(2));
    }

    void batchAnswers() {
        auto provider = std::make_shared<ScriptedBatchProvider>();
        using Lines = std::vector<BatchSynthesizing::LineResult>;
        // Batch 1 answers one result of two; batch 2 fails whole with transport; batch 3 carries
        // a rate limit beside a stored line; batch 4 is never sent.
        provider->answers.push_back(Lines{clip("a1")});
        // Both lines of the batch receive this error, but it does not end the run: the third batch
        // is still sent.
        provider->answers.push_back(std::unexpected(VoiceError::transport("cut")));
        provider->answers.push_back(
            Lines{clip("c1"), std::unexpected(VoiceError::rateLimited("slow"))});
        int waiting = 0;
        VoiceGenerator::Options options;
        options.onWaiting = [&](bool) { ++waiting; };
        const auto result = QCoro::waitFor(
            VoiceGenerator(provider, cache())
                .generate(plan({"a1", "a2", "b1", "b2", "c1", "c2", "d1"}), options));
        QCOMPARE(provider->batchesSent.size(), std::size_t(3));
        QCOMPARE(texts(result.generated), (std::vector<QString>{"a1", "c1"}));
        // In plan order: a2, b1, b2, c2 and d1, so index 3 is the rate-limited c2 and index 4 the
        // unsent d1.
        QCOMPARE(result.failures.size(), std::size_t(5));
        QCOMPARE(result.failures[0].error, VoiceError::synthesisFailed("missing result"));
        QCOMPARE(result.failures[1].error, VoiceError::transport("cut"));
        QCOMPARE(result.failures[3].error, VoiceError::rateLimited("slow"));
        QCOMPARE(result.failures[4].error, VoiceError::cancelled());
        // Only a batch that fails as a whole is listed; batches one and three each gave at least
        // one line its result.
        QCOMPARE(result.failedBatches.size(), std::size_t(1));
        QCOMPARE(texts(result.failedBatches.front()), (std::vector<QString>{"b1", "b2"}));
        QVERIFY(result.halted);
        QCOMPARE(waiting, 0);  // the generator never calls it itself
    }

    void shuffleKeepsEveryItem() {
        auto provider = std::make_shared<ScriptedProvider>();
        VoiceGenerator::Options options;
        options.shuffle = true;
        std::vector<QString> planned;
        for (int i = 0; i < 30; ++i) {
            planned.push_back(QString::number(i));
        }
        const auto result =
            QCoro::waitFor(VoiceGenerator(provider, cache()).generate(plan(planned), options));
        QCOMPARE(result.generated.size(), planned.size());
        // With 30 lines, a shuffle that happens to return the planned order has a chance of one in
        // 30 factorial.
        QVERIFY(provider->calls != planned);
        auto sorted = provider->calls;
        // Both lists are sorted as text, so "10" comes before "2" in each. Equal lists mean that
        // no line was lost or sent twice.
        std::sort(sorted.begin(), sorted.end());
        auto expected = planned;
        std::sort(expected.begin(), expected.end());
        QCOMPARE(sorted, expected);
    }
};

VIVEVOD_REGISTER_TEST(VoiceGeneratorTest);
#include "VoiceGeneratorTest.moc"
