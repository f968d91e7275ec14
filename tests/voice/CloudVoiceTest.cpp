/*
 * Runs CloudVoiceProvider against a local fake of the voice service: catalog, estimates, batches,
 * resends, cancelling and samples. The fake service and the signed-in account are set up once and
 * shared, while init clears the faults, the logged requests and the recorded callbacks before each
 * test. Tests make their own providers, so a held catalog or a remembered batch does not leak from
 * one test into the next. A typical test sets up a faulty answer, waits for the provider's
 * coroutine, then checks both its result and the requests that reached the service.
 */
#include "BackendTestEnvironment.h"
#include "CloudFunctions.h"
#include "CloudVoiceProvider.h"
#include "FakeVoiceService.h"
#include "VoiceGenerator.h"
#include "json/JSONValue.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace vivevod;
using namespace vivevod::test;

namespace {

// Each entry covers its own cases. Ava has no language and a relative sample address; Bo's
// availability has the wrong letter case; Cy has no tags and a full address. The vendor acme is
// listed twice, zed has an empty title, and one of the two limits is zero.
const QByteArray catalogJson =
    "{\"voices\":["
    "{\"id\":\"ava\",\"name\":\"Ava\",\"vendor\":\"acme\",\"model\":\"acme-2\","
    "\"tags\":{\"gender\":\"female\",\"accent\":\"Irish\",\"character\":[\"warm\",\"low\"]},"
    "\"sampleUrl\":\"/samples/ava.wav\"},"
    "{\"id\":\"bo\",\"name\":\"Bo\",\"language\":\"en-GB\",\"vendor\":\"zed\",\"model\":\"z-1\","
    "\"availability\":\"Available\"},"
    "{\"id\":\"cy\",\"name\":\"Cy\",\"vendor\":\"zed\",\"model\":\"z-1\","
    "\"sampleUrl\":\"https://cdn.example.test/cy.mp3\"}],"
    "\"disclosures\":{\"acme\":\"Made by Acme.\"},"
    "\"vendors\":[{\"vendor\":\"acme\",\"title\":\"Old\"},{\"vendor\":\"zed\",\"title\":\"\"},"
    "{\"vendor\":\"acme\",\"title\":\"Acme Voices\"}],"
    "\"limits\":{\"maxBatchLines\":3,\"maxBatchCharacters\":0}}";

SynthesisRequest line(QString text, QString voice = QStringLiteral("ava")) {
    SynthesisRequest r;
    r.provider = VoiceProviderID::cloud;
    r.voiceId = std::move(voice);
    r.text = std::move(text);
    return r;
}

std::vector<SynthesisRequest> lines(std::initializer_list<const char*> texts) {
    std::vector<SynthesisRequest> out;
    for (const char* text : texts) {
        out.push_back(line(QString::fromUtf8(text)));
    }
    return out;
}

// Turns an error into text so that one list of strings can hold both clips and failures. The kind
// is included as a number because different kinds can carry the same text.
QString cloudErrorText(const VoiceError& error) {
    return QStringLiteral("error %1 %2").arg(int(error.kind)).arg(error.text);
}

FakeBackendService::Fault answer(int status, QByteArray body) {
    FakeBackendService::Fault fault;
    fault.status = status;
    fault.body = std::move(body);
    return fault;
}

// The answer breaks off after 20 bytes. The request itself has arrived and been logged, so the
// client cannot tell whether its lines were synthesized; this is the case that resending is for.
FakeBackendService::Fault cutBody() {
    FakeBackendService::Fault fault;
    fault.cutAfterBytes = 20;
    return fault;
}

}  // namespace

class CloudVoiceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendTestEnvironment> m_env;
    // Built on the service inside m_env, so it is declared after it: members are destroyed in
    // reverse order, and this one goes first.
    std::unique_ptr<FakeVoiceService> m_voices;
    // Kept for the whole run and not emptied by init, so each test uses file names of its own.
    QTemporaryDir m_dir;
    // The seconds the provider asked to wait, recorded by the sleep in provider() instead of being
    // spent.
    std::vector<double> m_sleeps;
    // What the observer was told, in order. A batch that ran into trouble leaves true, then false;
    // an untroubled one leaves nothing.
    std::vector<bool> m_waiting;
    std::vector<std::int64_t> m_balances;

    FakeBackendService& service() { return m_env->production; }

    // A new provider with nothing remembered; only a store passed in can give it an earlier
    // catalog. Its callbacks write into this object's members, so it must not outlive the test.
    std::shared_ptr<CloudVoiceProvider> provider(std::optional<CloudCatalogStore> store = {}) {
        auto token = []() -> QCoro::Task<std::optional<QString>> {
            // A failure to get a token becomes an empty one, which the provider treats as not
            // signed in.
            auto id = co_await CloudFunctions::currentIDToken();
            co_return id ? std::optional<QString>(*id) : std::nullopt;
        };
        // Returns at once, after which the provider goes on as if the time had passed. The token
        // is ignored, so a test that cancels during a wait needs the real timer instead.
        auto sleep = [this](double seconds, CancelToken::Shared) -> QCoro::Task<bool> {
            m_sleeps.push_back(seconds);
            co_return true;
        };
        // "cloud" is the model reported for a voice while no catalog is held; "linux" is sent in
        // the x-vivevod-client header.
        return std::make_shared<CloudVoiceProvider>(
            CloudFunctions::voiceBaseURL(), std::make_shared<NetworkVoiceTransport>(), "cloud",
            "linux", token, [this](std::int64_t balance) { m_balances.push_back(balance); },
            std::move(store), sleep);
    }

    auto observer() {
        return [this](bool waiting) { m_waiting.push_back(waiting); };
    }

    // The ids in the order sent, counted since the requests were last cleared. Resends are
    // included, so one batch may appear several times. Catalog and estimate requests are left out
    // and do not shift the positions.
    std::vector<QString> sentRequestIds() const {
        std::vector<QString> ids;
        for (const auto& request :
             m_env->production.requestsTo(FakeVoiceService::synthesizePath())) {
            const auto parsed = json::Document::parse(request.body);
            ids.push_back(parsed->root().find("requestId").toQString());
        }
        return ids;
    }

  private slots:
    // Runs once. The sign-in has to come before any test that sends something, since the
    // provider's token is that of the current account.
    void initTestCase() {
        m_env = std::make_unique<BackendTestEnvironment>();
        m_voices = std::make_unique<FakeVoiceService>(m_env->production);
        m_voices->setCatalog("u1", catalogJson);
        QVERIFY(m_env->signIn({QStringLiteral("u1"), std::nullopt}));
    }

    // Qt Test calls this before each test function and each data row. Faults placed with setFault
    // last until cleared, so they would otherwise reach the next test. Routes and catalogs are not
    // reset here; a test that changes a shared catalog has to put it back.
    void init() {
        service().clearFaults();
        service().clearRequests();
        m_sleeps.clear();
        m_waiting.clear();
        m_balances.clear();
    }

    void catalogIsKeptPerAccount() {
        // The folders do not exist yet, so saving the catalog has to create them.
        const CloudCatalogStore store{m_dir.filePath("deep/folder/cloud-voice-catalog.json"),
                                      QStringLiteral("u1")};
        const auto first = provider(store);
        // 25 lines is the limit used as long as no catalog is held.
        QCOMPARE(first->maxBatchLines(), 25);
        const auto voices = QCoro::waitFor(first->voices());
        QVERIFY(voices);
        // Only available voices are offered; "Available" is not "available".
        QCOMPARE(voices->size(), std::size_t(2));
        const VoiceDescriptor& ava = voices->front();
        QCOMPARE(ava.id(), QString("cloud:ava"));
        // The catalog gives no language for this voice, so the default is filled in.
        QCOMPARE(ava.language, QString("en-US"));
        QCOMPARE(ava.quality, 2);
        // Joined from the accent and then the character tags; the gender is left out.
        QCOMPARE(ava.description, QString("Irish, warm, low"));
        // Of the two titles given for acme, the later one counts.
        QCOMPARE(ava.vendorTitle, QString("Acme Voices"));
        // The second voice offered is cy, as bo is dropped. An empty vendor title counts as none,
        // and without tags there is no description.
        QVERIFY(!(*voices)[1].vendorTitle && !(*voices)[1].description);
        const auto catalog = first->cachedCatalog();
        QCOMPARE(
            catalog->voice("ava")->sampleURL,
            std::optional<QUrl>(CloudFunctions::voiceBaseURL().resolved(QUrl("/samples/ava.wav"))));
        QCOMPARE(catalog->maxBatchLines, 3);
        // A limit of zero is read as no limit given, which is why the provider below falls back on
        // 5000 characters.
        QVERIFY(!catalog->maxBatchCharacters);

        // A new provider knows the limits and models from the file, before any request.
        service().clearRequests();
        const auto second = provider(store);
        QCOMPARE(second->maxBatchLines(), 3);
        QCOMPARE(second->maxBatchCharacters(), 5000);
        // Bo is not offered as a voice, but the stored catalog still knows its model.
        QCOMPARE(second->modelForVoice("bo"), QString("z-1"));
        QVERIFY(service().requests().empty());
        // Another account's provider does not use the file.
        const auto other = provider(CloudCatalogStore{store.url, QStringLiteral("u2")});
        // The file was written for u1, so for u2 the defaults apply: 25 lines and the model
        // "cloud". A store without an account, below, does not read it either.
        QCOMPARE(other->maxBatchLines(), 25);
        QCOMPARE(other->modelForVoice("bo"), QString("cloud"));
        QVERIFY(!provider(CloudCatalogStore{store.url, std::nullopt})->cachedCatalog());
    }

    void catalogWithdrawnOn404() {
        const CloudCatalogStore store{m_dir.filePath("withdrawn.json"), QStringLiteral("u1")};
        const auto cloud = provider(store);
        QVERIFY(QCoro::waitFor(cloud->fetchCatalog()));
        QVERIFY(QFile::exists(store.url));
        // Only the next catalog request gets the 404; the fetch before it succeeded and wrote the
        // file.
        service().queueFault(FakeVoiceService::catalogPath(), answer(404, "{}"));
        const auto result = QCoro::waitFor(cloud->fetchCatalog());
        QVERIFY(!result);
        // A withdrawn catalog has an error type of its own, apart from the VoiceError given for a
        // malformed one. Here the held catalog and its file both go; a malformed answer leaves the
        // held one in place.
        QVERIFY(std::holds_alternative<CloudCatalogError>(result.error()));
        QVERIFY(!cloud->cachedCatalog());
        QVERIFY(!QFile::exists(store.url));
        QCOMPARE(cloud->maxBatchLines(), 25);
    }

    // One voice without its model fails the whole catalog; the one held before stays.
    void catalogWithAVoiceWithoutModelIsRefused() {
        const auto cloud = provider();
        QVERIFY(QCoro::waitFor(cloud->fetchCatalog()));
        QByteArray broken = catalogJson;
        // The pattern fits bo alone, since cy's model is followed by a sample address. Bo is not
        // even on offer, yet its missing model is enough to refuse the catalog.
        broken.replace("\"model\":\"z-1\",\"availability\"", "\"availability\"");
        // Makes sure the replacement took place; otherwise a valid catalog would be served after
        // the catalog text above is edited.
        QVERIFY(broken != catalogJson);
        service().queueFault(FakeVoiceService::catalogPath(), answer(200, broken));
        const auto result = QCoro::waitFor(cloud->fetchCatalog());
        QVERIFY(!result);
        QCOMPARE(std::get<VoiceError>(result.error()), VoiceError::transport("malformed catalog"));
        QCOMPARE(cloud->modelForVoice("bo"), QString("z-1"));
    }

    void estimates() {
        const auto cloud = provider();
        // Without a catalog, the estimate fetches one and prices every available voice.
        QCOMPARE(*QCoro::waitFor(cloud->estimateCredits(100)), 100 + 0 + 2);
        const auto sent = service().requestsTo(FakeVoiceService::estimatePath());
        // The line count defaults to 0, and bo is left out because it is not available. The body
        // is compared byte for byte, so the order of the keys matters.
        QCOMPARE(sent.back().body, QByteArray("{\"characters\":100,\"lines\":0,"
                                              "\"voiceIds\":[\"ava\",\"cy\"]}"));
        QCOMPARE(sent.back().header("x-vivevod-client"), QByteArray("linux"));
        QVERIFY(sent.back().header("authorization").startsWith("Bearer "));
        service().clearRequests();
        // The fake's prices add up as one credit per character, ten per line and one per voice: 50
        // + 40 + 1 = 91. The voice is named and a catalog is already held, so none is fetched.
        QCOMPARE(*QCoro::waitFor(cloud->estimateCredits(50, 4, {"ava"})), 50 + 40 + 1);
        QVERIFY(service().requestsTo(FakeVoiceService::catalogPath()).empty());
        // The status is fine but the field has the wrong name, so the answer cannot be read and
        // counts as a transport error.
        service().queueFault(FakeVoiceService::estimatePath(), answer(200, "{\"credit\":1}"));
        const auto malformed = QCoro::waitFor(cloud->estimateCredits(50, 4, {"ava"}));
        QCOMPARE(std::get<VoiceError>(malformed.error()),
                 VoiceError::transport("malformed estimate"));
    }

    void batchSucceeds() {
        const auto cloud = provider();
        QVERIFY(QCoro::waitFor(cloud->fetchCatalog()));
        auto requests = lines({"One.", "Two words.", "Gone."});
        // Present but empty, unlike the missing tag of the third line. It must be left out of the
        // body all the same.
        requests[0].tag = QString();
        requests[1].tag = QStringLiteral("softly");
        requests[1].seed = 7;
        // The catalog has no such voice. That fails this line alone: the batch as a whole succeeds
        // and the other lines keep their audio.
        requests[2].voiceId = QStringLiteral("gone");
        const auto results = QCoro::waitFor(cloud->synthesizeBatch(requests, observer(), nullptr));
        QVERIFY(results);
        QCOMPARE(results->size(), std::size_t(3));
        // There are two layers of results: the outer one for the batch, the inner one for each
        // line.
        const SynthesizedAudio& first = *(*results)[0];
        QCOMPARE(first.data, QByteArray("clip:One."));
        QCOMPARE(first.fileExtension, QString("wav"));
        QCOMPARE(first.duration, 0.4);
        QCOMPARE(first.wordTimings, (std::vector<WordTiming>{{0, 4, 0.0, 0.4}}));
        QCOMPARE((*results)[2].error(), VoiceError::unknownVoice("gone"));
        // The balance is reported once for the batch, not once per line.
        QCOMPARE(m_balances, std::vector<std::int64_t>{12});
        QVERIFY(m_waiting.empty());
        // The body's keys are sorted; an empty tag and the pace are never sent.
        const QByteArray body =
            service().requestsTo(FakeVoiceService::synthesizePath()).back().body;
        QVERIFY(body.startsWith("{\"lines\":[{\"delivery\":\"natural\",\"id\":\"0\",\"text\":"));
        QVERIFY(
            body.contains("{\"delivery\":\"natural\",\"id\":\"1\",\"seed\":7,\"tag\":\"softly\""));
        QVERIFY(!body.contains("pace"));
    }

    // Each line takes the last result carrying its id; its error wins over its audio; the
    // extension, duration and words come from the result's fields.
    void resultsAreReadLineByLine_data() {
        QTest::addColumn<QByteArray>("results");
        QTest::addColumn<QStringList>("expected");
        const auto clip = [](const char* bytes) { return QByteArray(bytes).toBase64(); };
        // The answers arrive in reverse order, but the results follow the order of the lines. 1500
        // ms becomes 1.5 seconds, while a duration of zero and an empty word list count as not
        // given.
        QTest::newRow("formats, durations and words")
            << ("[{\"id\":\"1\",\"audio\":\"" + clip("B") +
                "\",\"format\":\"_\",\"durationMs\":0,\"words\":[]},"
                "{\"id\":\"0\",\"audio\":\"" +
                clip("A") +
                "\",\"format\":\"wav\",\"durationMs\":1500,\"words\":[{\"location\":0,"
                "\"length\":3,\"start\":0,\"duration\":0.2}]}]")
            << QStringList{"A wav 1.5 1", "B mp3 - -"};
        // An empty label and one that names no known extension both fall back to mp3. A negative
        // duration is dropped just like zero.
        QTest::newRow("labels that name no known extension")
            << ("[{\"id\":\"0\",\"audio\":\"" + clip("A") +
                "\",\"format\":\"\"},"
                "{\"id\":\"1\",\"audio\":\"" +
                clip("B") + "\",\"format\":\"pcm_16000\",\"durationMs\":-5}]")
            << QStringList{"A mp3 - -", "B mp3 - -"};
        // A retryable error becomes a transport error carrying the service's code. voice_unpriced
        // becomes an unknown voice, named by the voice that was asked for and not by the code.
        QTest::newRow("errors win over audio")
            << ("[{\"id\":\"0\",\"audio\":\"" + clip("A") +
                "\",\"error\":{\"code\":\"overloaded\",\"retryable\":true}},"
                "{\"id\":\"1\",\"error\":{\"code\":\"voice_unpriced\",\"retryable\":false}}]")
            << QStringList{cloudErrorText(VoiceError::transport("overloaded")),
                           cloudErrorText(VoiceError::unknownVoice("ava"))};
        // Id 3 belongs to neither of the two lines and is ignored. Id 0 comes twice and its later
        // audio replaces the error. Nothing answers id 1, which gives "missing result".
        QTest::newRow("stray and repeated ids")
            << ("[{\"id\":\"3\",\"audio\":\"" + clip("C") +
                "\"},{\"id\":\"0\",\"error\":{\"code\":\"first\",\"retryable\":false}},"
                "{\"id\":\"0\",\"audio\":\"" +
                clip("A") + "\"}]")
            << QStringList{"A mp3 - -",
                           cloudErrorText(VoiceError::synthesisFailed("missing result"))};
        // Audio that is absent and audio that cannot be decoded end in the same error.
        QTest::newRow("no audio")
            << QByteArray("[{\"id\":\"0\"},{\"id\":\"1\",\"audio\":\"*not base64*\"}]")
            << QStringList{cloudErrorText(VoiceError::synthesisFailed("no audio")),
                           cloudErrorText(VoiceError::synthesisFailed("no audio"))};
    }
    void resultsAreReadLineByLine() {
        QFETCH(QByteArray, results);
        QFETCH(QStringList, expected);
        const auto cloud = provider();
        service().queueFault(FakeVoiceService::synthesizePath(),
                             answer(200, "{\"results\":" + results + "}"));
        const auto answered = QCoro::waitFor(cloud->synthesizeBatch(lines({"One.", "Two."})));
        QVERIFY(answered);
        QStringList got;
        for (const auto& result : *answered) {
            if (!result) {
                got << cloudErrorText(result.error());
                continue;
            }
            // Written as data, extension, duration and number of words, with a dash for what is
            // missing: "A wav 1.5 1".
            got << QString::fromLatin1(result->data) + u' ' + result->fileExtension + u' ' +
                       (result->duration ? QString::number(*result->duration) : "-") + u' ' +
                       (result->wordTimings ? QString::number(result->wordTimings->size()) : "-");
        }
        QCOMPARE(got, expected);
    }

    void generationRunsThroughBatches() {
        const auto cloud = provider();
        // Has to come first: the catalog lowers the limit from 25 lines to 3, without which the
        // four lines would fit in one batch, and it supplies the model name checked at the end.
        QVERIFY(QCoro::waitFor(cloud->fetchCatalog()));
        const auto cache = VoiceCache::forRoot(m_dir.filePath("clips"),
                                               [] { return QDateTime::currentDateTimeUtc(); });
        PlaybackPlan plan{"P", {}, {}};
        for (const char* text : {"a", "b", "c", "d"}) {
            const SynthesisRequest r = line(QString::fromUtf8(text));
            plan.items.push_back(
                {LineSegmenter::Segment(0, 0, LineSegmenter::Kind::line, "A", {}, r.text, {}),
                 r,
                 VoiceCacheKey(r, *cloud),
                 {},
                 {},
                 {},
                 {}});
        }
        const auto result = QCoro::waitFor(VoiceGenerator(cloud, cache).generate(plan, {}));
        QVERIFY(result.isComplete());
        QCOMPARE(service().requestsTo(FakeVoiceService::synthesizePath()).size(),
                 std::size_t(2));  // 3 lines per batch
        // Item 3 is the fourth line, alone in the second batch, so finding it shows that both
        // batches were stored and not just the first.
        const auto hit = cache->lookup(plan.items[3].key, "P");
        QVERIFY(hit);
        QCOMPARE(hit->entry.model, QString("acme-2"));
        QVERIFY(hit->url.endsWith(".wav"));
    }

    void cutBatchResumesUnderItsRequestId() {
        const auto cloud = provider();
        // Three cut answers in a row: the batch fails and is remembered.
        for (int i = 0; i < 3; ++i) {
            service().queueFault(FakeVoiceService::synthesizePath(), cutBody());
        }
        // One send and two resends use up the three cut answers; after the third the provider
        // gives up.
        const auto failed =
            QCoro::waitFor(cloud->synthesizeBatch(lines({"Cut."}), observer(), nullptr));
        QVERIFY(!failed);
        QCOMPARE(failed.error().kind, VoiceError::Kind::transport);
        // The observer hears of the trouble once and of its end once, not at each resend.
        QCOMPARE(m_waiting, (std::vector<bool>{true, false}));
        auto ids = sentRequestIds();
        QCOMPARE(ids.size(), std::size_t(3));
        // The same id on each send marks them as one batch to the service.
        QVERIFY(ids[0] == ids[1] && ids[1] == ids[2]);
        QVERIFY(QRegularExpression("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$")
                    .match(ids[0])
                    .hasMatch());
        // The same lines again: the service is still busy with it once, then answers.
        m_waiting.clear();
        // A busy answer is waited out here only because the batch was cut before. A fresh batch
        // gets the same answer back as an error.
        service().queueFault(FakeVoiceService::synthesizePath(),
                             answer(429, "{\"code\":\"batch_in_progress\"}"));
        const auto resumed =
            QCoro::waitFor(cloud->synthesizeBatch(lines({"Cut."}), observer(), nullptr));
        QVERIFY(resumed);
        // This covers the whole test, so the resends after a cut went out without any wait; only
        // the busy answer cost five seconds.
        QCOMPARE(m_sleeps, std::vector<double>{5.0});
        QCOMPARE(m_waiting, (std::vector<bool>{true, false}));
        ids = sentRequestIds();
        // Three sends from the failed call, then the busy one and the one that succeeded.
        QCOMPARE(ids.size(), std::size_t(5));
        QCOMPARE(ids[3], ids[0]);
        QCOMPARE(ids[4], ids[0]);
        // Sent once more, the lines are a fresh batch again.
        QVERIFY(QCoro::waitFor(cloud->synthesizeBatch(lines({"Cut."}))));
        // Success ends the memory of the batch. Keeping the old id would tie a new order to the
        // finished one.
        QVERIFY(sentRequestIds().back() != ids[0]);
    }

    // Two cuts are the most a single call can recover from, as the third send is its last.
    void twoCutsThenSuccess() {
        const auto cloud = provider();
        service().queueFault(FakeVoiceService::synthesizePath(), cutBody());
        service().queueFault(FakeVoiceService::synthesizePath(), cutBody());
        const auto results =
            QCoro::waitFor(cloud->synthesizeBatch(lines({"Twice."}), observer(), nullptr));
        QVERIFY(results);
        QCOMPARE(m_waiting, (std::vector<bool>{true, false}));
    }

    // Only the most recent 32 cut batches are remembered: a 33rd pushes out the oldest, which
    // then goes out as a fresh batch.
    void cutBatchesRememberedAreBounded() {
        const auto cloud = provider();
        // A batch is recognised by its lines, so each number needs a text of its own to count as a
        // separate batch.
        const auto numbered = [](int n) {
            auto batch = lines({"x"});
            batch[0].text = QStringLiteral("Line %1.").arg(n);
            return batch;
        };
        // Every answer is cut off while the 33 batches go out: each fails and is remembered
        // under the request id it went out with.
        service().setFault(FakeVoiceService::synthesizePath(), cutBody());
        std::vector<QString> cut;
        for (int n = 0; n < 33; ++n) {
            const auto failed = QCoro::waitFor(cloud->synthesizeBatch(numbered(n)));
            QVERIFY(!failed);
            QCOMPARE(failed.error().kind, VoiceError::Kind::transport);
            // All the sends of one batch share an id, so the last one logged stands for the batch.
            cut.push_back(sentRequestIds().back());
        }
        service().clearFaults();
        // The batches are numbered 0 to 32. With room for 32, number 1 is the oldest one still
        // held and goes out under its old id, while number 0 has been dropped.
        QVERIFY(QCoro::waitFor(cloud->synthesizeBatch(numbered(1))));
        QCOMPARE(sentRequestIds().back(), cut[1]);
        QVERIFY(QCoro::waitFor(cloud->synthesizeBatch(numbered(0))));
        // Compared with all 33 ids, so the dropped batch cannot have borrowed the id of another
        // one either.
        QVERIFY(std::find(cut.begin(), cut.end(), sentRequestIds().back()) == cut.end());
    }

    void resumedBatchAnswered409StartsAfresh() {
        const auto cloud = provider();
        for (int i = 0; i < 3; ++i) {
            service().queueFault(FakeVoiceService::synthesizePath(), cutBody());
        }
        QVERIFY(!QCoro::waitFor(cloud->synthesizeBatch(lines({"Lost."}))));
        // A 409 to a resumed batch means its old id is of no more use. The same call then sends
        // the lines again under a new id, so the caller sees only success.
        service().queueFault(FakeVoiceService::synthesizePath(), answer(409, "{}"));
        const auto results = QCoro::waitFor(cloud->synthesizeBatch(lines({"Lost."})));
        QVERIFY(results);
        const auto ids = sentRequestIds();
        // Three cut sends, the resumed one that got the 409, and the new one.
        QCOMPARE(ids.size(), std::size_t(5));
        QCOMPARE(ids[3], ids[0]);
        QVERIFY(ids[4] != ids[0]);
        // A fresh batch answered 409 fails.
        service().queueFault(FakeVoiceService::synthesizePath(), answer(409, "{}"));
        const auto fresh = QCoro::waitFor(cloud->synthesizeBatch(lines({"New."})));
        // With no earlier id to give up, a second try would change nothing, so the error is
        // returned.
        QCOMPARE(fresh.error(), VoiceError::synthesisFailed("HTTP 409"));
    }

    void serviceRefusals_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("402") << 402 << QByteArray("{}") << int(VoiceError::Kind::paymentRequired)
                             << QString();
        // Also a 429, but the code in the body decides: paused credits are a matter of payment,
        // not of sending too fast.
        QTest::newRow("credits paused") << 429 << QByteArray("{\"code\":\"credits_paused\"}")
                                        << int(VoiceError::Kind::paymentRequired) << QString();
        // Nothing was cut before, so there is no batch of ours to wait for and the answer is
        // passed on at once.
        QTest::newRow("busy on a fresh batch")
            << 429 << QByteArray("{\"code\":\"batch_in_progress\"}")
            << int(VoiceError::Kind::rateLimited) << QString("batch_in_progress");
        // The body cannot be read, so a general text takes the place of the code.
        QTest::newRow("429 without a code")
            << 429 << QByteArray("not json") << int(VoiceError::Kind::rateLimited)
            << QString("rate_limited");
        QTest::newRow("404") << 404 << QByteArray("{}") << int(VoiceError::Kind::unavailable)
                             << QString();
        QTest::newRow("403") << 403 << QByteArray("{}") << int(VoiceError::Kind::unauthorized)
                             << QString();
        QTest::newRow("503") << 503 << QByteArray("{}") << int(VoiceError::Kind::transport)
                             << QString("HTTP 503");
        // The error lacks its "retryable" field. That spoils the whole answer, not just the line
        // it belongs to.
        QTest::newRow("malformed")
            << 200
            << QByteArray(
                   "{\"results\":[{\"id\":\"0\","
                   "\"error\":{\"code\":\"x\"}}]}")
            << int(VoiceError::Kind::transport) << QString("malformed synthesize response");
    }
    void serviceRefusals() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(QString, text);
        const auto cloud = provider();
        service().queueFault(FakeVoiceService::synthesizePath(), answer(status, body));
        const auto result = QCoro::waitFor(cloud->synthesizeBatch(lines({"No."})));
        QVERIFY(!result);
        QCOMPARE(result.error(), (VoiceError{VoiceError::Kind(kind), text}));
        // None of these refusals is waited out.
        QVERIFY(m_sleeps.empty());
        // Nothing was remembered: the same lines go out under a new id.
        QVERIFY(QCoro::waitFor(cloud->synthesizeBatch(lines({"No."}))));
        const auto ids = sentRequestIds();
        // This also shows that the refusal was not resent: a resend would be second in the list
        // and carry the first id.
        QVERIFY(ids[0] != ids[1]);
    }

    void busyServiceIsWaitedForAndGivenUp() {
        const auto cloud = provider();
        // These three cuts fail the first call and leave a remembered batch; only such a batch is
        // waited for.
        for (int i = 0; i < 3; ++i) {
            service().queueFault(FakeVoiceService::synthesizePath(), cutBody());
        }
        QVERIFY(!QCoro::waitFor(cloud->synthesizeBatch(lines({"Busy."}))));
        // Unlike a queued fault, this one answers each request until it is cleared, so the service
        // stays busy.
        service().setFault(FakeVoiceService::synthesizePath(),
                           answer(429, "{\"code\":\"batch_in_progress\"}"));
        const auto result =
            QCoro::waitFor(cloud->synthesizeBatch(lines({"Busy."}), observer(), nullptr));
        QCOMPARE(result.error(), VoiceError::rateLimited("batch_in_progress"));
        // The provider gives up after 36 waits. At five seconds each that is three minutes, which
        // the recorded sleep passes through at once.
        QCOMPARE(m_sleeps.size(), std::size_t(36));
        QCOMPARE(m_waiting, (std::vector<bool>{true, false}));
        // Given up, it stays remembered: the next send resumes it.
        service().clearFaults();
        QVERIFY(QCoro::waitFor(cloud->synthesizeBatch(lines({"Busy."}))));
        const auto ids = sentRequestIds();
        // All those busy answers have not changed the id: the last send still carries the one from
        // the first.
        QCOMPARE(ids.back(), ids.front());
    }

    // A cancelled batch sends nothing more: a wait for a busy service ends at once (with the
    // application's own sleep), an answer still on its way is abandoned, and a batch cancelled
    // before it starts sends nothing. Each is remembered and resumed under its request id.
    void cancelStopsTheBatch() {
        // Built by hand to get timerSleep. The sleep in provider() returns at once, which would
        // leave no wait for a cancel to interrupt.
        const auto cloud = std::make_shared<CloudVoiceProvider>(
            CloudFunctions::voiceBaseURL(), std::make_shared<NetworkVoiceTransport>(), "cloud",
            "linux",
            []() -> QCoro::Task<std::optional<QString>> {
                auto id = co_await CloudFunctions::currentIDToken();
                co_return id ? std::optional<QString>(*id) : std::nullopt;
            },
            nullptr, std::nullopt, CloudVoiceProvider::timerSleep());
        const auto synthesized = [this] {
            return service().requestsTo(FakeVoiceService::synthesizePath()).size();
        };
        // Sends the lines again with the faults cleared and expects exactly one more request,
        // under the id logged last. At least one request must have been logged before, or before -
        // 1 would wrap around. A failed check leaves only this lambda, not the test.
        const auto resumesUnderItsId = [&](std::initializer_list<const char*> texts) {
            service().clearFaults();
            const std::size_t before = sentRequestIds().size();
            QVERIFY(QCoro::waitFor(cloud->synthesizeBatch(lines(texts))));
            const auto ids = sentRequestIds();
            QCOMPARE(ids.size(), before + 1);
            QCOMPARE(ids.back(), ids[before - 1]);
        };

        // Cut, then busy: the resend waits five seconds for the service, and the cancel ends it.
        service().queueFault(FakeVoiceService::synthesizePath(), cutBody());
        // The queued cut is used up first; from then on this fault answers.
        service().setFault(FakeVoiceService::synthesizePath(),
                           answer(429, "{\"code\":\"batch_in_progress\"}"));
        auto busy = std::make_shared<CancelToken>();
        auto waiting = cloud->synthesizeBatch(lines({"Busy."}), observer(), busy);
        // Runs the event loop until both the cut request and the busy one are logged, so that the
        // cancel falls into the wait that follows and not into a send.
        QTRY_COMPARE(synthesized(), std::size_t(2));
        QTRY_COMPARE(m_waiting, std::vector<bool>{true});
        busy->cancel();
        QCOMPARE(QCoro::waitFor(std::move(waiting)).error(), VoiceError::cancelled());
        QCOMPARE(m_waiting, (std::vector<bool>{true, false}));
        // The count is unchanged, so the cancel ended the wait without a last send.
        QCOMPARE(synthesized(), std::size_t(2));
        resumesUnderItsId({"Busy."});

        // An answer the service holds back: the request is abandoned.
        service().clearRequests();
        FakeBackendService::Fault slow;
        // Far longer than the test may take, so the call can only end through the cancel.
        slow.delay = std::chrono::minutes(5);
        service().setFault(FakeVoiceService::synthesizePath(), slow);
        auto held = std::make_shared<CancelToken>();
        auto sent = cloud->synthesizeBatch(
            lines({"Held."}), [](bool) {}, held);
        // The request has to be at the service before the cancel; otherwise this would be the case
        // of a batch that never started.
        QTRY_COMPARE(synthesized(), std::size_t(1));
        held->cancel();
        QCOMPARE(QCoro::waitFor(std::move(sent)).error(), VoiceError::cancelled());
        QCOMPARE(synthesized(), std::size_t(1));
        resumesUnderItsId({"Held."});

        // Cancelled before it starts: no request at all.
        service().clearRequests();
        auto early = std::make_shared<CancelToken>();
        // Cancelled before the token is handed over, so the provider has to look at it before its
        // first request.
        early->cancel();
        const auto never = QCoro::waitFor(cloud->synthesizeBatch(
            lines({"Never."}), [](bool) {}, early));
        QCOMPARE(never.error(), VoiceError::cancelled());
        QCOMPARE(synthesized(), std::size_t(0));
    }

    void samples() {
        const auto cloud = provider();
        service().setRoute("GET", "/samples/ava.wav", 200, "RIFFsample", "audio/x-wav");
        const auto sample = QCoro::waitFor(cloud->sample("ava"));
        // The outer result says whether the call worked, the inner one whether there is a sample.
        // A voice without one is not an error.
        QVERIFY(sample && *sample);
        QCOMPARE((*sample)->data, QByteArray("RIFFsample"));
        QCOMPARE((*sample)->fileExtension, QString("wav"));
        const auto request = service().requestsTo("/samples/ava.wav").back();
        QVERIFY(request.header("authorization").startsWith("Bearer "));
        // A voice without a sample address: nothing, and no request.
        service().clearRequests();
        QVERIFY(!*QCoro::waitFor(cloud->sample("bo")));
        QVERIFY(service().requests().empty());
        // The same address now answers with an empty body. That counts as no sample, and the one
        // loaded before is not handed out in its place.
        service().setRoute("GET", "/samples/ava.wav", 200, "", "audio/x-wav");
        QVERIFY(!*QCoro::waitFor(cloud->sample("ava")));
    }

    void samplesElsewhereGetNoCredentials() {
        // A second local service stands for another origin.
        FakeBackendService elsewhere;
        elsewhere.setRoute("GET", "/cy.mp3", 200, "ID3", "audio/mpeg");
        QByteArray catalog = catalogJson;
        // Points cy's sample at the second service. Its origin differs from that of the voice
        // service, which decides whether credentials go along.
        catalog.replace("https://cdn.example.test/cy.mp3",
                        elsewhere.origin().toString().toUtf8() + "/cy.mp3");
        m_voices->setCatalog("u1", catalog);
        const auto cloud = provider();
        const auto sample = QCoro::waitFor(cloud->sample("cy"));
        // The catalog is shared by all tests, so it is restored before the first check: a failed
        // QVERIFY leaves the function at once and would skip this line.
        m_voices->setCatalog("u1", catalogJson);
        QVERIFY(sample && *sample);
        QCOMPARE((*sample)->fileExtension, QString("mp3"));
        const auto request = elsewhere.requestsTo("/cy.mp3").back();
        // The token and the client header are meant for the voice service alone, so a sample
        // hosted elsewhere is fetched without either.
        QVERIFY(request.header("authorization").isEmpty());
        QVERIFY(request.header("x-vivevod-client").isEmpty());
    }

    void notSignedIn() {
        const auto cloud = std::make_shared<CloudVoiceProvider>(
            CloudFunctions::voiceBaseURL(), std::make_shared<NetworkVoiceTransport>(), "cloud",
            "linux", []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
            nullptr, std::nullopt, CloudVoiceProvider::timerSleep());
        const auto result = QCoro::waitFor(cloud->synthesizeBatch(lines({"x"})));
        QCOMPARE(result.error(), VoiceError::unauthorized());
        QVERIFY(service().requests().empty());
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file; it
// brings in the code moc generates for it.
VIVEVOD_REGISTER_TEST(CloudVoiceTest);
#include "CloudVoiceTest.moc"
