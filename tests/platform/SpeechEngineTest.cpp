/*
 * Queues real renders on the shared speech engine and checks word positions, cancelling, time
 * limits and an unknown voice. A helper turns the engine's completion callback into a future, on
 * which the tests block for a rendering or an error text. Two tests queue a second job behind the
 * first, to show that the first one's early end does not spoil the next.
 */
#include "platform/SpeechEngine.h"
#include "support/CiSkip.h"
#include "support/TestRegistry.h"

#include <QTest>

#include <future>

using namespace vivevod;

namespace {

using Result = std::expected<SpeechEngine::Rendering, QString>;

// Queues a render and gives its job id and a future of its result.
std::pair<std::uint64_t, std::future<Result>> render(SpeechEngine::Request request) {
    // Shared so that the promise outlives this function until the callback has run. set_value
    // throws when called twice, so the engine must report a job once.
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> future = promise->get_future();
    const std::uint64_t job = SpeechEngine::shared().render(
        std::move(request),
        [promise](std::uint64_t, Result result) { promise->set_value(std::move(result)); });
    return {job, std::move(future)};
}

QString longText() {
    return QStringLiteral("The harbour lights go out one by one while the ferry waits. ")
        .repeated(40);
}

}  // namespace

class SpeechEngineTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        if (!SpeechEngine::shared().isAvailable()) {
            VIVEVOD_SKIP_UNLESS_CI("espeak-ng is not installed");
        }
    }

    void rendersWordsInTheirOrder() {
        auto [job, result] = render({{}, QStringLiteral("Mara walks the pier."), 175, 50, 0});
        const Result rendering = result.get();
        QVERIFY(rendering);
        QVERIFY(rendering->sampleRate > 0);
        QVERIFY(!rendering->pcm.isEmpty());
        QCOMPARE(rendering->words.size(), std::size_t(4));
        // "Mara " takes five UTF-16 units, so "walks" starts at 5 and is 5 long.
        QCOMPARE(rendering->words[1].location, 5);
        QCOMPARE(rendering->words[1].length, 5);
        QVERIFY(rendering->words[1].sampleOffset > rendering->words[0].sampleOffset);
        // sampleOffset counts samples while pcm counts bytes, two to a sample, hence the doubling.
        QVERIFY(rendering->words[3].sampleOffset * 2 < rendering->pcm.size());
    }

    // A cancelled job ends at once; what espeak-ng still makes for it never reaches the next job.
    void cancelledJobLeavesTheNextAlone() {
        auto [first, firstResult] = render({{}, longText(), 175, 50, 0});
        auto [second, secondResult] = render({{}, QStringLiteral("Short."), 175, 50, 0});
        SpeechEngine::shared().cancel(first, QStringLiteral("stopped"));
        QCOMPARE(firstResult.get().error(), QString("stopped"));
        const Result shortOne = secondResult.get();
        QVERIFY(shortOne);
        QCOMPARE(shortOne->words.size(), std::size_t(1));
        // 22050 samples of two bytes for three seconds make 132300 bytes.
        QVERIFY(shortOne->pcm.size() < 22050 * 2 * 3);  // seconds, not the long text's minutes
        SpeechEngine::shared().cancel(first, QStringLiteral("again"));  // ended: nothing happens
    }

    void timeOutCountsFromTheStart() {
        // The last field limits the time: 0.001 runs out during the long text, while the 5 of the
        // next job must not be spent waiting behind it.
        auto [slow, slowResult] = render({{}, longText(), 175, 50, 0.001});
        auto [next, nextResult] = render({{}, QStringLiteral("Next."), 175, 50, 5});
        QCOMPARE(slowResult.get().error(), QString("speech synthesis timed out"));
        QVERIFY(nextResult.get());
    }

    void unknownVoiceFails() {
        auto [job, result] =
            render({QStringLiteral("no/such-voice"), QStringLiteral("x"), 175, 50, 0});
        QCOMPARE(result.get().error(), QString("unknown voice"));
    }
};

VIVEVOD_REGISTER_TEST(SpeechEngineTest);
#include "SpeechEngineTest.moc"
