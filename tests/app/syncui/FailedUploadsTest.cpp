/*
 * Tests how uploads that sync gave up on are described, retried and dismissed. The text tests feed
 * hand-made records and a fixed time straight into the presentation code, so no session or engine
 * is involved. The end-to-end test runs a fake service, a real engine and the model with its
 * widget: refused commits become listed records, a click on Retry reads the project files again
 * and sends them through the same engine, and the ledger, the file's stored marker and the
 * remaining list show the result. Two smaller tests cover the check made before a retry and render
 * the card in fixed states.
 */
#include "SyncUiEngineSupport.h"
#include "SyncUiTestSupport.h"

#include "support/TestRegistry.h"
#include "syncsession/SyncSessionTestSupport.h"

#include "syncui/FailedUploadPresentation.h"
#include "syncui/FailedUploads.h"
#include "syncui/SyncUiDocumentSync.h"

#include "docsync/SnapshotEnqueueing.h"

#include "SyncCursorStore.h"
#include "SyncEngine.h"
#include "SyncOutbox.h"
#include "SyncWorker.h"
#include "platform/UserDefaults.h"
#include "project/FolFile.h"
#include "project/SyncContentHash.h"

#include <QCoro/QCoroFuture>

#include <QFile>
#include <QFuture>
#include <QLabel>
#include <QPromise>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;
using namespace vivevod::test;
using Reason = FailedUploadPresentation::Reason;
using FA = FailedUploadAction;

namespace {

// A fixed "now" in UTC. Ages are subtracted from it, so boundary values such as 59 and 60 seconds
// are exact and the expected texts do not depend on when the test runs.
const QDateTime kAt(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC);

// Builds a record lying secondsAgo before kAt; a larger number therefore means an older upload.
// Leaving out the error gives a record with no error text, which is a case of its own in the
// reason table.
AbandonedUpload upload(const QString& docId, qint64 secondsAgo,
                       std::optional<QString> error = std::nullopt) {
    return AbandonedUpload{docId, kAt.addSecs(-secondsAgo), 8, std::move(error)};
}

// When each document was seen committed, from the after-commit path.
class RecordingLedger final : public SyncCommitLedger {
  public:
    // Takes the same lock as stamped(), so a commit may be recorded on one thread while the test
    // reads the list on another. The time is dropped because the test compares document ids alone.
    void stamp(const QString& docId, const QDateTime&) override {
        std::lock_guard lock(m_lock);
        m_stamped.push_back(docId);
    }
    // Reports no earlier commit for any document, even one just stamped, so nothing that asks this
    // ledger can depend on its history.
    std::optional<QDateTime> lastCommittedAt(const QString&) const override { return {}; }
    void clear() override {}
    QStringList stamped() const {
        std::lock_guard lock(m_lock);
        return m_stamped;
    }

  private:
    mutable std::mutex m_lock;
    QStringList m_stamped;
};

// Document sync's engine path over the engine of a ready session, counting what is queued.
class CountingEnqueuer final : public SnapshotEnqueueing {
  public:
    explicit CountingEnqueuer(std::shared_ptr<SnapshotEnqueueing> engine)
        : m_engine(std::move(engine)) {}
    void enqueue(QString docId, QByteArray plaintext, bool coalesce,
                 std::optional<QString> contentMarker,
                 std::function<void(std::optional<QString>)> done) override {
        // Counted before forwarding, so the number covers uploads handed to the engine whether or
        // not they later commit. Refused commits count too, which is why the retry test starts
        // from 2 and not 0.
        ++enqueued;
        m_engine->enqueue(std::move(docId), std::move(plaintext), coalesce,
                          std::move(contentMarker), std::move(done));
    }
    void drainAndRecord(std::function<void()> done) override {
        m_engine->drainAndRecord(std::move(done));
    }
    int enqueued = 0;

  private:
    std::shared_ptr<SnapshotEnqueueing> m_engine;
};

// A project file bound to `docId` (none: not bound).
QByteArray projectBoundTo(const std::optional<QString>& docId) {
    // Starts from a real project file so that the result decodes like one on disk. A fixture that
    // can't be opened or decoded gives empty bytes.
    QFile fixture(QStringLiteral(VIVEVOD_FIXTURES_DIR "/project/kept-keys.fol"));
    if (!fixture.open(QIODevice::ReadOnly)) {
        return {};
    }
    auto file = FolFile::decode(fixture.readAll());
    if (!file) {
        return {};
    }
    // Drops whatever binding the fixture carries first. Without this, passing no docId could still
    // give a bound file, and a bound one could keep old sync fields such as a content marker.
    file->metadata.sync.reset();
    if (docId) {
        SyncBinding binding;
        binding.docId = *docId;
        file->metadata.sync = binding;
    }
    return *file->encode();
}

// A file that can't be opened gives the same empty bytes as an empty file; the caller notices
// because decoding the result then has to succeed.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole content, since WriteOnly truncates. It succeeds only when the full byte count
// was accepted, and the file is closed when out goes out of scope, before the caller goes on.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

}  // namespace

class FailedUploadsTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this after each test function, so a session attached by one test does not carry
    // over into the next.
    void cleanup() { SyncSession::standardDetach(); }

    void waitedTexts() {
        // Rows sit on both sides of each change of unit or count, because the wait is rounded
        // down: 119 seconds is still "1 minute" and 120 is "2 minutes". Below a minute there is no
        // text.
        const QList<std::pair<qint64, std::optional<QString>>> table{
            {59, std::nullopt},   {60, "1 minute"}, {119, "1 minute"}, {120, "2 minutes"},
            {3599, "59 minutes"}, {3600, "1 hour"}, {7199, "1 hour"},  {7200, "2 hours"},
            {86399, "23 hours"},  {86400, "1 day"}, {172799, "1 day"}, {172800, "2 days"},
            {-500, std::nullopt}};
        for (const auto& [seconds, text] : table) {
            // A negative row puts the start after kAt: -500 means 500 seconds in the future, as a
            // clock change could cause, and must give no text rather than a negative wait.
            QCOMPARE(waitedDescription(kAt.addSecs(-seconds), kAt), text);
        }
    }

    void reasons() {
        // The reason is read from the error's leading word, and case matters: "unauthorized(token
        // expired)" asks for sign-in, while "Unauthorized(x)" falls back to networkGaveUp. Server
        // errors, rate limits and a missing error share that fallback.
        const QList<std::pair<std::optional<QString>, Reason>> table{
            {std::nullopt, Reason::networkGaveUp},
            {QString(), Reason::networkGaveUp},
            {"forbidden(-)", Reason::needsSignIn},
            {"unauthorized(token expired)", Reason::needsSignIn},
            {"Unauthorized(x)", Reason::networkGaveUp},
            {"notFound(-)", Reason::serverRejected},
            {"clientError(400, bad)", Reason::serverRejected},
            {"conflict(head: seq 4, -)", Reason::supersededByAnotherDevice},
            {"serverError(503, -)", Reason::networkGaveUp},
            {"rateLimited(retryAfter: 30)", Reason::networkGaveUp},
        };
        for (const auto& [text, reason] : table) {
            QCOMPARE(FailedUploadPresentation::reasonOf(text), reason);
        }
    }

    // One row per document, by its earliest upload, oldest first and then by id; unlocated
    // documents get the placeholder and no file; the actions follow the decision table.
    void presentation() {
        // Records each lookup, so the test can check both the order of the documents and that a
        // document with several uploads is looked up once.
        QStringList asked;
        auto documentFor = [&](const QString& id) -> std::optional<FailedUploadDocument> {
            asked << id;
            // Ids starting with "doc_" can be located and are named by the rest, so "doc_a"
            // becomes "a". Other ids stand for documents without a known file.
            if (id.startsWith("doc_")) {
                return FailedUploadDocument{id.mid(4), "/scripts/" + id + ".fol"};
            }
            return std::nullopt;
        };
        // An empty list gives no presentation at all, and must not cost a lookup either.
        QVERIFY(!FailedUploadPresentation::make({}, documentFor, true, kAt));
        QVERIFY(asked.isEmpty());

        // Five uploads for four documents. doc_b appears at 7200 and 9000 seconds and counts from
        // 9000, which ties it with doc_c and 0123456789A; the tie is settled by id. doc_a, at 90
        // seconds, comes last.
        const auto p = *FailedUploadPresentation::make(
            {upload("doc_b", 7200, "unauthorized(-)"), upload("doc_a", 90, "serverError(500, -)"),
             upload("doc_b", 9000, "unauthorized(-)"), upload("doc_c", 9000),
             upload("0123456789A", 9000, "clientError(400, -)")},
            documentFor, true, kAt);
        QCOMPARE(asked, (QStringList{"0123456789A", "doc_b", "doc_c", "doc_a"}));
        // An id of eleven characters is cut to ten plus an ellipsis. The ten-character id further
        // down is shown whole, which fixes the limit.
        QCOMPARE(p.documents[0].name, "A document Vivevod can't locate (0123456789…)");
        QVERIFY(!p.documents[0].isNamed);
        QCOMPARE(p.documents[1].waitingSince, kAt.addSecs(-9000));
        // The document without a file is left out, since a retry needs a file to read; the others
        // keep their display order.
        QCOMPARE(p.retryableDocIds, (QStringList{"doc_b", "doc_c", "doc_a"}));
        QCOMPARE(p.reason, Reason::mixed);
        QCOMPARE(p.statusLine, "4 documents haven't uploaded yet");
        // 9000 seconds is two and a half hours, rounded down to 2.
        QCOMPARE(p.detailLine, std::optional<QString>("The oldest has been waiting 2 hours"));
        QCOMPARE(p.documentLines[3], "a — waiting 1 minute");
        // Sign-in is not offered when the reasons are mixed, nor the file manager when several
        // documents are listed.
        QCOMPARE(p.actions, (QList<FA>{FA::retryNow, FA::dismiss}));
        QVERIFY(p.message.contains("These stopped for different reasons"));
        QVERIFY(p.message.endsWith("anything you've written since is included."));

        const auto one = *FailedUploadPresentation::make({upload("doc_x", 30, "forbidden(-)")},
                                                         documentFor, true, kAt);
        QCOMPARE(one.statusLine, "1 document hasn't uploaded yet");
        // At 30 seconds there is no wait text yet, so the detail line is absent and the document
        // line is the bare name.
        QCOMPARE(one.detailLine, std::nullopt);
        QCOMPARE(one.documentLines, QStringList{"x"});
        QCOMPARE(one.actions,
                 (QList<FA>{FA::signInAgain, FA::retryNow, FA::revealInFileManager, FA::dismiss}));
        const auto offline =
            *FailedUploadPresentation::make({upload("doc_x", 30)}, documentFor, false, kAt);
        // With retry unavailable the Retry action disappears, but the file can still be shown and
        // the entry dismissed.
        QCOMPARE(offline.actions, (QList<FA>{FA::revealInFileManager, FA::dismiss}));
        QVERIFY(offline.message.contains("upload it in the background"));
        QVERIFY(offline.message.endsWith("nothing is lost either way."));
        const auto lost =
            *FailedUploadPresentation::make({upload("0123456789", 30)}, documentFor, true, kAt);
        QCOMPARE(lost.documents[0].name, "A document Vivevod can't locate (0123456789)");
        // Retry is available here, yet without a file there is nothing to send or show, so
        // dismissing is all that remains.
        QCOMPARE(lost.actions, QList<FA>{FA::dismiss});
        QVERIFY(lost.message.endsWith("a fresh upload is queued automatically."));
        // An upload that lost a race and is still listed has no conflict copy yet (a settled
        // race leaves nothing listed): the text says what happens, not that a copy exists.
        const auto behind = *FailedUploadPresentation::make(
            {upload("doc_x", 30, "conflict(head: seq 4, -)")}, documentFor, true, kAt);
        QCOMPARE(behind.reason, Reason::supersededByAnotherDevice);
        QVERIFY(!behind.message.contains("has also saved it"));
        QVERIFY(behind.message.contains("As soon as it can"));
    }

    // On the fake service: an upload the service refuses is abandoned and listed; Retry sends
    // the file as it is now and it commits. A file that no longer binds to the document, or is
    // kept off sync, is not sent and says why. Dismiss clears the list.
    void abandonedUploadRetriedAndCommitted() {
        SyncAccount account;
        Home home;
        auto session = home.session(account);
        QCoro::waitFor(session->refresh());
        // Has to finish before the engine is built, which takes the vault key and device id from
        // the session.
        QCoro::waitFor(session->enableSync({home.deviceSource(), home.registerPasskey()}));
        QTemporaryDir outbox;
        const auto engine = engineFor(account, session->bindingCapability()->vaultKey,
                                      session->deviceIdentity()->deviceId, outbox.path());
        // Wraps the engine that the retry also uploads through, so listing, retrying and
        // dismissing all act on the same set of abandoned uploads.
        const auto durable = std::make_shared<DurableAbandonedUploads>(engine);
        sync::SyncClient client = account.client();
        const QString docId = QCoro::waitFor(client.createDocument("FOLM"))->docId;
        const QString other = QCoro::waitFor(client.createDocument("FOLM"))->docId;

        QTemporaryDir folder;
        const QString path = folder.filePath("Pilot.fol");
        const QString otherPath = folder.filePath("Other.fol");
        QVERIFY(writeFile(path, projectBoundTo(docId)));
        QVERIFY(writeFile(otherPath, projectBoundTo(other)));

        // The retry goes through document sync's engine path: a commit stamps the ledger and
        // writes its marker into the file recorded for the document.
        auto ledger = std::make_shared<RecordingLedger>();
        SyncCommitBookkeeping bookkeeping;
        // A raw pointer: the ledger must outlive the enqueuer that receives this bookkeeping.
        // Declaring ledger before retrySink ensures that, as locals are destroyed in reverse
        // order.
        bookkeeping.ledger = ledger.get();
        bookkeeping.commitMarkers = SyncCommitMarkerWriter::standard();
        // Captures by value because the function moves into the enqueuer with the rest of the
        // bookkeeping and is called later, when a commit needs the path of its file.
        bookkeeping.commitMarkers.recordedURL = [=](const QString& id) -> std::optional<QString> {
            if (id == docId) {
                return path;
            }
            if (id == other) {
                return otherPath;
            }
            return std::nullopt;
        };
        auto retrySink = std::make_shared<CountingEnqueuer>(
            std::make_shared<EngineSnapshotEnqueuer>(engine, std::move(bookkeeping)));
        FakeBackendService::Fault refused;
        refused.status = 401;
        // Faults are set per document on the commit path, so creating the documents above was
        // unaffected and both uploads fail at the commit.
        account.backend.setFault(QStringLiteral("/v1/me/sync/documents/%1/commit").arg(docId),
                                 refused);
        account.backend.setFault(QStringLiteral("/v1/me/sync/documents/%1/commit").arg(other),
                                 refused);
        QVERIFY(QCoro::waitFor(syncui_engine::enqueue(retrySink, docId, "old words", false, {})));
        QVERIFY(QCoro::waitFor(syncui_engine::enqueue(retrySink, other, "old words", false, {})));
        // Runs the queue so that both uploads meet the 401 and are abandoned. The empty ledger
        // afterwards shows that a refused commit is not recorded as done.
        QCoro::waitFor(syncui_engine::drainAndRecord(retrySink));
        QVERIFY(ledger->stamped().isEmpty());
        // Must come before the retry, which would otherwise be refused in the same way.
        account.backend.clearFaults();

        QStringList revealed;
        FailedUploadModel::Inputs inputs;
        inputs.loadAbandoned = [durable] { return durable->abandonedUploads(); };
        // Captures locals by reference, which holds because the model is declared after them and
        // so is destroyed first.
        inputs.documentFor = [&](const QString& id) -> std::optional<FailedUploadDocument> {
            if (id == docId) {
                return FailedUploadDocument{"Pilot", path};
            }
            if (id == other) {
                return FailedUploadDocument{"Other", otherPath};
            }
            return std::nullopt;
        };
        inputs.readFile = [](const QString& p) -> std::expected<QByteArray, QString> {
            QFile file(p);
            if (!file.open(QIODevice::ReadOnly)) {
                return std::unexpected(file.errorString());
            }
            return file.readAll();
        };
        // The counting wrapper, not the bare engine, so the test can tell a file that was refused
        // locally from one that was sent.
        inputs.sink = retrySink;
        inputs.resolver = durable;
        inputs.retryAvailable = true;
        inputs.reveal = [&](const QString& p) { revealed << p; };
        FailedUploadModel model(inputs);
        FailedUploadSection section(&model);
        section.show();
        model.loadIfNeeded();
        // Asking a second time must not disturb the result: the checks below still expect one
        // presentation with two documents.
        model.loadIfNeeded();
        // Loading finishes asynchronously, so the check is repeated while the event loop runs.
        QTRY_VERIFY(model.presentation());
        QCOMPARE(model.presentation()->reason, Reason::needsSignIn);
        QCOMPARE(model.presentation()->documents.size(), 2);
        QTRY_VERIFY(buttonTitled(&section, "Retry"));
        QCOMPARE(buttonTitles(&section), (QStringList{"Sign in again", "Retry", "Dismiss"}));

        // The second file now belongs to another document: it is refused, the first goes.
        QByteArray current = projectBoundTo(docId);
        // The exact bytes are kept in current because the commit later writes a marker into the
        // file, after which the file no longer equals what was uploaded.
        QVERIFY(writeFile(path, current));
        QVERIFY(writeFile(otherPath, projectBoundTo(QStringLiteral("doc_somewhere_else"))));
        QTest::mouseClick(buttonTitled(&section, "Retry"), Qt::LeftButton);
        // Two uploads came from the setup, so 3 means exactly one file was sent. Had the rebound
        // file gone too, the count would reach 4 and the wait would time out.
        QTRY_VERIFY_WITH_TIMEOUT(!model.isRetrying() && retrySink->enqueued == 3, 30000);
        QTRY_VERIFY(model.presentation() && model.presentation()->documents.size() == 1);
        QCOMPARE(ledger->stamped(), QStringList{docId});
        const auto committed = FolFile::decode(readFile(path));
        QVERIFY(committed && committed->metadata.sync);
        // The marker is that of the project bytes, not of the "old words" queued at first, which
        // shows that the retry read the file anew.
        QCOMPARE(committed->metadata.sync->lastSyncedContentHash,
                 SyncContentHash::markerForPlaintext(current));
        QCOMPARE(model.presentation()->documents[0].docId, other);
        QCOMPARE(model.refusals(),
                 QStringList{"'Other' is no longer linked to this document in sync, so it wasn't "
                             "uploaded."});
        QTRY_VERIFY(section.findChild<QLabel*>("refusals"));

        // Only one document is left: it can be shown in the file manager.
        QTRY_VERIFY(buttonTitled(&section, "Show in File Manager"));
        // The path handed to reveal is the one documentFor gave for the remaining document.
        QTest::mouseClick(buttonTitled(&section, "Show in File Manager"), Qt::LeftButton);
        QCOMPARE(revealed, QStringList{otherPath});

        QTest::mouseClick(buttonTitled(&section, "Dismiss"), Qt::LeftButton);
        QTRY_VERIFY(!model.presentation());
        QTRY_VERIFY(!section.view());
        // Asks the engine's own list, as an empty model alone would not prove that the record is
        // gone.
        QVERIFY(QCoro::waitFor(durable->abandonedUploads()).empty());
    }

    // A file on the list of files kept off sync is not sent.
    void optedOutFileIsNotSent() {
        QTemporaryDir folder;
        const QString path = folder.filePath("Kept.fol");
        const QByteArray bytes = projectBoundTo(QStringLiteral("doc_kept"));
        QVERIFY(writeFile(path, bytes));
        const FailedUploadRetryCheck check = standardFailedUploadRetryCheck();
        // No value means the file may be sent; otherwise the value is the text shown to the user.
        // A different document id and bytes that are not a project are both refused below.
        QCOMPARE(check("doc_kept", "Kept", path, bytes), std::nullopt);
        QVERIFY(check("doc_other", "Kept", path, bytes));
        QVERIFY(check("doc_kept", "Kept", path, "not a project"));
        UserDefaults& defaults = UserDefaults::standard();
        // The standard defaults are shared by the whole process, so the value in place is kept and
        // written back after the comparison; if there was none, a null value is written.
        const auto before = defaults.objectForKey("vivevod.sync.documentOptOut");
        // The entry spells the path with "/./" in it, so a match requires comparing normalized
        // paths rather than raw strings. The check was created before this change and must still
        // see it, so the list can't be captured at creation.
        defaults.setValue("vivevod.sync.documentOptOut",
                          JSONValue(JSONValue::Array{JSONValue(folder.path() + "/./Kept.fol")}));
        QCOMPARE(check("doc_kept", "Kept", path, bytes),
                 std::optional<QString>(
                     "'Kept' is kept off sync on this computer, so it wasn't uploaded."));
        defaults.setValue("vivevod.sync.documentOptOut", before.value_or(JSONValue()));
    }

    void renderCard() {
        auto documentFor = [](const QString& id) -> std::optional<FailedUploadDocument> {
            if (id == "doc_1") {
                return FailedUploadDocument{"The Long Night", "/tmp/The Long Night.fol"};
            }
            return std::nullopt;
        };
        // 7300 seconds gives a wait of 2 hours, and the single located document brings the
        // sign-in, retry and file manager actions onto the card.
        const auto one = *FailedUploadPresentation::make({upload("doc_1", 7300, "unauthorized(-)")},
                                                         documentFor, true, kAt);
        renderSyncUiBoth("failed-uploads-one", [&] {
            return std::make_unique<FailedUploadView>(one, false, QStringList());
        });
        // Mixes a named document waiting 1 day (90000 seconds) with one that can't be located,
        // waiting 5 minutes, whose placeholder shortens the id to "doc_2b3c4d…".
        const auto several = *FailedUploadPresentation::make(
            {upload("doc_1", 90000, "serverError(503, -)"), upload("doc_2b3c4d5e6f7", 300)},
            documentFor, true, kAt);
        renderSyncUiBoth("failed-uploads-retrying", [&] {
            // Passing true draws the card as it looks during a retry, here together with a refusal
            // line, so both states are rendered at once.
            return std::make_unique<FailedUploadView>(
                several, true,
                QStringList{"'Draft' is kept off sync on this computer, so it wasn't uploaded."});
        });
    }
};

// The class is declared in a .cpp file with Q_OBJECT, so the moc output has to be included after
// it for its meta-object code to be built.
VIVEVOD_REGISTER_TEST(FailedUploadsTest);
#include "FailedUploadsTest.moc"
