/*
 * Runs the scene and dialogue stores against a fake endpoint that records each request, then
 * checks what was sent, what was cached, how the pending count moved and what reached the disk.
 * The signed-in backend is shared by the whole run, while the folder and the fake endpoint are
 * replaced before each test. Work starts in one of two ways: scheduleIndexing runs in the
 * background and is polled with QTRY macros, whereas index, vectors and embedQuery are awaited to
 * the end. Faults, models and vectors must be set up before the request they are meant for. The
 * last tests check the answer parser and the file storage without a store.
 */
#include "BackendTestEnvironment.h"
#include "EmbeddingsTestSupport.h"
#include "FakeEmbeddings.h"
#include "embeddings/DialogueEmbeddingsStore.h"
#include "embeddings/EmbeddingFileStorage.h"
#include "embeddings/SceneEmbeddingsStore.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include <limits>

using namespace vivevod;
using namespace vivevod::embedtest;
using namespace std::chrono_literals;

namespace {

// Each text carries its number and speaker, so no two lines of one call share a content hash;
// equal texts would be cached once and upset the counts. For "ANA" and 3 the lines run from "Line
// number 0 of ANA." to "Line number 2 of ANA.", at firstIndex to firstIndex + 2.
std::vector<DialogueLine> speech(const QString& character, int count, qsizetype firstIndex = 0) {
    std::vector<DialogueLine> lines;
    for (int i = 0; i < count; ++i) {
        lines.push_back(line(character,
                             QStringLiteral("Line number %1 of %2.").arg(i).arg(character),
                             firstIndex + i));
    }
    return lines;
}

// The highest value a store's pending count reaches while `run` goes on.
struct PendingWatch {
    int highest = 0;
    // Must be created before the run is scheduled, or the rise is missed. The lambda keeps this,
    // so the watch must stay where it was built, and the store must not signal a change after the
    // watch is gone.
    explicit PendingWatch(EmbeddingIndexer& store) {
        QObject::connect(&store, &EmbeddingIndexer::pendingCountChanged, &store,
                         [this, &store] { highest = std::max(highest, store.pendingCount()); });
    }
};

}  // namespace

// The scene and dialogue stores against the fake embeddings endpoint, with their files in a
// folder of the test's own.
class EmbeddingStoresTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::BackendTestEnvironment> m_env;
    // Built on the service that m_env owns, so it is declared after m_env and is destroyed before
    // it.
    std::unique_ptr<test::FakeEmbeddings> m_embeddings;
    std::unique_ptr<QTemporaryDir> m_dir;

    // Gives a path only and creates nothing; tests that expect files rely on the storage to make
    // the folder.
    QString folder(const char* name) const { return m_dir->filePath(QString::fromLatin1(name)); }
    test::FakeBackendService& service() { return m_env->production; }

  private slots:
    // Runs once before the first test, so the sign-in holds for the whole class. A test that needs
    // a signed-out user overrides setSignedIn on its own store instead of signing out here.
    void initTestCase() {
        m_env = std::make_unique<test::BackendTestEnvironment>();
        QVERIFY(m_env->signIn({QStringLiteral("uid-embed"), std::nullopt, true}));
    }
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_embeddings = std::make_unique<test::FakeEmbeddings>(service());
        // A fault queued by one test but not used up would otherwise hit the first request of the
        // next.
        service().clearFaults();
    }

    // A script is embedded once, kept on disk under its project, found again by a store that
    // starts afresh without sending anything, and an edit sends only the scene it changed.
    void scenesAreEmbeddedOnceAndOnlyChangesAreSentAgain() {
        const std::vector<SceneDigest> digests = SceneDigest::digests(scenes(3));
        {
            // The inner block destroys this store before the second one is made, so whatever the
            // second knows must have come from the file.
            SceneEmbeddingsStore store(folder("embeddings"));
            store.scheduleIndexing(QStringLiteral("proj-1"), digests, 0ms);
            QTRY_VERIFY(store.cachedFile(QStringLiteral("proj-1")) != nullptr);
            QCOMPARE(store.pendingCount(), 0);
            QCOMPARE(store.cachedCount(), 3);
            QCOMPARE(m_embeddings->calls().size(), std::size_t(1));
            QCOMPARE(m_embeddings->calls().front().taskHint, QStringLiteral("document"));
            QCOMPARE(m_embeddings->calls().front().texts.size(), 3);
            QCOMPARE(m_embeddings->calls().front().texts.front(), digests.front().text);
            // Files are written in the background, so the check for proj-1.json needs this wait.
            // It has to happen here, while the store still exists.
            store.storage().waitForWrites();
        }
        QVERIFY(QFile::exists(folder("embeddings") + QStringLiteral("/proj-1.json")));

        SceneEmbeddingsStore restarted(folder("embeddings"));
        // The same digests match the hashes in the file, so the answer is complete without a
        // request. The call count of 1 below is still the one made by the first store.
        auto reopened = QCoro::waitFor(restarted.index(QStringLiteral("proj-1"), digests));
        QVERIFY(reopened.has_value());
        QCOMPARE(reopened->vectors.size(), std::size_t(3));
        QCOMPARE(reopened->model, QStringLiteral("fake-embed-1"));
        QCOMPARE(m_embeddings->calls().size(), std::size_t(1));

        std::vector<ScriptElement> edited = scenes(3);
        // Element 3 belongs to the second scene, so only changed[1] gets a new hash and only its
        // text is sent.
        edited[3].content = QStringLiteral("Thunder.");
        const std::vector<SceneDigest> changed = SceneDigest::digests(edited);
        auto after = QCoro::waitFor(restarted.index(QStringLiteral("proj-1"), changed));
        QVERIFY(after.has_value());
        QCOMPARE(m_embeddings->calls().size(), std::size_t(2));
        QCOMPARE(m_embeddings->calls().back().texts, QStringList{changed[1].text});
        QVERIFY(after->vectors.contains(changed[1].contentHash));
        QCOMPARE(after->vectors.size(), std::size_t(4));  // the old scene's vector stays
    }

    // Requests carry at most 32 scenes or 64 lines; the pending count rises by the whole queue
    // when the run starts and falls back when it ends.
    void requestsAreBatched_data() {
        QTest::addColumn<bool>("dialogue");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("batches");
        // The counts are one above each limit, so the split must show: 33 = 32 + 1 and 65 = 64 +
        // 1. An off-by-one in the batch size changes the list of sizes.
        QTest::newRow("33 scenes") << false << 33 << QList<int>{32, 1};
        QTest::newRow("65 lines") << true << 65 << QList<int>{64, 1};
    }
    void requestsAreBatched() {
        QFETCH(bool, dialogue);
        QFETCH(int, count);
        QFETCH(QList<int>, batches);
        SceneEmbeddingsStore scenesStore(std::nullopt);
        DialogueEmbeddingsStore dialogueStore(std::nullopt);
        // The cast on one branch gives both the common base type, so the rest of the test can
        // treat either store alike. Scheduling still goes through the concrete stores, which take
        // different lists.
        EmbeddingIndexer& store =
            dialogue ? static_cast<EmbeddingIndexer&>(dialogueStore) : scenesStore;
        PendingWatch watch(store);
        if (dialogue) {
            dialogueStore.scheduleIndexing(QStringLiteral("p"),
                                           speech(QStringLiteral("ANA"), count), 0ms);
        } else {
            scenesStore.scheduleIndexing(QStringLiteral("p"), SceneDigest::digests(scenes(count)),
                                         0ms);
        }
        QTRY_VERIFY(store.cachedFile(QStringLiteral("p")) != nullptr);
        QList<int> sizes;
        for (const auto& call : m_embeddings->calls()) {
            sizes.append(int(call.texts.size()));
        }
        QCOMPARE(sizes, batches);
        // The peak equals the whole count, 33 or 65, and not the size of the first batch, so what
        // is left is known from the start of the run.
        QCOMPARE(watch.highest, count);
        QCOMPARE(store.pendingCount(), 0);
        QCOMPARE(store.cachedCount(), count);
    }

    // A failed run changes nothing and leaves its description for the pill until a later run
    // succeeds; an answer short of vectors keeps what came and sends the rest next time.
    void failuresAreKeptUntilARunSucceeds() {
        DialogueEmbeddingsStore store(folder("dialogue-embeddings"));
        // The fault is used up by the first request; the second schedule below reaches the normal
        // answer again.
        service().queueFault(QString::fromLatin1(test::FakeEmbeddings::path),
                             {0ms, 503, QByteArrayLiteral("busy"), std::nullopt});
        const auto lines = speech(QStringLiteral("ANA"), 3);
        store.scheduleIndexing(QStringLiteral("p"), lines, 0ms);
        QTRY_VERIFY(store.lastError().has_value());
        QVERIFY(store.lastError()->contains(QLatin1String("HTTP 503")));
        QCOMPARE(store.pendingCount(), 0);
        QCOMPARE(store.cachedFile(QStringLiteral("p")), nullptr);
        // Waiting first makes the empty folder meaningful: a write still under way could otherwise
        // land after the check. An absent folder counts as empty too.
        store.storage().waitForWrites();
        QVERIFY(QDir(folder("dialogue-embeddings")).isEmpty());

        // The answer to three texts now holds two vectors. The run still counts as a success: it
        // clears the old error and keeps both vectors.
        m_embeddings->setDroppedVectors(1);
        store.scheduleIndexing(QStringLiteral("p"), lines, 0ms);
        QTRY_VERIFY(!store.lastError().has_value());
        QCOMPARE(store.cachedCount(), 2);
        m_embeddings->setDroppedVectors(0);
        // Forgets the earlier requests, so that sentTexts below holds just what this last call
        // sends. Vectors are matched to texts in order, so the one left without a vector is
        // lines[2], and it goes out alone.
        m_embeddings->clear();
        QVERIFY(QCoro::waitFor(store.vectors(lines, QStringLiteral("p"))).has_value());
        QCOMPARE(m_embeddings->sentTexts(), QStringList{lines[2].text});
    }

    // A run that a newer schedule or a sign-out replaces is no outcome: it reports no failure,
    // and the pending count never goes below zero.
    void cancelledRunsAreNoOutcome() {
        SceneEmbeddingsStore store(std::nullopt);
        const QString path = QString::fromLatin1(test::FakeEmbeddings::path);
        // The 400 ms delay holds the first request open, so that the second schedule finds a run
        // to replace.
        service().queueFault(path, {400ms, std::nullopt, {}, std::nullopt});
        store.scheduleIndexing(QStringLiteral("p"), SceneDigest::digests(scenes(2)), 0ms);
        // Waiting for the count to reach 2 proves that the first run has begun. Without it the
        // second schedule might replace a run still waiting to start, and nothing would be
        // cancelled midway.
        QTRY_COMPARE(store.pendingCount(), 2);
        store.scheduleIndexing(QStringLiteral("p"), SceneDigest::digests(scenes(3)), 0ms);
        // The replaced run must take its own 2 back. Were they left in, the count would stop at 2
        // instead of 0; were they taken twice, it would fall below zero.
        QTRY_COMPARE(store.cachedCount(), 3);
        QTRY_COMPARE(store.pendingCount(), 0);
        QCOMPARE(store.lastError(), std::optional<QString>());

        service().queueFault(path, {400ms, std::nullopt, {}, std::nullopt});
        // The texts for "q" are built from another word, so this is a fresh run with four scenes
        // to send.
        store.scheduleIndexing(QStringLiteral("q"), SceneDigest::digests(scenes(4, "Hail")), 0ms);
        QTRY_COMPARE(store.pendingCount(), 4);
        // The spy starts after the run is under way and before the reset, so it catches an error
        // signalled by the reset itself as well as one from the late answer.
        QSignalSpy errors(&store, &EmbeddingIndexer::lastErrorChanged);
        store.reset();
        QCOMPARE(store.pendingCount(), 0);
        QCOMPARE(store.cachedCount(), 0);
        // Longer than the 400 ms delay, so the answer to the cancelled request has had time to
        // arrive. It must then neither change the count nor put a file for "q" back in the cache.
        QTest::qWait(700);
        QCOMPARE(store.pendingCount(), 0);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(store.cachedFile(QStringLiteral("q")), nullptr);
    }

    // Nobody signed in when the delay ends: nothing is sent and an old failure is cleared.
    void signedOutSchedulesSendNothing() {
        DialogueEmbeddingsStore store(std::nullopt);
        // The failure gives the store an error to clear. Without it the wait for an empty
        // lastError further down would pass at once and prove nothing.
        service().queueFault(QString::fromLatin1(test::FakeEmbeddings::path),
                             {0ms, 500, {}, std::nullopt});
        store.scheduleIndexing(QStringLiteral("p"), speech(QStringLiteral("ANA"), 2), 0ms);
        QTRY_VERIFY(store.lastError().has_value());
        m_embeddings->clear();
        // The same lines are still without vectors because the first run failed, so only the
        // missing sign-in can explain why no request is made.
        store.setSignedIn([] { return false; });
        store.scheduleIndexing(QStringLiteral("p"), speech(QStringLiteral("ANA"), 2), 0ms);
        QTRY_VERIFY(!store.lastError().has_value());
        QVERIFY(m_embeddings->calls().empty());
    }

    // A change of model in the middle of a run re-embeds every scene of the list, also those
    // the run had already sent in the old space, so none is left without a vector.
    void aChangedSpaceReembedsTheWholeList() {
        SceneEmbeddingsStore store(std::nullopt);
        // Puts one scene into the cache in the space of "model-a", with vectors of length 8,
        // before the model changes.
        m_embeddings->setModel(QStringLiteral("model-a"), 8);
        const std::vector<ScriptElement> first = scenes(1);
        QVERIFY(QCoro::waitFor(store.index(QStringLiteral("p"), SceneDigest::digests(first)))
                    .has_value());
        m_embeddings->clear();
        // The queued model serves the next request only, and the one set after it serves those
        // that follow. The change thus falls between the first batch and the second of the same
        // run.
        m_embeddings->queueModel(QStringLiteral("model-a"), 8);
        m_embeddings->setModel(QStringLiteral("model-b"), 4);
        std::vector<ScriptElement> all = first;
        // One cached scene and 33 new ones make 34 digests, of which 33 are missing at the start,
        // just enough for a second batch.
        for (const ScriptElement& e : scenes(33, QStringLiteral("Snow"))) {
            all.push_back(e);
        }
        const std::vector<SceneDigest> digests = SceneDigest::digests(all);
        PendingWatch watch(store);
        const auto file = QCoro::waitFor(store.index(QStringLiteral("p"), digests));
        QVERIFY(file.has_value());
        QList<int> sizes;
        for (const auto& call : m_embeddings->calls()) {
            sizes.append(int(call.texts.size()));
        }
        // The first 32 come back in "model-a" and the next 1 in "model-b". That one is kept; the
        // 32 just sent and the scene cached earlier are now in the wrong space, so 32 + 1 = 33
        // scenes go out again, as 32 and 1.
        QCOMPARE(sizes, (QList<int>{32, 1, 32, 1}));
        QCOMPARE(file->model, QStringLiteral("model-b"));
        QCOMPARE(file->vectors.size(), digests.size());
        // Vectors of two spaces cannot be compared, so each must have the new length of 4. A
        // leftover of length 8 would show a scene that was not embedded again.
        for (const SceneDigest& digest : digests) {
            QCOMPARE(file->vectors.at(digest.contentHash).size(), std::size_t(4));
        }
        // The second round of 33 is added while the first 33 are still counted, so the peak is 66.
        // Both are taken back when the run ends.
        QCOMPARE(watch.highest, 33 + 33);
        QCOMPARE(store.pendingCount(), 0);
    }

    // Centroids belong to the lines they were computed from; vectors are looked up by the
    // trimmed text.
    void centroidsFollowTheirLines() {
        DialogueEmbeddingsStore store(std::nullopt);
        m_embeddings->setVector(QStringLiteral("One."), {1, 0});
        m_embeddings->setVector(QStringLiteral("Two."), {0, 1});
        // Three numbers where the others have two, so this vector cannot be averaged with them and
        // must be left out of the centroid.
        m_embeddings->setVector(QStringLiteral("Three."), {1, 1, 1});
        const DialogueLine one = line(QStringLiteral("ANA"), QStringLiteral("One."), 1);
        const DialogueLine two = line(QStringLiteral("ANA"), QStringLiteral("Two."), 3);
        const DialogueLine odd = line(QStringLiteral("ANA"), QStringLiteral("Three."), 5);
        const DialogueLine other = line(QStringLiteral("BO"), QStringLiteral("Two."), 7);
        // Before anything is embedded there is no vector to average, so the result is empty and
        // not a vector of zeros.
        QCOMPARE(store.characterCentroid(QStringLiteral("p"), QStringLiteral("ANA"), {one}),
                 std::optional<std::vector<double>>());
        QVERIFY(
            QCoro::waitFor(store.vectors({one, two, odd, other}, QStringLiteral("p"))).has_value());
        QCOMPARE(m_embeddings->sentTexts().size(), 4);  // the same text twice is sent twice
        // Four texts were sent but "Two." appears twice, and vectors are stored by content hash,
        // so three remain.
        QCOMPARE(store.cachedCount(), 3);
        QCOMPARE(store.characterCentroid(QStringLiteral("p"), QStringLiteral("ANA"), {one}),
                 (std::optional<std::vector<double>>{{1, 0}}));
        // The same project and character as in the check before, but more lines: an earlier
        // centroid must not be returned for them. "Three." is skipped for its length and BO's line
        // for its speaker, leaving the mean of {1, 0} and {0, 1}, which is {0.5, 0.5}. Counting
        // BO's "Two." as well would give about {0.33, 0.67}.
        QCOMPARE(store.characterCentroid(QStringLiteral("p"), QStringLiteral("ANA"),
                                         {one, two, odd, other}),
                 (std::optional<std::vector<double>>{{0.5, 0.5}}));
        DialogueLine padded = two;
        padded.text = QStringLiteral("  Two.\n");
        QCOMPARE(store.cachedVector(padded, QStringLiteral("p")),
                 (std::optional<std::vector<double>>{{0, 1}}));
        // Lookups stay within one project: the same line has a vector under "p" but none under
        // "elsewhere".
        QCOMPARE(store.cachedVector(one, QStringLiteral("elsewhere")),
                 std::optional<std::vector<double>>());
        QCOMPARE(DialogueEmbeddingsStore::contentHash(QStringLiteral(" Two.\n")),
                 DialogueEmbeddingsStore::contentHash(QStringLiteral("Two.")));
        store.reset();
        QCOMPARE(store.characterCentroid(QStringLiteral("p"), QStringLiteral("ANA"), {one}),
                 std::optional<std::vector<double>>());
    }

    // The similar-scene search's query is embedded with the hint "query"; an answer without a
    // vector is an error.
    void queriesAreEmbeddedOnTheirOwn() {
        SceneEmbeddingsStore store(std::nullopt);
        // The numbers are exact in binary, so the vector can be compared for equality without a
        // tolerance.
        m_embeddings->setVector(QStringLiteral("storm"), {0.5, 0.25});
        const auto vector = QCoro::waitFor(store.embedQuery(QStringLiteral("storm")));
        QVERIFY(vector.has_value());
        QCOMPARE(*vector, (std::vector<double>{0.5, 0.25}));
        QCOMPARE(m_embeddings->calls().back().taskHint, QStringLiteral("query"));
        // The request holds one text, so dropping one vector leaves an empty list. That must come
        // back as an error, since a caller has no use for a query without a vector.
        m_embeddings->setDroppedVectors(1);
        const auto none = QCoro::waitFor(store.embedQuery(QStringLiteral("storm")));
        QCOMPARE(none.error(), SceneEmbeddingsStore::emptyQueryDescription());
        m_embeddings->setDroppedVectors(0);
    }

    // What the endpoint answers is checked before anything is converted.
    void answersAreCheckedBeforeUse_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("vectors");
        QTest::addColumn<int>("firstLength");
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("dim");
        // In the refused rows the last four columns are fillers; the test reads them only when the
        // answer is accepted.
        QTest::newRow("array") << "[1]" << false << 0 << 0 << "" << 0;
        QTest::newRow("no embeddings") << "{\"model\":\"m\"}" << false << 0 << 0 << "" << 0;
        QTest::newRow("flat numbers") << "{\"embeddings\":[1,2]}" << false << 0 << 0 << "" << 0;
        QTest::newRow("plain") << "{\"embeddings\":[[1,2.5]],\"model\":\"m\",\"dim\":2}" << true
                               << 1 << 2 << "m" << 2;
        // The text and the null are dropped from the vector, leaving 1 and 3, so its length is 2.
        // A model that is not a string becomes "unknown" and a missing dim becomes 0; neither
        // makes the answer fail.
        QTest::newRow("junk entries skipped") << "{\"embeddings\":[[1,\"x\",null,3]],\"model\":7}"
                                              << true << 1 << 2 << "unknown" << 0;
        // A fraction is cut towards zero, not rounded: 7.9 gives 7. The two rows after it hold
        // values too large for the field, which must give 0 and not a wrapped or undefined number.
        QTest::newRow("fractional dim")
            << "{\"embeddings\":[],\"dim\":7.9}" << true << 0 << 0 << "unknown" << 7;
        QTest::newRow("dim out of range")
            << "{\"embeddings\":[],\"dim\":1e300}" << true << 0 << 0 << "unknown" << 0;
        QTest::newRow("huge integer dim")
            << "{\"embeddings\":[],\"dim\":9007199254740993}" << true << 0 << 0 << "unknown" << 0;
    }
    void answersAreCheckedBeforeUse() {
        QFETCH(QString, answer);
        QFETCH(bool, accepted);
        QFETCH(int, vectors);
        QFETCH(int, firstLength);
        QFETCH(QString, model);
        QFETCH(int, dim);
        // The text must be valid JSON in each row, so a refusal below comes from
        // EmbeddingBatch::parse and not from the JSON reader.
        const auto document = json::Document::parse(answer.toUtf8());
        QVERIFY(document.has_value());
        const auto batch = EmbeddingBatch::parse(JSONValue::fromJson(document->root()), nullptr);
        QCOMPARE(batch.has_value(), accepted);
        if (batch) {
            QCOMPARE(int(batch->vectors.size()), vectors);
            // Some accepted rows have an empty list of embeddings, and calling front() on an empty
            // vector is undefined.
            if (vectors > 0) {
                QCOMPARE(int(batch->vectors.front().size()), firstLength);
            }
            QCOMPARE(batch->model, model);
            QCOMPARE(batch->dim, dim);
        }
        // Numbers that are not finite never reach a vector.
        JSONValue::Object odd;
        // JSON text has no way to write infinity or NaN, so this answer is built by hand. Of the
        // three entries only 0.5 may remain, and the infinite dim is reported as 0. The check does
        // not use the row's data and runs again for each row.
        odd[QStringLiteral("embeddings")] = JSONValue(JSONValue::Array{
            JSONValue(JSONValue::Array{JSONValue(std::numeric_limits<double>::infinity()),
                                       JSONValue(std::nan("")), JSONValue(0.5)})});
        odd[QStringLiteral("dim")] = JSONValue(std::numeric_limits<double>::infinity());
        const auto refused = EmbeddingBatch::parse(JSONValue(odd), nullptr);
        QCOMPARE(refused->vectors.front(), std::vector<double>{0.5});
        QCOMPARE(refused->dim, 0);
    }

    // The project id names its file only when it is a plain name; anything else is hashed, so
    // no id can reach outside the folder. Files need all four keys.
    void filesAreNamedSafelyAndReadStrictly() {
        QCOMPARE(EmbeddingFileStorage::fileName(QStringLiteral("A1-b_2")),
                 QStringLiteral("A1-b_2.json"));
        // Each id breaks a different rule for plain names: path characters, length, or a letter
        // outside ASCII. "sha256-x" has no unusual character, but it starts like a hashed name and
        // must not be able to pose as one.
        for (const QString& id :
             {QStringLiteral("../../outside"), QStringLiteral(""), QStringLiteral("a/b"),
              QStringLiteral("sha256-x"), QString(101, QLatin1Char('a')), QStringLiteral("é")}) {
            const QString name = EmbeddingFileStorage::fileName(id);
            QVERIFY2(name.startsWith(QLatin1String("sha256-")) && !name.contains(QLatin1Char('/')),
                     qPrintable(name));
            // The prefix "sha256-" has 7 characters, a SHA-256 digest in hex has 64 and ".json"
            // has 5, 76 together. The name's length therefore does not grow with the id.
            QCOMPARE(name.size(), 7 + 64 + 5);
        }
        // Swapping the slash for an underscore would give both ids the same file, and one project
        // would overwrite the other.
        QVERIFY(EmbeddingFileStorage::fileName(QStringLiteral("a/b")) !=
                EmbeddingFileStorage::fileName(QStringLiteral("a_b")));

        EmbeddingFileStorage storage(folder("files"), &lcSceneEmbeddingsForTests);
        // The project id inside the file differs from the id it is saved under, so the read below
        // can show which of the two comes back.
        const EmbeddingFile file{
            QStringLiteral("inside"), QStringLiteral("m"), 2, {{QStringLiteral("k"), {0.1, -2.0}}}};
        storage.save(QStringLiteral("../x"), file);
        // The save runs in the background, so both the listing and the read need it finished.
        // Exactly one entry in the folder shows that "../x" was not followed as a path.
        storage.waitForWrites();
        QCOMPARE(QDir(folder("files")).entryList(QDir::Files).size(), 1);
        const auto back = storage.read(QStringLiteral("../x"));
        QVERIFY(back.has_value());
        QCOMPARE(back->vectors, file.vectors);
        // The id is returned as the file holds it; it is not replaced by the one used to find the
        // file.
        QCOMPARE(back->projectId, QStringLiteral("inside"));
        // Here "vectors" is missing, and the next case has all four keys but a fractional dim.
        // Files are held to a stricter rule than answers: EmbeddingBatch::parse would cut 1.5 to
        // 1, while decode refuses the whole file.
        QVERIFY(!EmbeddingFileStorage::decode("{\"projectId\":\"p\",\"model\":\"m\",\"dim\":1}"));
        QVERIFY(!EmbeddingFileStorage::decode(
            "{\"projectId\":\"p\",\"model\":\"m\",\"dim\":1.5,\"vectors\":{}}"));
        // Unknown keys are no reason to refuse a file, so one that carries an additional key can
        // still be read.
        QVERIFY(EmbeddingFileStorage::decode(
            "{\"projectId\":\"p\",\"model\":\"m\",\"dim\":1,\"vectors\":{},\"extra\":true}"));
    }

  private:
    // The storage is given the address of this function, not a category object. The static local
    // is created at the first call and lasts until the program ends, so the returned reference
    // stays valid for writes in the background.
    static const QLoggingCategory& lcSceneEmbeddingsForTests() {
        static const QLoggingCategory category("vivevod.test.embeddings");
        return category;
    }
};

VIVEVOD_REGISTER_TEST(EmbeddingStoresTest);
#include "EmbeddingStoresTest.moc"
