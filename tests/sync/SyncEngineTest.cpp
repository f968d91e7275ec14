#include "SyncPullTrace.h"
#include "SyncTestSupport.h"
#include "SyncWorker.h"
#include "project/FolFile.h"
#include "support/EndWithTest.h"
#include "support/TestRegistry.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;
using namespace vivevod::sync;
using namespace vivevod::sync::test;
using Fault = vivevod::test::FakeBackendService::Fault;

namespace {

// The local files of one machine as document sync coordination would keep them: per document
// the file name, its binding (last synced sequence number and version) and its content.
class LocalLibrary : public LocalDocumentStateProviding, public CurrentSnapshotProviding {
  public:
    struct File {
        QString filename;
        std::int64_t lastSyncedSeq = 0;
        std::optional<QString> lastSyncedVersionId;
        QByteArray content;
        bool dirty = false;
    };
    std::map<QString, File> files;
    std::vector<SyncPullEvent> applied;

    QCoro::Task<std::optional<LocalDocumentState>> localState(QString docId) override {
        const auto it = files.find(docId);
        if (it == files.end()) {
            co_return std::nullopt;
        }
        co_return LocalDocumentState{docId, it->second.filename, it->second.lastSyncedSeq,
                                     it->second.lastSyncedVersionId, it->second.dirty};
    }
    QCoro::Task<std::optional<LocalChainPosition>> chainPosition(QString docId) override {
        const auto it = files.find(docId);
        if (it == files.end()) {
            co_return std::nullopt;
        }
        co_return LocalChainPosition{it->second.lastSyncedSeq, it->second.lastSyncedVersionId};
    }
    QCoro::Task<std::optional<CurrentSnapshot>> currentSnapshot(QString docId) override {
        const auto it = files.find(docId);
        if (it == files.end()) {
            co_return std::nullopt;
        }
        co_return CurrentSnapshot{it->second.content, std::nullopt};
    }

    // What the pull driver does with a page.
    SyncPullApply applier() {
        return
            [this](std::vector<SyncPullEvent> events) -> QCoro::Task<std::expected<void, QString>> {
                for (const SyncPullEvent& e : events) {
                    applied.push_back(e);
                    if (e.kind == SyncPullEvent::Kind::newDocument) {
                        files[e.docId] = File{QStringLiteral("Pilot.fol"), e.seq, e.versionId,
                                              e.plaintext, false};
                    } else if (e.kind == SyncPullEvent::Kind::fastForward) {
                        File& f = files[e.docId];
                        f.lastSyncedSeq = e.fastForward.newParentSeq;
                        f.lastSyncedVersionId = e.fastForward.adoptVersionId;
                        f.content = e.plaintext;
                    }
                }
                co_return std::expected<void, QString>();
            };
    }
    // What the coordinator records after a committed version.
    void record(const SyncEngineOutcome& outcome, const QByteArray& content) {
        File& f = files[outcome.docId];
        if (f.filename.isEmpty()) {
            f.filename = QStringLiteral("Pilot.fol");
        }
        f.lastSyncedSeq = outcome.seq;
        f.lastSyncedVersionId = outcome.versionId;
        f.content = content;
        f.dirty = false;
    }
};

struct Machine {
    QTemporaryDir dir;
    QDateTime now = QDateTime(QDate(2025, 3, 5), QTime(14, 3, 9), Qt::LocalTime);
    std::shared_ptr<LocalLibrary> library = std::make_shared<LocalLibrary>();
    std::shared_ptr<SyncOutbox> outbox;
    std::shared_ptr<FileSyncCursorStore> cursor;
    std::unique_ptr<SyncEngine> engine;
    SyncClient client;
    QString ownerScope;
    VaultKey key;
    QString name;
    bool withOpener = true;
    std::uint32_t epoch = 0;

    Machine(const SyncClient& serviceClient, const QString& scope, const VaultKey& libraryKey,
            const QString& deviceName, bool opens = true, std::uint32_t keyEpoch = 0)
        : client(serviceClient),
          ownerScope(scope),
          key(libraryKey),
          name(deviceName),
          withOpener(opens),
          epoch(keyEpoch) {
        start();
        auto device = run(SyncClient(client).enrollDevice(SyncDevicePlatform::linuxDesktop, name,
                                                          QByteArray(32, 'k')));
        engine->setDeviceId(device ? device->deviceId : QString());
    }
    // A new engine over this machine's files (its outbox, cursor and seen versions), as after a
    // restart of the application.
    void start() {
        const QString deviceId = engine ? engine->deviceId() : QString();
        engine.reset();
        outbox = std::make_shared<SyncOutbox>(dir.filePath("outbox.json"), [this] { return now; });
        cursor = std::make_shared<FileSyncCursorStore>(dir.filePath("cursor.json"));
        auto sealer = std::make_shared<VaultSnapshotSealer>(key, epoch);
        engine = std::make_unique<SyncEngine>(SyncEngine::Dependencies{
            client, outbox, sealer, ownerScope, cursor,
            withOpener ? sealer : std::shared_ptr<VaultSnapshotSealer>(), nullptr, library, library,
            name, [this] { return now; },
            std::make_shared<SyncSeenVersions>(dir.filePath("seen-versions.json"))});
        engine->setDeviceId(deviceId);
    }
    std::vector<SyncEngineOutcome> save(const QString& docId, const QByteArray& content) {
        library->files[docId].content = content;
        auto item =
            run(engine->enqueue(docId, content, SnapshotCheckpointStyle::ownVersion, std::nullopt));
        if (!item) {
            return {};
        }
        auto outcomes = run(engine->drain());
        for (const auto& o : outcomes) {
            if (o.kind == SyncEngineOutcome::Kind::committed) {
                library->record(o, content);
            }
        }
        return outcomes;
    }
    std::expected<void, QString> pull() { return run(engine->pull(library->applier())); }
};

VaultKey newKey() {
    return VaultKey::generate().value();
}

// A project file bound to `docId` whose logline is `text`.
QByteArray projectFile(const QString& docId, const QString& text) {
    return QStringLiteral(
               R"({"current":{"logline":"%2","script":{"elements":[],"id":"s-1","metadata":{}}},)"
               R"("history":[],"metadata":{"createdAt":0,"lastModified":0,"projectId":"p-1",)"
               R"("sync":{"docId":"%1","lastSyncedSeq":0}},"version":1})")
        .arg(docId, text)
        .toUtf8();
}

// The logline of a project file, or the bytes themselves when they are none.
QString textOf(const QByteArray& plaintext) {
    const auto file = FolFile::decode(plaintext);
    return file ? file->current.logline.value_or(QString()) : QString::fromUtf8(plaintext);
}

// The network transport, except that while `cut` is set a body from storage arrives as a body
// sent without its length (chunked) and cut halfway would when Qt ends it as complete.
class CuttingStorage : public SyncTransport {
  public:
    bool cut = false;
    QCoro::Task<std::expected<SyncHttpAnswer, SyncError>> send(SyncHttpRequest request) override {
        const bool storage = request.url.path().startsWith(QLatin1String("/storage/"));
        auto answer = co_await m_network.send(std::move(request));
        if (cut && storage && answer) {
            answer->body.truncate(answer->body.size() / 2);
            std::erase_if(answer->headers, [](const auto& header) {
                return header.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
            });
        }
        co_return answer;
    }

  private:
    NetworkSyncTransport m_network;
};

}  // namespace

class SyncEngineTest : public QObject {
    Q_OBJECT
  private slots:
    void twoMachinesOfOneAccountConverge() {
        SyncServiceFixture f;
        const VaultKey key = newKey();
        Machine a(f.client(), f.ownerScope, key, QStringLiteral("Studio"));
        Machine b(f.client(), f.ownerScope, key, QStringLiteral("Writing Desk"));
        const QString doc = f.createDocument();

        auto first = a.save(doc, "draft one");
        QCOMPARE(first.size(), std::size_t(1));
        QCOMPARE(first[0].kind, SyncEngineOutcome::Kind::committed);
        QCOMPARE(first[0].seq, 1);
        // The service holds only sealed bytes.
        QVERIFY(!f.service.versions(doc).at(0).body.contains("draft one"));

        QVERIFY(b.pull());
        QCOMPARE(b.library->applied.back().kind, SyncPullEvent::Kind::newDocument);
        QCOMPARE(b.library->files[doc].content, QByteArray("draft one"));
        // A's own version comes back on its feed and costs nothing.
        f.backend.clearRequests();
        QVERIFY(a.pull());
        QVERIFY(f.backend.requestsTo("/v1/me/sync/download-urls").empty());

        QCOMPARE(a.save(doc, "draft two").at(0).seq, 2);
        QVERIFY(b.pull());
        const SyncPullEvent forward = b.library->applied.back();
        QCOMPARE(forward.kind, SyncPullEvent::Kind::fastForward);
        QCOMPARE(forward.fastForward.newParentSeq, 2);
        QCOMPARE(b.library->files[doc].content, QByteArray("draft two"));

        // Both change the document at once: one commit, one conflict copy, nothing lost.
        a.library->files[doc].content = "A's third";
        b.library->files[doc].content = "B's third";
        QVERIFY(run(a.engine->enqueue(doc, "A's third", SnapshotCheckpointStyle::ownVersion, {})));
        QVERIFY(run(b.engine->enqueue(doc, "B's third", SnapshotCheckpointStyle::ownVersion, {})));
        const auto won = run(a.engine->drain());
        QCOMPARE(won.at(0).kind, SyncEngineOutcome::Kind::committed);
        a.library->record(won.at(0), "A's third");
        const auto lost = run(b.engine->drain());
        QCOMPARE(lost.size(), std::size_t(1));
        QCOMPARE(lost[0].kind, SyncEngineOutcome::Kind::conflicted);
        QCOMPARE(lost[0].head->seq, 3);
        const auto context = run(b.engine->pushConflictCopyContext(lost[0])).value();
        QVERIFY(context.ready);
        QCOMPARE(context.copy.losingPlaintext, QByteArray("B's third"));
        QCOMPARE(context.copy.plan.conflictFilename,
                 QStringLiteral("Pilot (conflicted copy from Writing Desk, 5 Mar 2025 at "
                                "14.03.09).fol"));
        QCOMPARE(context.copy.plan.originalContinuesFromVersionId, *lost[0].head->versionId);
        QCOMPARE(b.outbox->abandonedItems().back().lastFailureClass,
                 std::optional(OutboxFailureClass::superseded));
        QVERIFY(b.pull());
        QCOMPARE(b.library->files[doc].content, QByteArray("A's third"));
        QCOMPARE(f.service.versions(doc).size(), std::size_t(3));
        QVERIFY(!run(a.engine->pushConflictCopyContext(won.at(0))));
    }

    // Why a version was passed over or fetched goes to the pull trace's sink, line by line, and
    // nowhere else: not to the log, and nowhere at all once the sink is removed.
    void pullTraceLinesGoToTheSink() {
        SyncServiceFixture f;
        const VaultKey key = newKey();
        const QString doc = f.createDocument();
        Machine writer(f.client(), f.ownerScope, key, QStringLiteral("Writer"));
        Machine reader(f.client(), f.ownerScope, key, QStringLiteral("Reader"));
        const auto saved = writer.save(doc, "draft one");
        QCOMPARE(saved.size(), std::size_t(1));
        const QString version = saved.at(0).versionId;
        // The reader already holds the document, one edit ahead of what it synced.
        reader.library->files[doc] =
            LocalLibrary::File{QStringLiteral("Pilot.fol"), 0, std::nullopt, "draft zero", true};

        static QStringList logged;
        logged.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { logged << text; });
        QList<std::pair<QString, QString>> lines;
        SyncPullTrace::setSink([&lines](const QString& tag, const QString& message) {
            lines.append({tag, message});
        });
        const bool pulled = writer.pull() && reader.pull();
        SyncPullTrace::setSink(nullptr);
        const QString head = QStringLiteral("doc=%1 version=%2 seq=1").arg(doc, version);
        QVERIFY(pulled);
        QCOMPARE(lines,
                 (QList<std::pair<QString, QString>>{
                     {QStringLiteral("pull-skip"),
                      head + " reason=in-memory knownHeadVersion (this process committed it)"},
                     {QStringLiteral("pull-fetch"),
                      head + " localSeq=0 localVersion=nil hasUncommittedEdits=true"}}));
        QCOMPARE(reader.library->applied.back().kind, SyncPullEvent::Kind::fastForward);

        // Without a sink the same lines are dropped.
        lines.clear();
        Machine another(f.client(), f.ownerScope, key, QStringLiteral("Another"));
        another.library->files[doc] =
            LocalLibrary::File{QStringLiteral("Pilot.fol"), 0, std::nullopt, "draft zero", true};
        QVERIFY(another.pull());
        qInstallMessageHandler(previous);
        QVERIFY(lines.isEmpty());
        QVERIFY2(logged.filter(QStringLiteral("pull-")).isEmpty(),
                 qPrintable(logged.join(QLatin1Char('\n'))));
    }

    // A computer stops with a version of its own still queued (killed while the service held
    // the push) and starts again. The service's head is the very version its file was last
    // synced to: that is neither news nor a conflict, and the queued version goes up on top of
    // it.
    void aRestartWithAQueuedVersionSeesNoConflict() {
        SyncServiceFixture f;
        const VaultKey key = newKey();
        const QString doc = f.createDocument();
        Machine a(f.client(), f.ownerScope, key, QStringLiteral("Studio"));
        const auto first = a.save(doc, "draft one");
        QCOMPARE(first.at(0).kind, SyncEngineOutcome::Kind::committed);
        LocalLibrary::File& file = a.library->files[doc];
        file.content = "draft two";
        file.dirty = true;
        QVERIFY(run(a.engine->enqueue(doc, "draft two", SnapshotCheckpointStyle::ownVersion, {})));

        a.start();
        f.backend.clearRequests();
        QList<std::pair<QString, QString>> lines;
        SyncPullTrace::setSink([&lines](const QString& tag, const QString& message) {
            lines.append({tag, message});
        });
        const bool pulled = bool(a.pull());
        SyncPullTrace::setSink(nullptr);
        QVERIFY(pulled);
        QVERIFY(a.library->applied.empty());
        QVERIFY(f.backend.requestsTo("/v1/me/sync/download-urls").empty());
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].first, QStringLiteral("pull-skip"));
        QCOMPARE(a.library->files[doc].content, QByteArray("draft two"));

        const auto sent = run(a.engine->drain());
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(sent[0].kind, SyncEngineOutcome::Kind::committed);
        QCOMPARE(sent[0].seq, 2);
        QVERIFY(a.outbox->abandonedItems().empty());
    }

    void rebasesOntoAHeadItAlreadyHolds() {
        SyncServiceFixture f;
        const VaultKey key = newKey();
        Machine a(f.client(), f.ownerScope, key, QStringLiteral("Studio"));
        const QString doc = f.createDocument();
        // Two versions queued on the same base: the second meets the first as the head, which
        // this engine committed, and is rebased instead of conflicting.
        a.library->files[doc] = {QStringLiteral("Pilot.fol"), 0, std::nullopt, "one", false};
        QVERIFY(run(a.engine->enqueue(doc, "one", SnapshotCheckpointStyle::ownVersion, {})));
        QVERIFY(run(a.engine->enqueue(doc, "two", SnapshotCheckpointStyle::ownVersion, {})));
        a.library->files[doc].content = "two";
        const auto outcomes = run(a.engine->drain());
        QCOMPARE(outcomes.size(), std::size_t(2));
        QCOMPARE(outcomes[1].kind, SyncEngineOutcome::Kind::committed);
        QCOMPARE(outcomes[1].seq, 2);
        QCOMPARE(f.service.versions(doc).size(), std::size_t(2));
    }

    void faultsGiveRetriesAndAbandonments() {
        SyncServiceFixture f;
        const VaultKey key = newKey();
        Machine a(f.client(), f.ownerScope, key, QStringLiteral("Studio"));
        const QString doc = f.createDocument();
        const QString ticketPath = QStringLiteral("/v1/me/sync/documents/%1/upload-url").arg(doc);
        const QString commitPath = QStringLiteral("/v1/me/sync/documents/%1/commit").arg(doc);
        QVERIFY(run(a.engine->enqueue(doc, "text", SnapshotCheckpointStyle::ownVersion, {})));

        struct Step {
            QString path;
            Fault fault;
            const char* lastError;
        };
        Fault limited;
        limited.status = 429;
        Fault broken;
        broken.status = 500;
        Fault busy;
        busy.status = 503;
        Fault cut;
        cut.status = 200;
        cut.body = "stored";
        cut.cutAfterBytes = 2;
        const std::vector<Step> transient{
            {ticketPath, limited, "rateLimited(retryAfter: 600.0)"},
            {ticketPath, broken, "serverError(500, )"},
            {commitPath, busy, "serverError(503, )"},
            {QStringLiteral("/storage/*"), cut, "transportFailure("},
        };
        std::int64_t attempts = 0;
        for (const Step& step : transient) {
            vivevod::test::FakeBackendService::FaultExtras once;
            once.times = 1;
            if (step.fault.status == 429) {
                once.headers = {{"Retry-After", "600"}};
            }
            f.backend.setFault(step.path, step.fault, once);
            a.now = a.now.addSecs(400);
            QVERIFY(run(a.engine->drain()).empty());
            const OutboxItem item = a.outbox->pendingItems(doc).at(0);
            QCOMPARE(item.attempts, ++attempts);
            QVERIFY2(item.lastError->startsWith(QString::fromLatin1(step.lastError)),
                     qPrintable(*item.lastError));
            QCOMPARE(item.lastFailureClass, std::optional(OutboxFailureClass::transient));
            QVERIFY(a.now.msecsTo(item.nextAttemptAt) <= 1000 * (1LL << attempts));
        }
        // Slow storage is only slow.
        Fault slow;
        slow.delay = std::chrono::milliseconds(300);
        f.backend.setFault(QStringLiteral("/storage/*"), slow);
        a.now = a.now.addSecs(400);
        const auto committed = run(a.engine->drain());
        QCOMPARE(committed.at(0).kind, SyncEngineOutcome::Kind::committed);
        f.backend.clearFaults();

        // A refused login ends the item at once.
        QVERIFY(run(a.engine->enqueue(doc, "more", SnapshotCheckpointStyle::ownVersion, {})));
        Fault refused;
        refused.status = 401;
        f.backend.setFault(commitPath, refused, {{}, 1});
        const auto abandoned = run(a.engine->drain());
        QCOMPARE(abandoned.at(0).kind, SyncEngineOutcome::Kind::abandoned);
        QCOMPARE(a.outbox->abandonedItems().back().lastFailureClass,
                 std::optional(OutboxFailureClass::authentication));

        // Eight transient failures abandon the item with its attempts.
        QVERIFY(run(a.engine->enqueue(doc, "again", SnapshotCheckpointStyle::ownVersion, {})));
        Fault down;
        down.status = 503;
        f.backend.setFault(ticketPath, down);
        for (int i = 0; i < 8; ++i) {
            a.now = a.now.addSecs(400);
            QVERIFY(run(a.engine->drain()).empty());
        }
        QCOMPARE(a.outbox->pendingCount(), 0);
        QCOMPARE(a.outbox->abandonedItems().back().attempts, 8);
        f.backend.clearFaults();

        // A commit answered with another version than the one uploaded does not count.
        f.backend.setRoute("POST", commitPath, 200,
                           "{\"ok\":true,\"seq\":9,\"versionId\":\"someone-else\",\"cursor\":1}");
        QVERIFY(run(a.engine->enqueue(doc, "odd", SnapshotCheckpointStyle::ownVersion, {})));
        const auto odd = run(a.engine->drain());
        QCOMPARE(odd.at(0).kind, SyncEngineOutcome::Kind::abandoned);
        QVERIFY(odd.at(0).reason.startsWith(QLatin1String("invalidResponse(commit answered")));
        QVERIFY(a.engine->knownHead(doc) != std::optional<std::int64_t>(9));
        f.backend.setRoute("POST", commitPath, 404, "{\"error\":\"no such document\"}");
        QVERIFY(run(a.engine->enqueue(doc, "gone", SnapshotCheckpointStyle::ownVersion, {})));
        QCOMPARE(run(a.engine->drain()).at(0).kind, SyncEngineOutcome::Kind::abandoned);
        QVERIFY(a.engine->outbox().hasUnresolvedRemoteMissing(doc));
        QVERIFY(!a.engine->knownHead(doc));

        // The service deleted the document: the item completes and the caller unbinds.
        QVERIFY(run(f.client().markDocumentDeleted(doc)));
        QVERIFY(run(a.engine->enqueue(doc, "late", SnapshotCheckpointStyle::ownVersion, {})));
        const auto deleted = run(a.engine->drain());
        QCOMPARE(deleted.at(0).kind, SyncEngineOutcome::Kind::remoteDeleted);
        QCOMPARE(a.outbox->pendingCount(), 0);
    }

    void pullKeepsItsCursorHonest() {
        SyncServiceFixture f;
        const VaultKey key = newKey();
        const QString doc = f.createDocument();
        // A page size of one and a long feed: one pass reads 128 pages and stops.
        f.service.appendMetadataChanges(f.uid, doc, 200);
        Machine reader(f.client(1), f.ownerScope, key, QStringLiteral("Reader"));
        QVERIFY(reader.pull());
        QCOMPARE(reader.cursor->cursor(f.ownerScope), 128);
        QVERIFY(reader.pull());
        QCOMPARE(reader.cursor->cursor(f.ownerScope), f.service.changeCount());

        // Without the vault's key a version waits: the cursor stays before it.
        Machine writer(f.client(), f.ownerScope, key, QStringLiteral("Writer"));
        QVERIFY(writer.pull());
        Machine locked(f.client(), f.ownerScope, key, QStringLiteral("Locked"), false);
        QVERIFY(locked.pull());
        writer.save(doc, "sealed");
        const std::int64_t before = locked.cursor->cursor(f.ownerScope);
        QVERIFY(locked.pull());
        QCOMPARE(locked.library->applied.back().kind, SyncPullEvent::Kind::deferred);
        QCOMPARE(locked.library->applied.back().reason, QStringLiteral("vault locked"));
        QCOMPARE(locked.cursor->cursor(f.ownerScope), before);

        // A version sealed under another key can never open: it is passed over, not waited on.
        Machine stranger(f.client(), f.ownerScope, newKey(), QStringLiteral("Stranger"));
        QVERIFY(stranger.pull());
        const std::int64_t at = stranger.cursor->cursor(f.ownerScope);
        writer.save(doc, "another");
        QVERIFY(stranger.pull());
        QCOMPARE(stranger.library->applied.back().kind, SyncPullEvent::Kind::skipped);
        QVERIFY(stranger.cursor->cursor(f.ownerScope) > at);

        // An apply that fails leaves the cursor where it was.
        Machine failing(f.client(), f.ownerScope, key, QStringLiteral("Failing"));
        const auto refuse =
            [](std::vector<SyncPullEvent>) -> QCoro::Task<std::expected<void, QString>> {
            co_return std::unexpected(QStringLiteral("disk full"));
        };
        const auto failed = run(failing.engine->pull(refuse));
        QCOMPARE(failed.error(), QStringLiteral("disk full"));
        QCOMPARE(failing.cursor->cursor(f.ownerScope), 0);

        // The weekly reconcile rule.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QVERIFY(SyncEngine::isReconcileDue(std::nullopt, now));
        QVERIFY(!SyncEngine::isReconcileDue(now.addSecs(-604799), now));
        QVERIFY(SyncEngine::isReconcileDue(now.addSecs(-604800), now));
        QVERIFY(SyncEngine::isReconcileDue(now.addSecs(3600), now));
        // A reconcile treats each head as a version change.
        Machine fresh(f.client(), f.ownerScope, key, QStringLiteral("Fresh"));
        QCOMPARE(run(fresh.engine->reconcile(false, fresh.library->applier())).value(), 1);
        QCOMPARE(fresh.library->files[doc].content, QByteArray("another"));
    }

    // A version whose body came short of its committed size waits for the next pull (the
    // cursor stays before it) instead of being passed over as one that can never open.
    void pullWaitsOutABodyCutShort() {
        SyncServiceFixture f;
        const VaultKey key = newKey();
        const QString doc = f.createDocument();
        Machine writer(f.client(), f.ownerScope, key, QStringLiteral("Writer"));
        writer.save(doc, "the whole draft");
        auto storage = std::make_shared<CuttingStorage>();
        const QString token = f.token;
        const SyncClient client(
            SyncClientConfiguration{f.backend.origin(), QStringLiteral("linux"), 500}, storage,
            [token]() -> QCoro::Task<std::expected<QString, QString>> { co_return token; });
        Machine reader(client, f.ownerScope, key, QStringLiteral("Reader"));
        storage->cut = true;
        QVERIFY(reader.pull());
        QCOMPARE(reader.library->applied.back().kind, SyncPullEvent::Kind::deferred);
        QVERIFY2(reader.library->applied.back().reason.startsWith(u"transportFailure("),
                 qPrintable(reader.library->applied.back().reason));
        QVERIFY(reader.cursor->cursor(f.ownerScope) < f.service.changeCount());
        storage->cut = false;
        QVERIFY(reader.pull());
        QCOMPARE(reader.library->files[doc].content, QByteArray("the whole draft"));
        QCOMPARE(reader.cursor->cursor(f.ownerScope), f.service.changeCount());
    }

    // A service that lags behind its own feed, or sends more than the version holds, makes the
    // version wait (the cursor stays before it) instead of passing it over for good.
    void pullWaitsForWhatItCannotFetchWhole_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no address") << QStringLiteral("/v1/me/sync/download-urls")
                                    << QByteArray(R"({"ok":true,"urls":[]})");
        QTest::newRow("another version's address")
            << QStringLiteral("/v1/me/sync/download-urls")
            << QByteArray(
                   "{\"ok\":true,\"urls\":[{\"versionId\":\"other\",\"docId\":\"d\","
                   "\"byteSize\":3,\"downloadUrl\":\"http:\\/\\/127.0.0.1:9\\/storage\\/x\"}]}");
        QTest::newRow("more than the version holds")
            << QStringLiteral("/storage/*") << QByteArray(1 << 20, 'x');
    }
    void pullWaitsForWhatItCannotFetchWhole() {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        SyncServiceFixture f;
        const VaultKey key = newKey();
        const QString doc = f.createDocument();
        Machine writer(f.client(), f.ownerScope, key, QStringLiteral("Writer"));
        writer.save(doc, "the draft");
        Machine reader(f.client(), f.ownerScope, key, QStringLiteral("Reader"));
        Fault lagging;
        lagging.status = 200;
        lagging.body = body;
        f.backend.setFault(path, lagging, {{}, 1});
        QVERIFY(reader.pull());
        QCOMPARE(reader.library->applied.back().kind, SyncPullEvent::Kind::deferred);
        QVERIFY(reader.cursor->cursor(f.ownerScope) < f.service.changeCount());
        QVERIFY(!reader.library->files.contains(doc));
        QVERIFY(reader.pull());
        QCOMPARE(reader.library->files[doc].content, QByteArray("the draft"));
        QCOMPARE(reader.cursor->cursor(f.ownerScope), f.service.changeCount());
    }

    // A service that passes an older version off as the newest never takes a reader backwards:
    // the pull refuses it, and so do full reconciles, also after a restart; the real version is
    // taken once the service serves it.
    void pullNeverTakesADocumentBackwards_data() {
        QTest::addColumn<QString>("served");
        QTest::newRow("an older version") << QStringLiteral("older");
        QTest::newRow("the newest seen again") << QStringLiteral("newest");
        QTest::newRow("a seal of an older key epoch") << QStringLiteral("epoch");
    }
    void pullNeverTakesADocumentBackwards() {
        QFETCH(QString, served);
        SyncServiceFixture f;
        const VaultKey key = newKey();
        const QString doc = f.createDocument();
        // Project files name the version they follow; plain bytes have only their digest.
        const bool projectFiles = served != QLatin1String("newest");
        const auto draft = [&](const QString& text) {
            return projectFiles ? projectFile(doc, text) : text.toUtf8();
        };
        Machine writer(f.client(), f.ownerScope, key, QStringLiteral("Writer"), true,
                       served == QLatin1String("epoch") ? 1 : 0);
        Machine reader(f.client(), f.ownerScope, key, QStringLiteral("Reader"));
        writer.save(doc, draft(QStringLiteral("draft 1")));
        QVERIFY(reader.pull());
        writer.save(doc, draft(QStringLiteral("draft 2")));
        QVERIFY(reader.pull());
        QCOMPARE(textOf(reader.library->files[doc].content), QStringLiteral("draft 2"));
        QCOMPARE(writer.save(doc, draft(QStringLiteral("draft 3"))).at(0).seq, 3);

        const auto versions = f.service.versions(doc);
        QByteArray passedOff;
        if (served == QLatin1String("older")) {
            passedOff = versions.at(0).body;
        } else if (served == QLatin1String("newest")) {
            passedOff = versions.at(1).body;
        } else {
            // Sealed right, under the key of an earlier epoch, naming the right parent.
            const VaultSnapshotSealer opener(key, 1);
            QByteArray forged = opener.open(versions.at(2).body, doc).value();
            forged.replace("draft 3", "forged!");
            passedOff = VaultSnapshotSealer(key, 0).seal(forged, doc).value();
        }
        QCOMPARE(passedOff.size(), versions.at(2).body.size());
        Fault replay;
        replay.status = 200;
        replay.body = passedOff;
        f.backend.setFault(QStringLiteral("/storage/*"), replay);

        QVERIFY(reader.pull());
        const SyncPullEvent refused = reader.library->applied.back();
        QCOMPARE(refused.kind, SyncPullEvent::Kind::skipped);
        QVERIFY2(refused.reason.contains(QLatin1String("refused")), qPrintable(refused.reason));
        QCOMPARE(textOf(reader.library->files[doc].content), QStringLiteral("draft 2"));
        QCOMPARE(reader.library->files[doc].lastSyncedSeq, 2);
        QVERIFY(run(reader.engine->reconcile(false, reader.library->applier())));
        QCOMPARE(textOf(reader.library->files[doc].content), QStringLiteral("draft 2"));
        reader.start();
        QVERIFY(run(reader.engine->reconcile(false, reader.library->applier())));
        QCOMPARE(reader.library->applied.back().kind, SyncPullEvent::Kind::skipped);
        QCOMPARE(textOf(reader.library->files[doc].content), QStringLiteral("draft 2"));

        f.backend.clearFaults();
        QCOMPARE(run(reader.engine->reconcile(false, reader.library->applier())).value(), 1);
        QCOMPARE(textOf(reader.library->files[doc].content), QStringLiteral("draft 3"));
        QCOMPARE(reader.library->files[doc].lastSyncedSeq, 3);
    }

    // The engine, its outbox and its client made, run and destroyed on the sync thread, while
    // this thread (and the fake service on it) stays free.
    void runsOnItsOwnThread() {
        SyncServiceFixture f;
        const QString doc = f.createDocument();
        const VaultKey key = newKey();
        QTemporaryDir dir;
        SyncWorker worker;
        std::shared_ptr<SyncEngine> engine;
        std::optional<QCoro::Task<>> running;
        std::atomic<int> stage{0};
        std::atomic<bool> onWorker{false};
        std::int64_t seq = 0;
        const SyncClientConfiguration configuration{f.backend.origin(), QStringLiteral("linux"),
                                                    500};
        const QString token = f.token;
        worker.post([&] {
            auto sealer = std::make_shared<VaultSnapshotSealer>(key, 0);
            SyncClient client(
                configuration, std::make_shared<NetworkSyncTransport>(),
                [token]() -> QCoro::Task<std::expected<QString, QString>> { co_return token; });
            engine = std::make_shared<SyncEngine>(SyncEngine::Dependencies{
                client,
                std::make_shared<SyncOutbox>(dir.filePath("outbox.json"),
                                             [] { return QDateTime::currentDateTimeUtc(); }),
                sealer,
                f.ownerScope,
                std::make_shared<InMemorySyncCursorStore>(),
                sealer,
                nullptr,
                nullptr,
                nullptr,
                QStringLiteral("Worker"),
                {}});
            engine->setDeviceId(QStringLiteral("dev-w"));
            running = [](SyncEngine* e, QString docId, std::int64_t* out, std::atomic<int>* done,
                         std::atomic<bool>* here) -> QCoro::Task<> {
                co_await e->enqueue(docId, "from the worker", SnapshotCheckpointStyle::ownVersion,
                                    std::nullopt);
                const auto outcomes = co_await e->drain();
                *here = QThread::currentThread()->objectName() == QLatin1String("sync");
                *out = outcomes.empty() ? -1 : outcomes[0].seq;
                *done = 1;
            }(engine.get(), doc, &seq, &stage, &onWorker);
        });
        QTRY_COMPARE_WITH_TIMEOUT(stage.load(), 1, 20000);
        QVERIFY(onWorker);
        QCOMPARE(seq, 1);
        worker.post([&] {
            running.reset();
            engine.reset();
            stage = 2;
        });
        QTRY_COMPARE_WITH_TIMEOUT(stage.load(), 2, 5000);
        QCOMPARE(f.service.headSeq(doc), std::optional<qint64>(1));
    }

    // The service as a process of its own, its state in SQLite: it stops and starts again, and
    // each machine resumes from its own outbox and cursor files.
    void serviceRestartsOverItsOwnState() {
        QTemporaryDir state;
        const QString database = state.filePath("service.sqlite");
        struct Service {
            QProcess process;
            QUrl origin;
            QString token;
        };
        const auto start = [&](Service& s) {
            vivevod::test::endWithTest(s.process);
            s.process.start(QStringLiteral(VIVEVOD_FAKE_SYNC_SERVICE), {database, "writer-9"});
            QVERIFY(s.process.waitForReadyRead(10000));
            const QStringList words = QString::fromUtf8(s.process.readLine()).trimmed().split(' ');
            QCOMPARE(words.size(), 4);
            s.origin = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(words[1]));
            s.token = words[3];
        };
        const QString scope = vivevod::test::FakeSyncService::ownerScopeOf("writer-9");
        const VaultKey key = newKey();
        QTemporaryDir aDir;
        QTemporaryDir bDir;
        QString doc;
        {
            Service first;
            start(first);
            SyncClient client = clientFor(first.origin, first.token);
            doc = run(client.createDocument("FOLM"))->docId;
            Machine a(client, scope, key, QStringLiteral("Studio"));
            a.outbox =
                std::make_shared<SyncOutbox>(aDir.filePath("outbox.json"), [&a] { return a.now; });
            a.engine = std::make_unique<SyncEngine>(SyncEngine::Dependencies{
                client, a.outbox, std::make_shared<VaultSnapshotSealer>(key, 0), scope, a.cursor,
                std::make_shared<VaultSnapshotSealer>(key, 0), nullptr, a.library, a.library,
                "Studio", [&a] { return a.now; }});
            a.engine->setDeviceId(QStringLiteral("dev-a"));
            QCOMPARE(a.save(doc, "before the restart").at(0).seq, 1);
            // Queued while the service is down: kept for the next drain.
            first.process.kill();
            first.process.waitForFinished();
            QVERIFY(run(
                a.engine->enqueue(doc, "queued offline", SnapshotCheckpointStyle::ownVersion, {})));
            QVERIFY(run(a.engine->drain()).empty());
            QCOMPARE(a.outbox->pendingCount(), 1);
        }
        Service second;
        start(second);
        SyncClient client = clientFor(second.origin, second.token);
        // A new session over A's folder sends what was queued, on top of the version it knows.
        auto outbox = std::make_shared<SyncOutbox>(aDir.filePath("outbox.json"), [] {
            return QDateTime::currentDateTimeUtc().addSecs(3600);
        });
        QCOMPARE(outbox->pendingCount(), 1);
        auto library = std::make_shared<LocalLibrary>();
        SyncEngine resumed(SyncEngine::Dependencies{client,
                                                    outbox,
                                                    std::make_shared<VaultSnapshotSealer>(key, 0),
                                                    scope,
                                                    std::make_shared<InMemorySyncCursorStore>(),
                                                    std::make_shared<VaultSnapshotSealer>(key, 0),
                                                    nullptr,
                                                    library,
                                                    library,
                                                    "Studio",
                                                    {}});
        resumed.setDeviceId(QStringLiteral("dev-a"));
        const auto sent = run(resumed.drain());
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(sent[0].kind, SyncEngineOutcome::Kind::committed);
        QCOMPARE(sent[0].seq, 2);
        // Another machine reads both versions from the restarted service.
        Machine b(client, scope, key, QStringLiteral("Writing Desk"));
        QVERIFY(b.pull());
        QCOMPARE(b.library->files[doc].content, QByteArray("queued offline"));
        second.process.kill();
        second.process.waitForFinished();
    }
};

VIVEVOD_REGISTER_TEST(SyncEngineTest);
#include "SyncEngineTest.moc"
