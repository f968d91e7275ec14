#include "DurableFile.h"
#include "SyncPullTrace.h"
#include "SyncSteps.h"
#include "SyncTestSupport.h"
#include "SyncWorker.h"
#include "json/JSONValue.h"
#include "json/JsonDocument.h"
#include "json/JsonWriter.h"
#include "project/FolFile.h"
#include "project/SyncContentHash.h"
#include "support/EndWithTest.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <set>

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
        std::optional<QString> marker = std::nullopt;  // recorded marker of the version synced to
    };
    std::map<QString, File> files;
    std::vector<SyncPullEvent> applied;
    std::set<QString> unwritable;  // documents whose file cannot be written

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
        co_return LocalChainPosition{it->second.lastSyncedSeq, it->second.lastSyncedVersionId,
                                     it->second.marker};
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
        return [this](std::vector<SyncPullEvent> events)
                   -> QCoro::Task<std::expected<SyncPullApplied, QString>> {
            SyncPullApplied result;
            for (const SyncPullEvent& e : events) {
                applied.push_back(e);
                if (unwritable.contains(e.docId)) {
                    result.notApplied[e.docId] = QStringLiteral("disk full");
                } else if (e.kind == SyncPullEvent::Kind::newDocument) {
                    files[e.docId] = File{QStringLiteral("Pilot.fol"),
                                          e.seq,
                                          e.versionId,
                                          e.plaintext,
                                          false,
                                          SyncContentHash::markerForPlaintext(e.plaintext)};
                } else if (e.kind == SyncPullEvent::Kind::fastForward) {
                    File& f = files[e.docId];
                    f.lastSyncedSeq = e.fastForward.newParentSeq;
                    f.lastSyncedVersionId = e.fastForward.adoptVersionId;
                    f.content = e.plaintext;
                    f.dirty = false;
                    f.marker = SyncContentHash::markerForPlaintext(e.plaintext);
                } else if (e.kind == SyncPullEvent::Kind::alreadyHeld) {
                    // The file records the version it holds; its text is untouched.
                    File& f = files[e.docId];
                    if (f.lastSyncedSeq < e.seq) {
                        f.lastSyncedSeq = e.seq;
                        f.lastSyncedVersionId = e.versionId;
                        f.marker = e.contentMarker;
                        f.dirty = SyncContentHash::markerForPlaintext(f.content) != e.contentMarker;
                    }
                }
            }
            co_return result;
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
        f.marker = outcome.contentMarker;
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
    QString deferredPath = dir.filePath("deferred-versions.json");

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
            std::make_shared<SyncSeenVersions>(dir.filePath("seen-versions.json")),
            std::make_shared<SyncDeferredVersions>(deferredPath),
            std::make_shared<SyncOwnVersions>(ownVersionsPath())});
        engine->setDeviceId(deviceId);
    }
    QString ownVersionsPath() const { return dir.filePath("own/own-versions.json"); }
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

// A project file bound to `docId` whose logline is `text`, its file last synced to
// `lastSyncedSeq`.
QByteArray projectFile(const QString& docId, const QString& text, std::int64_t lastSyncedSeq = 0) {
    return QStringLiteral(
               R"({"current":{"logline":"%2","script":{"elements":[],"id":"s-1","metadata":{}}},)"
               R"("history":[],"metadata":{"createdAt":0,"lastModified":0,"projectId":"p-1",)"
               R"("sync":{"docId":"%1","lastSyncedSeq":%3}},"version":1})")
        .arg(docId, text)
        .arg(lastSyncedSeq)
        .toUtf8();
}

// A version committed as an earlier build committed them: its seal names no parent. Its id.
QString commitAsEarlierBuild(SyncServiceFixture& f, const VaultKey& key, const QString& docId,
                             const QByteArray& plaintext, std::optional<std::int64_t> parent) {
    const QByteArray sealed = VaultSnapshotSealer(key, 0).seal(plaintext, docId).value();
    SyncClient client = f.client();
    const auto ticket = run(client.requestUploadURL(docId, sealed.size()));
    if (!ticket || !run(client.upload(sealed, *ticket))) {
        return {};
    }
    const auto committed = run(client.commitVersion(
        docId, CommitVersionRequest{ticket->versionId, parent, QStringLiteral("dev-earlier"),
                                    Base64Data{sha256(sealed)}, sealed.size()}));
    return committed ? committed->versionId : QString();
}

// The network transport, with a hand in what goes and comes: `instead` may answer a request in
// the service's place, `alter` may change an answer before the client reads it.
class TamperingTransport : public SyncTransport {
  public:
    std::function<std::optional<SyncHttpAnswer>(const SyncHttpRequest&)> instead;
    std::function<void(const SyncHttpRequest&, SyncHttpAnswer&)> alter;
    QCoro::Task<std::expected<SyncHttpAnswer, SyncError>> send(SyncHttpRequest request) override {
        if (instead) {
            if (auto answer = instead(request)) {
                co_return std::move(*answer);
            }
        }
        const SyncHttpRequest sent = request;
        auto answer = co_await m_network.send(std::move(request));
        if (answer && alter) {
            alter(sent, *answer);
        }
        co_return answer;
    }

  private:
    NetworkSyncTransport m_network;
};

using Tampering = std::function<void(const SyncHttpRequest&, SyncHttpAnswer&)>;

// The change feed numbers version `versionId` (seq 2) `claimed` instead, and names it `named`.
Tampering renumbered(const QString& versionId, qint64 claimed, const QByteArray& named) {
    return [versionId, claimed, named](const SyncHttpRequest& request, SyncHttpAnswer& answer) {
        if (request.url.path().endsWith(u"/changes")) {
            answer.body.replace(
                "\"seq\":2,\"versionId\":\"" + versionId.toUtf8(),
                "\"seq\":" + QByteArray::number(claimed) + ",\"versionId\":\"" + named);
        }
    };
}

// The service gives no address for version `versionId`.
Tampering noAddressFor(const QString& versionId) {
    return [versionId](const SyncHttpRequest& request, SyncHttpAnswer& answer) {
        if (request.url.path().endsWith(u"/download-urls") &&
            request.body.value_or(QByteArray()).contains(versionId.toUtf8())) {
            answer.body = R"({"ok":true,"urls":[]})";
        }
    };
}

SyncClient clientThrough(const SyncServiceFixture& f, std::shared_ptr<SyncTransport> transport,
                         std::int64_t pageSize = 500) {
    const QString token = f.token;
    return SyncClient(
        SyncClientConfiguration{f.backend.origin(), QStringLiteral("linux"), pageSize},
        std::move(transport),
        [token]() -> QCoro::Task<std::expected<QString, QString>> { co_return token; });
}

// The path under which storage serves a version's body.
QString storagePath(SyncServiceFixture& f, const QString& versionId) {
    const auto urls = run(f.client().downloadURLs({versionId}));
    return urls && !urls->urls.empty() ? QUrl(urls->urls.front().downloadUrl).path() : QString();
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

// The network transport, except that before the first commit request goes out, `beforeCommit`
// runs: other work of the engine, while its send waits on the network.
class CommitHeldBack : public SyncTransport {
  public:
    std::function<QCoro::Task<>()> beforeCommit;
    QCoro::Task<std::expected<SyncHttpAnswer, SyncError>> send(SyncHttpRequest request) override {
        if (beforeCommit && request.url.path().endsWith(u"/commit")) {
            const std::function<QCoro::Task<>()> first = std::exchange(beforeCommit, {});
            co_await first();
        }
        co_return co_await m_network.send(std::move(request));
    }

  private:
    NetworkSyncTransport m_network;
};

// Every file under `folder`, by path, with its bytes: what a machine's disk holds at a moment.
std::map<QString, QByteArray> filesUnder(const QString& folder) {
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        files[path] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    return files;
}

// Puts `folder` back as `files` held it, as a kill at that moment leaves it for the restart.
bool restoreFiles(const QString& folder, const std::map<QString, QByteArray>& files) {
    for (const auto& [path, bytes] : filesUnder(folder)) {
        if (!files.contains(path)) {
            QFile::remove(path);
        }
    }
    for (const auto& [path, bytes] : files) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != bytes.size()) {
            return false;
        }
    }
    return true;
}

// What a test does when sync reaches a named step; nothing outside a test.
std::function<void(const char* step)>& atStep() {
    static std::function<void(const char*)> handler;
    return handler;
}

void reachedStep(const char* step) {
    if (atStep()) {
        atStep()(step);
    }
}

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

    // A commit lands but its answer is lost, and the sends after it fail for a long while (a
    // partial outage): the version may be this computer's own all along. Once the service is
    // whole, its refusal names that version as the head, and it is known as this computer's, in
    // this session or the next: the queued version goes on top of it, with no conflict.
    void aVersionThatMayBeCommittedStaysKnownThroughFailures_data() {
        QTest::addColumn<bool>("restarted");
        QTest::newRow("the same session") << false;
        QTest::newRow("the next session") << true;
    }
    void aVersionThatMayBeCommittedStaysKnownThroughFailures() {
        QFETCH(bool, restarted);
        SyncServiceFixture f;
        Machine a(f.client(), f.ownerScope, newKey(), QStringLiteral("Studio"));
        const QString doc = f.createDocument();
        const QString commitPath = QStringLiteral("/v1/me/sync/documents/%1/commit").arg(doc);
        const QByteArray text = projectFile(doc, QStringLiteral("one"));
        a.library->files[doc] = {QStringLiteral("Pilot.fol"), 0, std::nullopt, text, true};
        QVERIFY(run(a.engine->enqueue(doc, text, SnapshotCheckpointStyle::ownVersion, {})));

        Fault lost;
        lost.cutAfterBytes = 0;
        f.backend.setFault(commitPath, lost, {{}, 1});
        QVERIFY(run(a.engine->drain()).empty());
        QCOMPARE(f.service.versions(doc).size(), std::size_t(1));
        Fault away;
        away.status = 503;
        f.backend.setFault(commitPath, away);
        for (int attempt = 0; attempt < 12; ++attempt) {
            a.now = a.now.addSecs(400);
            QVERIFY(run(a.engine->drain()).empty());
        }
        f.backend.clearFaults();
        if (restarted) {
            a.start();
        }
        a.now = a.now.addSecs(400);
        const auto sent = run(a.engine->drain());
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(sent[0].kind, SyncEngineOutcome::Kind::committed);
        QCOMPARE(sent[0].seq, 2);
        QVERIFY(a.outbox->abandonedItems().empty());

        // Once the document stands past them, the versions of those sends are settled.
        const QString lostId = f.service.versions(doc).at(0).versionId;
        QCOMPARE(a.save(doc, projectFile(doc, QStringLiteral("two"), 2)).at(0).seq, 3);
        const SyncOwnVersions kept(a.ownVersionsPath());
        QVERIFY(!kept.find(doc, lostId));
        QVERIFY(kept.find(doc, sent[0].versionId));
    }

    // A computer commits a version and is killed before it has recorded it everywhere (at each
    // step between the commit and the file's record); the other computer takes that version and
    // writes on top of it; the first starts again, and its send and its pull meet in either
    // order (the refusal answered before any pull, a pull while the send waits for its answer,
    // the pull first; once the version is recorded as seen, its text is known committed and the
    // send asks nothing). The version was this computer's own, committed: no conflict and no
    // copy, nothing sent twice, nothing left to send, and the file takes the other computer's
    // text. So too where the writer saved the same text again while the version was out (only
    // the file's save data differs), and the kill left both queued.
    void aRefusedVersionItCommittedMakesNoCopy_data() {
        QTest::addColumn<QString>("killedAt");
        QTest::addColumn<QString>("order");
        QTest::addColumn<bool>("savedTwice");
        for (const char* step :
             {steps::pushAccepted, steps::pushSeen, steps::pushUnrecorded, steps::pushRecorded}) {
            for (const char* order : {"send first", "pull while sending", "pull first"}) {
                QTest::addRow("%s, %s", step, order)
                    << QString::fromLatin1(step) << QString::fromLatin1(order) << false;
            }
        }
        for (const char* step : {steps::pushAccepted, steps::pushSeen}) {
            for (const char* order : {"send first", "pull while sending", "pull first"}) {
                QTest::addRow("%s, %s, saved twice", step, order)
                    << QString::fromLatin1(step) << QString::fromLatin1(order) << true;
            }
        }
    }
    void aRefusedVersionItCommittedMakesNoCopy() {
        QFETCH(QString, killedAt);
        QFETCH(QString, order);
        QFETCH(bool, savedTwice);
        SyncServiceFixture f;
        const VaultKey key = newKey();
        Machine a(f.client(), f.ownerScope, key, QStringLiteral("Studio"));
        Machine b(f.client(), f.ownerScope, key, QStringLiteral("Writing Desk"));
        const QString doc = f.createDocument();
        QCOMPARE(a.save(doc, projectFile(doc, QStringLiteral("one"))).at(0).seq, 1);
        QVERIFY(b.pull());

        // A saves; the service commits it, and the kill comes at the step.
        const QByteArray two = projectFile(doc, QStringLiteral("two"), 1);
        a.library->files[doc].content = two;
        a.library->files[doc].dirty = true;
        QVERIFY(run(a.engine->enqueue(doc, two, SnapshotCheckpointStyle::ownVersion,
                                      SyncContentHash::markerForPlaintext(two))));
        if (savedTwice) {
            const QByteArray again =
                QByteArray(two).replace("\"lastModified\":0", "\"lastModified\":900");
            QVERIFY(again != two);
            QVERIFY(run(a.engine->enqueue(doc, again, SnapshotCheckpointStyle::ownVersion,
                                          SyncContentHash::markerForPlaintext(again))));
        }
        std::map<QString, QByteArray> atKill;
        const QByteArray step = killedAt.toLatin1();
        setStepHook(&reachedStep);
        atStep() = [&](const char* reached) {
            if (step == reached) {
                atKill = filesUnder(a.dir.path());
            }
        };
        const auto sent = run(a.engine->drain());
        atStep() = nullptr;
        setStepHook(nullptr);
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(sent[0].kind, SyncEngineOutcome::Kind::committed);
        if (step == steps::pushRecorded) {
            a.library->record(sent[0], two);
        }
        if (atKill.empty()) {
            atKill = filesUnder(a.dir.path());  // the queue has let the version go
        }
        const QString deviceId = a.engine->deviceId();
        a.engine.reset();
        a.outbox.reset();
        QVERIFY(restoreFiles(a.dir.path(), atKill));

        // The other computer takes the version and writes on top of it.
        QVERIFY(b.pull());
        QCOMPARE(textOf(b.library->files[doc].content), QStringLiteral("two"));
        QCOMPARE(b.save(doc, projectFile(doc, QStringLiteral("three"), 2)).at(0).seq, 3);

        // A starts again.
        auto held = std::make_shared<CommitHeldBack>();
        bool pulledWhileSending = false;
        if (order == QLatin1String("pull while sending")) {
            held->beforeCommit = [&a, &pulledWhileSending]() -> QCoro::Task<> {
                pulledWhileSending = bool(co_await a.engine->pull(a.library->applier()));
            };
            a.client = clientThrough(f, held);
        }
        a.start();
        a.engine->setDeviceId(deviceId);
        std::vector<SyncEngineOutcome> outcomes;
        const auto sendAndRecord = [&] {
            for (const SyncEngineOutcome& outcome : run(a.engine->drain())) {
                outcomes.push_back(outcome);
                if (outcome.kind == SyncEngineOutcome::Kind::committed) {
                    a.library->record(outcome, a.library->files[doc].content);
                } else if (outcome.kind == SyncEngineOutcome::Kind::conflicted) {
                    // Settled as the application settles a lost race.
                    if (const auto events = run(a.engine->lostRaceEvents(outcome))) {
                        QVERIFY(run(a.library->applier()(*events)));
                        run(a.engine->settle(*events));
                    }
                }
            }
        };
        if (order == QLatin1String("pull first")) {
            QVERIFY(a.pull());
        }
        sendAndRecord();
        QCOMPARE(pulledWhileSending, order == QLatin1String("pull while sending") &&
                                         killedAt.toLatin1() == steps::pushAccepted);
        QVERIFY(a.pull());
        sendAndRecord();

        for (const SyncEngineOutcome& outcome : outcomes) {
            QVERIFY2(outcome.kind != SyncEngineOutcome::Kind::conflicted,
                     "a version of its own was handed over as a lost race");
        }
        for (const SyncPullEvent& event : a.library->applied) {
            const bool copies = event.kind == SyncPullEvent::Kind::conflict ||
                                (event.kind == SyncPullEvent::Kind::fastForward &&
                                 event.fastForward.rebasesUncommittedLocalEdits);
            QVERIFY2(!copies, "the other computer's version was taken with a conflict copy");
        }
        QCOMPARE(f.service.versions(doc).size(), std::size_t(3));
        QCOMPARE(textOf(a.library->files[doc].content), QStringLiteral("three"));
        QCOMPARE(a.library->files[doc].lastSyncedSeq, 3);
        QVERIFY(a.outbox->pendingItems(doc).empty());
        QVERIFY(a.outbox->unresolvedAbandoned().empty());
    }

    // A save with nothing new in it (or the same text sealed again) loses the race to the other
    // computer's version: its text is the very text the file stands on, committed already, so
    // nothing is kept as a copy and nothing is sent; the file then takes the other version.
    void aRefusedSaveOfTextAlreadyCommittedMakesNoCopy() {
        SyncServiceFixture f;
        const VaultKey key = newKey();
        Machine a(f.client(), f.ownerScope, key, QStringLiteral("Studio"));
        Machine b(f.client(), f.ownerScope, key, QStringLiteral("Writing Desk"));
        const QString doc = f.createDocument();
        const QByteArray one = projectFile(doc, QStringLiteral("one"));
        QVERIFY(run(a.engine->enqueue(doc, one, SnapshotCheckpointStyle::ownVersion,
                                      SyncContentHash::markerForPlaintext(one))));
        const auto first = run(a.engine->drain());
        QCOMPARE(first.at(0).seq, 1);
        a.library->record(first.at(0), one);
        QVERIFY(b.pull());

        QVERIFY(run(a.engine->enqueue(doc, one, SnapshotCheckpointStyle::ownVersion,
                                      SyncContentHash::markerForPlaintext(one))));
        QCOMPARE(b.save(doc, projectFile(doc, QStringLiteral("two"), 1)).at(0).seq, 2);
        QVERIFY(run(a.engine->drain()).empty());
        QVERIFY(a.outbox->pendingItems(doc).empty());
        QVERIFY(a.outbox->unresolvedAbandoned().empty());
        QCOMPARE(f.service.versions(doc).size(), std::size_t(2));
        QVERIFY(a.pull());
        QCOMPARE(a.library->applied.back().kind, SyncPullEvent::Kind::fastForward);
        QVERIFY(!a.library->applied.back().fastForward.rebasesUncommittedLocalEdits);
        QCOMPARE(textOf(a.library->files[doc].content), QStringLiteral("two"));
    }

    // A version whose first commit may have landed (its answer was an error) is refused again
    // and again once another computer's version is the head, while the service cannot say which
    // versions it keeps. Each refused attempt was not committed: it leaves no record of this
    // computer's, and the next refusal asks only about the attempt that may have landed.
    void aRefusedAttemptLeavesNoRecord() {
        SyncServiceFixture f;
        const VaultKey key = newKey();
        Machine a(f.client(), f.ownerScope, key, QStringLiteral("Studio"));
        Machine b(f.client(), f.ownerScope, key, QStringLiteral("Writing Desk"));
        const QString doc = f.createDocument();
        QCOMPARE(a.save(doc, projectFile(doc, QStringLiteral("one"))).at(0).seq, 1);
        QVERIFY(b.pull());
        const QString commitPath = QStringLiteral("/v1/me/sync/documents/%1/commit").arg(doc);
        const QString addresses = QStringLiteral("/v1/me/sync/download-urls");
        Fault failing;
        failing.status = 503;
        f.backend.setFault(commitPath, failing, {{}, 1});
        const QByteArray two = projectFile(doc, QStringLiteral("two"), 1);
        QVERIFY(run(a.engine->enqueue(doc, two, SnapshotCheckpointStyle::ownVersion,
                                      SyncContentHash::markerForPlaintext(two))));
        QVERIFY(run(a.engine->drain()).empty());
        QCOMPARE(b.save(doc, projectFile(doc, QStringLiteral("three"), 1)).at(0).seq, 2);

        f.backend.setFault(addresses, failing);
        const std::size_t before = f.backend.requestsTo(addresses).size();
        for (int attempt = 0; attempt < 4; ++attempt) {
            a.now = a.now.addSecs(400);
            QVERIFY(run(a.engine->drain()).empty());
        }
        f.backend.clearFaults();
        QCOMPARE(a.outbox->pendingItems(doc).at(0).lastFailureHTTPStatus,
                 std::optional<std::int64_t>(409));
        QCOMPARE(SyncOwnVersions(a.ownVersionsPath()).versions(doc).size(), std::size_t(2));
        const auto asked = f.backend.requestsTo(addresses);
        QCOMPARE(asked.size(), before + 4);
        const auto ids =
            decodeRecord<DownloadURLsRequest>(asked.back().body).value_or(DownloadURLsRequest{});
        QCOMPARE(ids.versionIds.size(), std::size_t(1));
    }

    // What proves a committed version to be this computer's is on disk before its commit is
    // asked: while it cannot be written, the version is not committed, and is tried again.
    void noCommitIsAskedBeforeItsVersionIsRecorded() {
        SyncServiceFixture f;
        Machine a(f.client(), f.ownerScope, newKey(), QStringLiteral("Studio"));
        const QString doc = f.createDocument();
        const QString folder = QFileInfo(a.ownVersionsPath()).absolutePath();
        QVERIFY(QDir(folder).removeRecursively());
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(run(a.engine->enqueue(doc, "one", SnapshotCheckpointStyle::ownVersion, {})));
        QVERIFY(run(a.engine->drain()).empty());
        QVERIFY(f.service.versions(doc).empty());
        QVERIFY(f.backend.requestsTo(QStringLiteral("/v1/me/sync/documents/%1/commit").arg(doc))
                    .empty());
        const OutboxItem waiting = a.outbox->pendingItems(doc).at(0);
        QCOMPARE(waiting.lastFailureClass, std::optional(OutboxFailureClass::transient));

        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().mkpath(folder));
        a.now = a.now.addSecs(400);
        const auto sent = run(a.engine->drain());
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(sent[0].kind, SyncEngineOutcome::Kind::committed);
        QVERIFY(QFile::exists(a.ownVersionsPath()));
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
            // The 429's Retry-After of 600 s holds the item off for the back-off's cap.
            const qint64 held = step.fault.status == 429 ? 300 * 1000 : 1000 * (1LL << attempts);
            QVERIFY(a.now.msecsTo(item.nextAttemptAt) <= held);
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

        // Transient failures keep the item while the service is away for an hour; after eight of
        // them and a day of trying, the item is given up with its attempts.
        QVERIFY(run(a.engine->enqueue(doc, "again", SnapshotCheckpointStyle::ownVersion, {})));
        Fault down;
        down.status = 503;
        f.backend.setFault(ticketPath, down);
        const QDateTime outage = a.now.addSecs(300);
        std::int64_t tries = 0;
        for (; tries < 12; ++tries) {
            a.now = a.now.addSecs(300);
            QVERIFY(run(a.engine->drain()).empty());
        }
        QCOMPARE(a.outbox->pendingCount(), 1);
        while (a.outbox->pendingCount() > 0) {
            QVERIFY(a.now < outage.addSecs(SyncOutbox::transientPatienceSeconds));
            a.now = a.now.addSecs(300);
            QVERIFY(run(a.engine->drain()).empty());
            ++tries;
        }
        QCOMPARE(a.now, outage.addSecs(SyncOutbox::transientPatienceSeconds));
        QCOMPARE(a.outbox->abandonedItems().back().attempts, tries);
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

    // A service that says when to come back (the "Retry-After" of a 429, or of a 503) is not
    // asked again before then; it cannot hold a version off longer than the back-off's cap, nor
    // make it go sooner. What is not a number of seconds is not heeded.
    void aSendWaitsAsLongAsTheServiceAsks_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<qint64>("leastMs");
        QTest::addColumn<qint64>("mostMs");
        const qint64 cap = 300000;
        for (const int status : {429, 503}) {
            const QByteArray busy = QByteArray::number(status) + ", ";
            QTest::newRow(busy + "two minutes")
                << status << QByteArray("120") << qint64(120000) << qint64(120000);
            QTest::newRow(busy + "a day") << status << QByteArray("86400") << cap << cap;
            QTest::newRow(busy + "none") << status << QByteArray() << qint64(1000) << qint64(2000);
            QTest::newRow(busy + "at once")
                << status << QByteArray("0") << qint64(1000) << qint64(2000);
            QTest::newRow(busy + "a huge number") << status << QByteArray("1e300") << cap << cap;
            QTest::newRow(busy + "a huge negative number")
                << status << QByteArray("-1e300") << qint64(1000) << qint64(2000);
            QTest::newRow(busy + "beyond a double")
                << status << QByteArray("1e999") << qint64(1000) << qint64(2000);
            QTest::newRow(busy + "an HTTP date")
                << status << QByteArray("Fri, 31 Dec 2038 23:59:59 GMT") << qint64(1000)
                << qint64(2000);
            QTest::newRow(busy + "garbage")
                << status << QByteArray("soon") << qint64(1000) << qint64(2000);
        }
        QTest::newRow("502, two minutes")
            << 502 << QByteArray("120") << qint64(1000) << qint64(2000);
    }
    void aSendWaitsAsLongAsTheServiceAsks() {
        QFETCH(int, status);
        QFETCH(QByteArray, retryAfter);
        QFETCH(qint64, leastMs);
        QFETCH(qint64, mostMs);
        SyncServiceFixture f;
        Machine a(f.client(), f.ownerScope, newKey(), QStringLiteral("Studio"));
        const QString doc = f.createDocument();
        Fault limited;
        limited.status = status;
        vivevod::test::FakeBackendService::FaultExtras extras;
        if (!retryAfter.isEmpty()) {
            extras.headers = {{"Retry-After", retryAfter}};
        }
        f.backend.setFault(QStringLiteral("/v1/me/sync/documents/%1/commit").arg(doc), limited,
                           extras);
        QVERIFY(run(a.engine->enqueue(doc, "text", SnapshotCheckpointStyle::ownVersion, {})));
        QVERIFY(run(a.engine->drain()).empty());
        const OutboxItem item = a.outbox->pendingItems(doc).at(0);
        QCOMPARE(item.attempts, 1);
        const qint64 waits = a.now.msecsTo(item.nextAttemptAt);
        QVERIFY2(waits >= leastMs && waits <= mostMs, qPrintable(QString::number(waits)));
    }

    // A version's day of patience runs from its first failed send, not from when it was queued:
    // one saved before a weekend away is still queued an hour into an outage on the Monday, and
    // the day it has failed for is kept across a relaunch. An outbox an earlier build wrote,
    // which records no first failure, loads as it is; its day runs from its next failure.
    void patienceRunsFromTheFirstFailure_data() {
        QTest::addColumn<bool>("earlierBuild");
        QTest::newRow("this build's outbox") << false;
        QTest::newRow("an earlier build's outbox") << true;
    }
    void patienceRunsFromTheFirstFailure() {
        QFETCH(bool, earlierBuild);
        SyncServiceFixture f;
        const VaultKey key = newKey();
        Machine a(f.client(), f.ownerScope, key, QStringLiteral("Studio"));
        const QString doc = f.createDocument();
        QVERIFY(run(a.engine->enqueue(doc, "Friday", SnapshotCheckpointStyle::ownVersion, {})));
        a.now = a.now.addDays(3);
        a.start();
        Fault down;
        down.status = 503;
        f.backend.setFault(QStringLiteral("/v1/me/sync/documents/%1/upload-url").arg(doc), down);
        const QDateTime outage = a.now;
        for (int i = 0; i < 8; ++i) {
            QVERIFY(run(a.engine->drain()).empty());
            a.now = a.now.addSecs(300);
        }
        QVERIFY(a.outbox->abandonedItems().empty());
        QCOMPARE(a.outbox->pendingItems(doc).at(0).attempts, 8);

        if (earlierBuild) {
            const QRegularExpression recorded(
                QStringLiteral(R"(,"(first|last)FailedAt":[^,}]*|"(first|last)FailedAt":[^,}]*,)"));
            QStringList files{a.dir.filePath("outbox.json")};
            const QDir payloads(a.dir.filePath("outbox-payloads"));
            for (const QString& name : payloads.entryList({"*.json"}, QDir::Files)) {
                files << payloads.filePath(name);
            }
            for (const QString& path : files) {
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadOnly));
                QString text = QString::fromUtf8(file.readAll());
                file.close();
                QVERIFY2(text.contains(recorded), qPrintable(path));
                text.remove(recorded);
                QVERIFY(writeDurably(text.toUtf8(), path));
            }
        }
        a.start();
        QVERIFY(!a.outbox->diagnostic());
        // Tried on every five minutes: given up a day after its first failure (one an earlier
        // build recorded none of, a day after its first failure under this build).
        const QDateTime dayBegan = earlierBuild ? a.now : outage;
        std::int64_t tries = 8;
        while (true) {
            QVERIFY(a.now <= dayBegan.addSecs(SyncOutbox::transientPatienceSeconds));
            QVERIFY(run(a.engine->drain()).empty());
            ++tries;
            if (a.outbox->pendingCount() == 0) {
                break;
            }
            a.now = a.now.addSecs(300);
        }
        QCOMPARE(a.now, dayBegan.addSecs(SyncOutbox::transientPatienceSeconds));
        QCOMPARE(a.outbox->abandonedItems().back().attempts, tries);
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
            [](std::vector<SyncPullEvent>) -> QCoro::Task<std::expected<SyncPullApplied, QString>> {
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

    // A version whose body came short of its committed size waits for the next pull instead of
    // being passed over as one that can never open; the feed goes on past it.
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
        QCOMPARE(reader.cursor->cursor(f.ownerScope), f.service.changeCount());
        QVERIFY(reader.engine->deferredVersions()->deferred(doc));
        storage->cut = false;
        QVERIFY(reader.pull());
        QCOMPARE(reader.library->files[doc].content, QByteArray("the whole draft"));
        QVERIFY(reader.engine->deferredVersions()->isEmpty());
    }

    // A service that lags behind its own feed, or sends more than the version holds, makes the
    // version wait (the feed goes on past it) instead of passing it over for good.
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
        QCOMPARE(reader.cursor->cursor(f.ownerScope), f.service.changeCount());
        QVERIFY(!reader.library->files.contains(doc));
        QVERIFY(reader.engine->deferredVersions()->deferred(doc));
        QVERIFY(reader.pull());
        QCOMPARE(reader.library->files[doc].content, QByteArray("the draft"));
        QVERIFY(reader.engine->deferredVersions()->isEmpty());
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

    // One version that does not come (no address for it, a body that fails, or a purge deleted
    // it while this computer was away) holds up nothing else: every later change of every other
    // script is taken in, and the cursor moves past it. The script waits on its own, across a
    // restart, until its version comes, a newer one of it is taken in, or it is deleted.
    void oneVersionThatDoesNotComeWaitsOnItsOwn_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("ending");
        QTest::newRow("no address, then it comes")
            << QStringLiteral("no address") << QStringLiteral("arrives");
        QTest::newRow("a body that fails, then a newer version")
            << QStringLiteral("failing body") << QStringLiteral("superseded");
        QTest::newRow("purged while away") << QStringLiteral("purged") << QStringLiteral("deleted");
        QTest::newRow("its file cannot be written, then it can")
            << QStringLiteral("unwritable") << QStringLiteral("arrives");
    }
    void oneVersionThatDoesNotComeWaitsOnItsOwn() {
        QFETCH(QString, fault);
        QFETCH(QString, ending);
        SyncServiceFixture f;
        const VaultKey key = newKey();
        const QString stalled = f.createDocument();
        const QString other = f.createDocument();
        Machine writer(f.client(), f.ownerScope, key, QStringLiteral("Writer"));
        auto transport = std::make_shared<TamperingTransport>();
        Machine reader(clientThrough(f, transport), f.ownerScope, key, QStringLiteral("Reader"));
        writer.save(stalled, projectFile(stalled, QStringLiteral("draft 1")));
        writer.save(other, projectFile(other, QStringLiteral("other 1")));
        QVERIFY(reader.pull());
        writer.save(stalled, projectFile(stalled, QStringLiteral("draft 2")));
        const QString missing = f.service.versions(stalled).back().versionId;
        writer.save(other, projectFile(other, QStringLiteral("other 2")));
        writer.save(other, projectFile(other, QStringLiteral("other 3")));
        if (fault == QLatin1String("no address")) {
            transport->alter = noAddressFor(missing);
        } else if (fault == QLatin1String("unwritable")) {
            reader.library->unwritable.insert(stalled);
        } else if (fault == QLatin1String("failing body")) {
            Fault broken;
            broken.status = 500;
            f.backend.setFault(storagePath(f, missing), broken);
        } else {
            QVERIFY(run(f.client().purgeDocument(stalled)));
        }

        QVERIFY(reader.pull());
        QCOMPARE(textOf(reader.library->files[other].content), QStringLiteral("other 3"));
        QCOMPARE(textOf(reader.library->files[stalled].content), QStringLiteral("draft 1"));
        QCOMPARE(reader.cursor->cursor(f.ownerScope), f.service.changeCount());
        if (ending == QLatin1String("deleted")) {
            QVERIFY(reader.engine->deferredVersions()->isEmpty());
            QCOMPARE(reader.library->applied.back().kind, SyncPullEvent::Kind::removedFromSync);
            return;
        }
        QCOMPARE(reader.engine->deferredVersions()
                     ->deferred(stalled)
                     .value_or(DeferredVersion{})
                     .versionId,
                 missing);
        // The list lasts across a launch, and the script keeps waiting while nothing changes.
        reader.start();
        QVERIFY(reader.pull());
        QCOMPARE(reader.engine->deferredVersions()
                     ->deferred(stalled)
                     .value_or(DeferredVersion{})
                     .versionId,
                 missing);
        QCOMPARE(textOf(reader.library->files[stalled].content), QStringLiteral("draft 1"));

        if (ending == QLatin1String("arrives")) {
            transport->alter = nullptr;
            reader.library->unwritable.clear();
            // The next try comes after its back-off.
            reader.now = reader.now.addSecs(SyncEngine::waitRetryFirstSeconds);
        } else {
            writer.save(stalled, projectFile(stalled, QStringLiteral("draft 3")));
        }
        QVERIFY(reader.pull());
        QCOMPARE(textOf(reader.library->files[stalled].content), ending == QLatin1String("arrives")
                                                                     ? QStringLiteral("draft 2")
                                                                     : QStringLiteral("draft 3"));
        QVERIFY(reader.engine->deferredVersions()->isEmpty());
    }

    // What cannot hold the list of waiting versions (a folder in its file's place, a folder
    // that cannot be made) holds up nothing else: the folder is kept aside and the list written,
    // or the list stands in memory; either way the cursor moves on and every other script keeps
    // syncing, page after page, while the one whose version does not come waits until it does.
    void aWaitListThatCannotBeWrittenHoldsUpNothing_data() {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("a folder in its place") << QStringLiteral("folder");
        QTest::newRow("a file in its folder's place") << QStringLiteral("file");
    }
    void aWaitListThatCannotBeWrittenHoldsUpNothing() {
        QFETCH(QString, obstacle);
        SyncServiceFixture f;
        const VaultKey key = newKey();
        const QString stalled = f.createDocument();
        const QString other = f.createDocument();
        Machine writer(f.client(), f.ownerScope, key, QStringLiteral("Writer"));
        auto transport = std::make_shared<TamperingTransport>();
        // One change a page: the waiting version's page comes before the other script's.
        Machine reader(clientThrough(f, transport, 1), f.ownerScope, key, QStringLiteral("Reader"));
        if (obstacle == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(reader.deferredPath));
        } else {
            const QString blocked = reader.dir.filePath("blocked");
            QVERIFY(writeDurably("not a folder", blocked));
            reader.deferredPath = blocked + QStringLiteral("/deferred-versions.json");
        }
        reader.start();
        writer.save(stalled, projectFile(stalled, QStringLiteral("draft 1")));
        writer.save(other, projectFile(other, QStringLiteral("other 1")));
        QVERIFY(reader.pull());
        writer.save(stalled, projectFile(stalled, QStringLiteral("draft 2")));
        const QString missing = f.service.versions(stalled).back().versionId;
        transport->alter = noAddressFor(missing);
        for (int n = 2; n <= 4; ++n) {
            writer.save(other, projectFile(other, QStringLiteral("other %1").arg(n)));
            const auto pulled = reader.pull();
            QVERIFY2(pulled, qPrintable(pulled ? QString() : pulled.error()));
            QCOMPARE(textOf(reader.library->files[other].content),
                     QStringLiteral("other %1").arg(n));
            QCOMPARE(reader.cursor->cursor(f.ownerScope), f.service.changeCount());
            QCOMPARE(reader.engine->deferredVersions()
                         ->deferred(stalled)
                         .value_or(DeferredVersion{})
                         .versionId,
                     missing);
        }
        if (obstacle == QLatin1String("folder")) {
            QVERIFY(QFileInfo(reader.deferredPath + QStringLiteral(".unreadable")).isDir());
            QVERIFY(SyncDeferredVersions(reader.deferredPath).deferred(stalled));
        }
        transport->alter = nullptr;
        reader.now = reader.now.addSecs(SyncEngine::waitRetryFirstSeconds);
        QVERIFY(reader.pull());
        QCOMPARE(textOf(reader.library->files[stalled].content), QStringLiteral("draft 2"));
        QVERIFY(reader.engine->deferredVersions()->isEmpty());
    }

    // A version that waits is asked for again on its own with a back-off (a minute, doubling to
    // ten), not at every pass: neither when the service gives no address for it, nor when its
    // file cannot be written here (then each try downloads the whole version).
    void aWaitingVersionIsAskedForWithABackOff_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("no address") << QStringLiteral("no address");
        QTest::newRow("its file cannot be written") << QStringLiteral("unwritable");
    }
    void aWaitingVersionIsAskedForWithABackOff() {
        QFETCH(QString, fault);
        SyncServiceFixture f;
        const VaultKey key = newKey();
        const QString doc = f.createDocument();
        Machine writer(f.client(), f.ownerScope, key, QStringLiteral("Writer"));
        auto transport = std::make_shared<TamperingTransport>();
        Machine reader(clientThrough(f, transport), f.ownerScope, key, QStringLiteral("Reader"));
        writer.save(doc, projectFile(doc, QStringLiteral("draft 1")));
        QVERIFY(reader.pull());
        writer.save(doc, projectFile(doc, QStringLiteral("draft 2")));
        const QString missing = f.service.versions(doc).back().versionId;
        if (fault == QLatin1String("no address")) {
            transport->alter = noAddressFor(missing);
        } else {
            reader.library->unwritable.insert(doc);
        }
        QVERIFY(reader.pull());
        QVERIFY(reader.engine->deferredVersions()->deferred(doc));
        const auto asked = [&] {
            const auto requests = f.backend.requestsTo("/v1/me/sync/download-urls");
            return std::count_if(requests.begin(), requests.end(), [&](const auto& request) {
                return request.body.contains(missing.toUtf8());
            });
        };
        // Seconds after the first try, and how many more tries the next pass makes.
        const std::vector<std::pair<std::int64_t, int>> passes{
            {0, 1}, {0, 0}, {30, 0}, {60, 1}, {60, 0}, {120, 1}, {239, 0}, {240, 1}};
        QDateTime tried = reader.now;
        for (const auto& [after, tries] : passes) {
            f.backend.clearRequests();
            reader.now = tried.addSecs(after);
            QVERIFY(reader.pull());
            QVERIFY2(
                asked() == tries,
                qPrintable(QStringLiteral("%1 s after the last try: %2").arg(after).arg(asked())));
            if (tries > 0) {
                tried = reader.now;
            }
        }
        QVERIFY(reader.engine->deferredVersions()->deferred(doc));
    }

    // A feed page that numbers the newest version far beyond its place (a thousand, a million,
    // INT64_MAX) moves nothing: the version is taken at the number its seal gives it, so every
    // honest version after it is taken too, and this computer's own saves go up on it. One that
    // cannot be fetched holds the script no longer than until it moves on: a number no version
    // reaches is no wait at all, and a wait ends once a later version of the script is taken in;
    // then it is asked for no more, and neither a reconcile nor a relaunch brings it back.
    void anInflatedNumberFreezesNothing_data() {
        QTest::addColumn<qint64>("claimed");
        QTest::addColumn<bool>("fetchable");
        QTest::addColumn<bool>("waits");
        QTest::newRow("1000") << qint64(1000) << true << false;
        QTest::newRow("INT64_MAX") << std::numeric_limits<qint64>::max() << true << false;
        QTest::newRow("a million, not to be fetched") << qint64(1000000) << false << true;
        QTest::newRow("INT64_MAX, not to be fetched")
            << std::numeric_limits<qint64>::max() << false << false;
    }
    void anInflatedNumberFreezesNothing() {
        QFETCH(qint64, claimed);
        QFETCH(bool, fetchable);
        QFETCH(bool, waits);
        SyncServiceFixture f;
        const VaultKey key = newKey();
        const QString doc = f.createDocument();
        Machine writer(f.client(), f.ownerScope, key, QStringLiteral("Writer"));
        auto transport = std::make_shared<TamperingTransport>();
        Machine reader(clientThrough(f, transport), f.ownerScope, key, QStringLiteral("Reader"));
        writer.save(doc, projectFile(doc, QStringLiteral("draft 1")));
        QVERIFY(reader.pull());
        const QString second =
            writer.save(doc, projectFile(doc, QStringLiteral("draft 2"))).at(0).versionId;
        const QByteArray named = fetchable ? second.toUtf8() : QByteArray("ver_phantom");
        transport->alter = renumbered(second, claimed, named);
        QVERIFY(reader.pull());
        transport->alter = nullptr;
        if (fetchable) {
            QCOMPARE(textOf(reader.library->files[doc].content), QStringLiteral("draft 2"));
            QCOMPARE(reader.library->files[doc].lastSyncedSeq, 2);
        } else {
            QCOMPARE(reader.library->applied.back().kind, SyncPullEvent::Kind::deferred);
        }
        QCOMPARE(reader.engine->deferredVersions()->deferred(doc).has_value(), waits);

        reader.start();
        writer.save(doc, projectFile(doc, QStringLiteral("draft 3")));
        QVERIFY(reader.pull());
        QCOMPARE(textOf(reader.library->files[doc].content), QStringLiteral("draft 3"));
        QCOMPARE(reader.library->files[doc].lastSyncedSeq, 3);
        QVERIFY(reader.engine->deferredVersions()->isEmpty());
        const auto own = reader.save(doc, projectFile(doc, QStringLiteral("draft 4")));
        QCOMPARE(own.size(), std::size_t(1));
        QCOMPARE(own[0].kind, SyncEngineOutcome::Kind::committed);
        QCOMPARE(own[0].seq, 4);

        f.backend.clearRequests();
        reader.now = reader.now.addSecs(SyncEngine::waitRetryLastSeconds);
        QVERIFY(reader.pull());
        QVERIFY(run(reader.engine->reconcile(false, reader.library->applier())));
        reader.start();
        QVERIFY(reader.pull());
        QVERIFY(SyncDeferredVersions(reader.deferredPath).isEmpty());
        const auto asked = f.backend.requestsTo("/v1/me/sync/download-urls");
        QVERIFY(std::none_of(asked.begin(), asked.end(),
                             [&](const auto& request) { return request.body.contains(named); }));
    }

    // A commit answered with a number far beyond its place: the version is the next number
    // after the one it was committed on, and the next save goes up after it.
    void anInflatedCommitAnswerFreezesNothing() {
        SyncServiceFixture f;
        const VaultKey key = newKey();
        const QString doc = f.createDocument();
        auto transport = std::make_shared<TamperingTransport>();
        Machine a(clientThrough(f, transport), f.ownerScope, key, QStringLiteral("Studio"));
        QCOMPARE(a.save(doc, projectFile(doc, QStringLiteral("draft 1"))).at(0).seq, 1);
        transport->alter = [](const SyncHttpRequest& request, SyncHttpAnswer& answer) {
            if (request.url.path().endsWith(u"/commit")) {
                answer.body.replace("\"seq\":2", "\"seq\":1000");
            }
        };
        QCOMPARE(a.save(doc, projectFile(doc, QStringLiteral("draft 2"))).at(0).seq, 2);
        transport->alter = nullptr;
        const auto next = a.save(doc, projectFile(doc, QStringLiteral("draft 3")));
        QCOMPARE(next.at(0).kind, SyncEngineOutcome::Kind::committed);
        QCOMPARE(next.at(0).seq, 3);
    }

    // A seen-versions file holding a number no version has (a sequence number of INT64_MAX, a
    // key epoch of 2^32 - 1) is no law: it is kept aside, and the versions that follow are taken.
    void absurdSeenNumbersAreKeptAside_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<qint64>("value");
        QTest::newRow("seq INT64_MAX")
            << QStringLiteral("seq") << std::numeric_limits<qint64>::max();
        QTest::newRow("epoch 2^32 - 1") << QStringLiteral("epoch") << qint64(4294967295);
    }
    void absurdSeenNumbersAreKeptAside() {
        QFETCH(QString, field);
        QFETCH(qint64, value);
        SyncServiceFixture f;
        const VaultKey key = newKey();
        const QString doc = f.createDocument();
        const QString kept = f.createDocument();
        Machine writer(f.client(), f.ownerScope, key, QStringLiteral("Writer"));
        Machine reader(f.client(), f.ownerScope, key, QStringLiteral("Reader"));
        writer.save(doc, projectFile(doc, QStringLiteral("draft 1")));
        writer.save(kept, projectFile(kept, QStringLiteral("kept 1")));
        QVERIFY(reader.pull());
        const QString seenPath = reader.dir.filePath("seen-versions.json");
        QFile seen(seenPath);
        QVERIFY(seen.open(QIODevice::ReadOnly));
        const QByteArray original = seen.readAll();
        seen.close();
        auto file = json::Document::parse(original);
        QVERIFY(file);
        JSONValue root = JSONValue::fromJson(file->root());
        JSONObject documents = *(*root.asObject()).at(QStringLiteral("documents")).asObject();
        JSONObject entry = *documents.at(doc).asObject();
        entry[field] = JSONValue(std::int64_t(value));
        documents[doc] = JSONValue(entry);
        JSONObject top = *root.asObject();
        top[QStringLiteral("documents")] = JSONValue(documents);
        json::Writer out(json::Writer::Style::Canonical);
        JSONValue(top).toJson(out);
        QVERIFY(writeDurably(out.finish().value(), seenPath));

        reader.start();
        writer.save(doc, projectFile(doc, QStringLiteral("draft 2")));
        QVERIFY(reader.pull());
        QCOMPARE(textOf(reader.library->files[doc].content), QStringLiteral("draft 2"));
        QCOMPARE(reader.library->files[doc].lastSyncedSeq, 2);
        QVERIFY(QFile::exists(seenPath + QStringLiteral(".unreadable")));
        // The other document's entry stands.
        QVERIFY(SyncSeenVersions(seenPath).seen(kept));
    }

    // A refusal naming this computer's own last version under a higher number is taken from
    // nothing: that number is not where the version stands, so the save goes up again after the
    // outbox's back-off, and every later save against the honest service is committed.
    void aBogusRefusalStopsNoUploads() {
        SyncServiceFixture f;
        const VaultKey key = newKey();
        const QString doc = f.createDocument();
        auto transport = std::make_shared<TamperingTransport>();
        Machine a(clientThrough(f, transport), f.ownerScope, key, QStringLiteral("Studio"));
        const QString first =
            a.save(doc, projectFile(doc, QStringLiteral("draft 1"))).at(0).versionId;
        int refusals = 1;
        transport->instead =
            [first, &refusals](const SyncHttpRequest& request) -> std::optional<SyncHttpAnswer> {
            if (!request.url.path().endsWith(u"/commit") || refusals == 0) {
                return std::nullopt;
            }
            --refusals;
            SyncHttpAnswer answer;
            answer.status = 409;
            answer.body =
                "{\"error\":\"parentSeq is not the head\",\"head\":{\"seq\":1000,"
                "\"versionId\":\"" +
                first.toUtf8() + "\"}}";
            return answer;
        };
        QVERIFY(a.save(doc, projectFile(doc, QStringLiteral("draft 2"))).empty());
        QCOMPARE(a.outbox->pendingItems(doc).size(), std::size_t(1));
        QCOMPARE(a.engine->knownHead(doc), std::optional<std::int64_t>(1));
        a.now = a.now.addSecs(3600);
        const auto retried = run(a.engine->drain());
        QCOMPARE(retried.at(0).kind, SyncEngineOutcome::Kind::committed);
        QCOMPARE(retried.at(0).seq, 2);
        a.library->record(retried.at(0), projectFile(doc, QStringLiteral("draft 2")));
        const auto later = a.save(doc, projectFile(doc, QStringLiteral("draft 3")));
        QCOMPARE(later.at(0).kind, SyncEngineOutcome::Kind::committed);
        QCOMPARE(later.at(0).seq, 3);
    }

    // A version an earlier build sealed names no parent. Served again under a higher number, it
    // would take a document back ("draft 2" to "draft 1"): it is refused when it would come after
    // a version of this build (an earlier build's version can only be genuine at its original
    // number, which lies before every version of this build) or after one written on a file
    // synced further than its own. A revert made on another computer is a new save, written on
    // that computer's file as it stands, and is taken.
    void aVersionOfAnEarlierBuildNeverTakesADocumentBack_data() {
        QTest::addColumn<bool>("earlierSecond");  // draft 2 from an earlier build too
        QTest::addColumn<QString>("third");       // what arrives as the third version
        QTest::newRow("replayed after this build's draft 2") << false << QStringLiteral("replay");
        QTest::newRow("replayed after an earlier build's draft 2")
            << true << QStringLiteral("replay");
        QTest::newRow("a revert on a computer of this build") << false << QStringLiteral("revert");
        QTest::newRow("a revert by an earlier build") << true << QStringLiteral("earlier revert");
    }
    void aVersionOfAnEarlierBuildNeverTakesADocumentBack() {
        QFETCH(bool, earlierSecond);
        QFETCH(QString, third);
        SyncServiceFixture f;
        const VaultKey key = newKey();
        const QString doc = f.createDocument();
        Machine writer(f.client(), f.ownerScope, key, QStringLiteral("Writer"));
        Machine reader(f.client(), f.ownerScope, key, QStringLiteral("Reader"));
        const QString first =
            commitAsEarlierBuild(f, key, doc, projectFile(doc, QStringLiteral("draft 1")), {});
        QVERIFY(!first.isEmpty());
        if (earlierSecond) {
            QVERIFY(!commitAsEarlierBuild(f, key, doc,
                                          projectFile(doc, QStringLiteral("draft 2"), 1), 1)
                         .isEmpty());
        } else {
            QVERIFY(writer.pull());
            QCOMPARE(writer.save(doc, projectFile(doc, QStringLiteral("draft 2"), 1)).at(0).seq, 2);
        }
        QVERIFY(reader.pull());
        QCOMPARE(textOf(reader.library->files[doc].content), QStringLiteral("draft 2"));

        const QByteArray draftOne = f.service.versions(doc).at(0).body;
        if (third == QLatin1String("revert")) {
            writer.save(doc, projectFile(doc, QStringLiteral("draft 1"), 2));
        } else if (third == QLatin1String("earlier revert")) {
            commitAsEarlierBuild(f, key, doc, projectFile(doc, QStringLiteral("draft 1"), 2), 2);
        } else {
            // The service commits a third version and serves draft 1's sealed bytes for it.
            commitAsEarlierBuild(f, key, doc, projectFile(doc, QStringLiteral("draft 3"), 2), 2);
            Fault replay;
            replay.status = 200;
            replay.body = draftOne;
            f.backend.setFault(storagePath(f, f.service.versions(doc).back().versionId), replay);
        }
        QCOMPARE(f.service.headSeq(doc), std::optional<qint64>(3));
        QVERIFY(reader.pull());
        if (third != QLatin1String("replay")) {
            QCOMPARE(textOf(reader.library->files[doc].content), QStringLiteral("draft 1"));
            QCOMPARE(reader.library->files[doc].lastSyncedSeq, 3);
            return;
        }
        const SyncPullEvent refused = reader.library->applied.back();
        QCOMPARE(refused.kind, SyncPullEvent::Kind::skipped);
        QVERIFY2(refused.reason.contains(QLatin1String("refused")), qPrintable(refused.reason));
        QCOMPARE(textOf(reader.library->files[doc].content), QStringLiteral("draft 2"));
        reader.start();
        QVERIFY(run(reader.engine->reconcile(false, reader.library->applier())));
        QCOMPARE(textOf(reader.library->files[doc].content), QStringLiteral("draft 2"));
        QCOMPARE(reader.library->files[doc].lastSyncedSeq, 2);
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
