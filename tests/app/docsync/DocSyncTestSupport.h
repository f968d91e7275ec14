#pragma once

#include "sync/SyncTestSupport.h"

#include "SyncOutbox.h"
#include "SyncWorker.h"
#include "docsync/BindJournal.h"
#include "docsync/DocumentSyncCoordinator.h"
#include "docsync/SnapshotEnqueueing.h"
#include "docsync/SyncDocumentBinder.h"
#include "docsync/SyncLocalDocumentLookup.h"
#include "docsync/SyncPullPasses.h"
#include "documents/DocumentIdentityRegistry.h"
#include "documents/OpenDocumentRegistry.h"
#include "documents/ProjectFileWriter.h"
#include "platform/UserDefaults.h"
#include "project/FolFile.h"
#include "project/SyncContentHash.h"
#include "syncsession/SessionAsync.h"
#include "syncsession/SyncEngineSnapshotSink.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace vivevod::docsynctest {

// The critical lines logged while it lives, from any thread.
struct CriticalLines {
    static inline std::mutex lock;
    static inline QStringList lines;
    QtMessageHandler previous;
    CriticalLines() {
        lines.clear();
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext&, const QString& text) {
                if (type == QtCriticalMsg) {
                    const std::lock_guard<std::mutex> held(lock);
                    lines << text;
                }
            });
    }
    ~CriticalLines() { qInstallMessageHandler(previous); }
    QStringList taken() const {
        const std::lock_guard<std::mutex> held(lock);
        return lines;
    }
};

// A project file whose content is `text` (its logline), with a title-page title and a binding.
inline FolFile testProject(const QString& projectId, const QString& text,
                           const std::optional<QString>& title = std::nullopt,
                           const std::optional<SyncBinding>& binding = std::nullopt) {
    CompleteScriptData current;
    current.script.id = QStringLiteral("S-") + projectId;
    current.script.metadata.title = title;
    current.logline = text;
    FileMetadata metadata;
    metadata.projectId = projectId;
    metadata.sync = binding;
    return FolFile(1, current, {}, metadata);
}

inline QByteArray encoded(const FolFile& file) {
    return file.encode().value();
}

inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeAll(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

inline std::optional<FolFile> readProjectAt(const QString& path) {
    auto file = FolFile::decode(readAll(path));
    if (!file) {
        return std::nullopt;
    }
    return std::move(*file);
}

// Every script in a folder, by file name, with its text (the logline of the test projects).
inline std::map<QString, QString> scriptsIn(const QString& folder) {
    std::map<QString, QString> found;
    for (const QFileInfo& info :
         QDir(folder).entryInfoList({QStringLiteral("*.fol")}, QDir::Files)) {
        const auto file = readProjectAt(info.filePath());
        found[info.fileName()] = file ? file->current.logline.value_or(QString()) : QString();
    }
    return found;
}

// The name of the script in `scripts` whose text is `text`; empty when none is.
inline QString withText(const std::map<QString, QString>& scripts, const QString& text) {
    for (const auto& [name, held] : scripts) {
        if (held == text) {
            return name;
        }
    }
    return {};
}

// Writes `text` as the script's text (its logline), as a save of it does.
inline void rewriteText(const QString& path, const QString& text) {
    FolFile file = *readProjectAt(path);
    file.current.logline = text;
    QVERIFY(writeAll(path, encoded(file)));
}

// Runs an engine coroutine on the engine's own thread and waits for its result.
template <typename R>
R onEngine(SyncEngineSnapshotSink& sink, std::function<QCoro::Task<R>(sync::SyncEngine&)> work) {
    auto result = std::make_shared<std::optional<R>>();
    auto engine = sink.engine();
    bool done = false;
    sink.worker().post([engine, work, result, &done] {
        auto runner = [](std::shared_ptr<sync::SyncEngine> held,
                         std::function<QCoro::Task<R>(sync::SyncEngine&)> job,
                         std::shared_ptr<std::optional<R>> out, bool* flag) -> QCoro::Task<void> {
            R value = co_await job(*held);
            out->emplace(std::move(value));
            QMetaObject::invokeMethod(
                qApp, [flag] { *flag = true; }, Qt::QueuedConnection);
        };
        (void)runner(engine, work, result, &done);
    });
    (void)QTest::qWaitFor([&done] { return done; }, 20000);
    return result->has_value() ? std::move(**result) : R{};
}

// One machine of the writer: its own documents folder, identity registry, engine on its own
// thread with this machine's file providers, open windows, and pull passes.
struct SyncHome {
    QTemporaryDir dir;
    std::unique_ptr<DocumentIdentityRegistry> registry;
    std::unique_ptr<UserDefaults> defaults;
    // Open windows by normalized path.
    std::map<QString, bool> windowsWithUnsavedEdits;
    std::map<QString, int> reloads;
    std::vector<std::pair<QString, std::optional<SyncBinding>>> handedBindings;
    // Bindings are handed over by events posted to the application, which may come after this
    // machine is gone (a commit recorded as a test ends): those find it gone and do nothing.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    std::vector<SyncConflictCopyReport> reports;
    std::vector<SyncRemoteUnbindApplier::Outcome> stopped;
    // Conflict copies of this machine's text handed over to be synced as documents of their own,
    // and how each ended (bound and its version queued, or not yet).
    std::vector<QString> copiesToSync;
    std::vector<bool> copiesSynced;
    SyncConflictCopyResolver copies;
    std::shared_ptr<SyncEngineSnapshotSink> sink;
    std::shared_ptr<SyncSettleJournal> settleJournal;
    // Binds copies as the application does (a document of its own on the service) and sends
    // their versions through this machine's engine.
    std::shared_ptr<SyncDocumentBinder> binder;
    std::unique_ptr<DocumentSyncCoordinator> coordinator;
    std::unique_ptr<SyncPullPasses> passes;
    // Set where a test stops this machine as a crash would: nothing more is begun.
    bool crashed = false;
    // How far this machine's clock is set from the true time, in milliseconds (a test moves it).
    std::shared_ptr<std::atomic<qint64>> clockShiftMs = std::make_shared<std::atomic<qint64>>(0);
    std::function<QDateTime()> clock() const {
        return [shift = clockShiftMs] {
            return QDateTime::currentDateTimeUtc().addMSecs(shift->load());
        };
    }

    QString documents() const { return dir.filePath(QStringLiteral("Documents")); }
    QString library() const { return SyncFileStore(documents()).libraryDirectory(); }

    // The engine's client is made on the engine's thread, as the application makes it.
    SyncHome(const sync::test::SyncServiceFixture& account, const VaultKey& key,
             const QString& name)
        : m_origin(account.backend.origin()),
          m_token(account.token),
          m_ownerScope(account.ownerScope),
          m_key(key),
          m_name(name) {
        registry = std::make_unique<DocumentIdentityRegistry>(dir.filePath("identity.json"));
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.json"));
        auto device = QCoro::waitFor(account.client().enrollDevice(
            sync::SyncDevicePlatform::linuxDesktop, name, QByteArray(32, 'k')));
        m_deviceId = device ? device->deviceId : QString();
        start();
    }

    // What a crash and a new launch do: the engine, the coordinator and the pull passes go, and
    // new ones start over what this machine keeps on disk (its files, queue, cursor, journals and
    // the versions it has seen and sent).
    void restart() {
        (void)QTest::qWaitFor([this] { return copiesSynced.size() >= copiesToSync.size(); }, 20000);
        passes.reset();
        coordinator.reset();
        sink.reset();
        crashed = false;
        start();
    }

  private:
    QUrl m_origin;
    QString m_token;
    QString m_ownerScope;
    VaultKey m_key;
    QString m_name;
    QString m_deviceId;

    void start() {
        const QUrl origin = m_origin;
        const QString token = m_token;
        const QString ownerScope = m_ownerScope;
        const VaultKey key = m_key;
        const QString name = m_name;
        DocumentIdentityRegistry* reg = registry.get();

        SyncLocalDocumentLookup lookup;
        lookup.recordedURL = [reg](const QString& recordKey) { return reg->url(recordKey); };
        lookup.readFile = [](const QString& path) -> std::optional<QByteArray> {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                return std::nullopt;
            }
            return file.readAll();
        };
        lookup.hasUnsavedEditsOnScreen = [this](const QString& path) {
            const auto it =
                windowsWithUnsavedEdits.find(OpenDocumentRegistry::normalizedPath(path));
            return it != windowsWithUnsavedEdits.end() && it->second;
        };
        lookup.isMainThreadBlocked = [] { return false; };

        auto worker = std::make_unique<sync::SyncWorker>();
        const QString outboxURL = dir.filePath("outbox.json");
        const QString cursorURL = dir.filePath("cursor.json");
        const QString seenURL = dir.filePath("seen-versions.json");
        const QString deferredURL = dir.filePath("deferred-versions.json");
        const QString ownURL = dir.filePath("own-versions.json");
        const std::function<QDateTime()> now = clock();
        std::function<std::shared_ptr<sync::SyncEngine>()> build = [=]() mutable {
            auto outbox = std::make_shared<sync::SyncOutbox>(outboxURL, now);
            std::weak_ptr<sync::SyncOutbox> weak = outbox;
            lookup.hasQueuedSnapshot = [weak](QString docId) -> QCoro::Task<bool> {
                const auto held = weak.lock();
                co_return held && !held->pendingItems(docId).empty();
            };
            auto providers = std::make_shared<SyncLocalDocumentProviders>(lookup);
            auto sealer = std::make_shared<sync::VaultSnapshotSealer>(key, 0);
            return std::make_shared<sync::SyncEngine>(sync::SyncEngine::Dependencies{
                sync::test::clientFor(origin, token), outbox, sealer, ownerScope,
                std::make_shared<sync::FileSyncCursorStore>(cursorURL), sealer, nullptr, providers,
                providers, name, now, std::make_shared<sync::SyncSeenVersions>(seenURL),
                std::make_shared<sync::SyncDeferredVersions>(deferredURL),
                std::make_shared<sync::SyncOwnVersions>(ownURL)});
        };
        auto engine = QCoro::waitFor(
            session_async::onWorker<std::shared_ptr<sync::SyncEngine>>(*worker, std::move(build)));
        std::function<bool()> setDevice = [engine, deviceId = m_deviceId] {
            engine->setDeviceId(deviceId);
            return true;
        };
        QCoro::waitFor(session_async::onWorker<bool>(*worker, std::move(setDevice)));
        sink = std::make_shared<SyncEngineSnapshotSink>(std::move(worker), engine);
        SyncPullPasses::Dependencies deps;
        deps.store = SyncFileStore(documents());
        deps.registry = reg;
        deps.openDocuments = [this](const QString& path) -> std::optional<OpenDocumentHandle> {
            const QString normalized = OpenDocumentRegistry::normalizedPath(path);
            const auto it = windowsWithUnsavedEdits.find(normalized);
            if (it == windowsWithUnsavedEdits.end()) {
                return std::nullopt;
            }
            return OpenDocumentHandle{it->second, [this, normalized] { ++reloads[normalized]; }};
        };
        deps.applyInMemoryBinding = [this, living = std::weak_ptr<bool>(alive)](
                                        const QString& path,
                                        const std::optional<SyncBinding>& binding) {
            if (living.lock()) {
                handedBindings.emplace_back(path, binding);
            }
        };
        const QString docs = documents();
        copies.write = [reg, docs](const sync::ConflictCopyPlan& plan, const QByteArray& bytes,
                                   const QString& original) {
            return SyncConflictCopyWriter{SyncFileStore(docs), reg, {}}.write(plan, bytes,
                                                                              original);
        };
        copies.originalURL = [reg](const QString& docId) { return reg->url(docId); };
        copies.report = [this](const SyncConflictCopyReport& report) { reports.push_back(report); };
        deps.conflictCopies = copies;
        deps.commitMarkers = commitMarkers();
        settleJournal = std::make_shared<SyncSettleJournal>(dir.filePath("settle.json"));
        deps.settleJournal = settleJournal;
        deps.judgeListed = [this](const std::vector<QString>& paths) {
            return coordinator->judgeListedFiles(paths);
        };

        SyncDocumentBinder::Dependencies binding;
        binding.registrar =
            std::make_shared<SyncClientDocumentRegistrar>(sync::test::clientFor(origin, token));
        binding.ledger = std::make_shared<RegistryIdentityLedger>(*reg);
        binding.journal = std::make_shared<BindJournal>(dir.filePath("bind-journal.json"));
        binder = std::make_shared<SyncDocumentBinder>(std::move(binding));
        coordinator = std::make_unique<DocumentSyncCoordinator>();
        coordinator->now = now;
        coordinator->isSyncConfigured = [] { return true; };
        coordinator->isSignedIn = [] { return true; };
        coordinator->corroborate = [reg](const QString& docId, const QString& url) {
            return reg->resolve(docId, url);
        };
        coordinator->keptFiles = [reg] {
            std::vector<QString> files;
            for (const auto& [recordKey, record] : reg->records()) {
                files.push_back(record.lastPath);
            }
            return files;
        };
        coordinator->autoBind = [this, key](QString url, std::shared_ptr<const HeldFolder> through)
            -> QCoro::Task<std::expected<SyncBindOutcome, AutoBindFailure>> {
            const std::shared_ptr<SyncDocumentBinder> held = binder;
            auto bound = co_await held->bind(std::move(url), key, std::move(through));
            if (!bound) {
                co_return std::unexpected(
                    AutoBindFailure::of(bound.error().description, bound.error()));
            }
            co_return *bound;
        };
        coordinator->setEngine(std::make_shared<EngineSnapshotEnqueuer>(sink, bookkeeping()));
        deps.syncConflictCopy = [this](const QString& url,
                                       std::shared_ptr<const HeldFolder> through,
                                       std::function<void(bool)> done) {
            if (crashed) {
                return;
            }
            copiesToSync.push_back(url);
            const auto run = [](SyncHome* home, DocumentSyncCoordinator* syncing, QString copy,
                                std::shared_ptr<const HeldFolder> folder,
                                std::function<void(bool)> tell) -> QCoro::Task<> {
                const bool synced =
                    co_await syncing->syncConflictCopy(std::move(copy), std::move(folder));
                home->copiesSynced.push_back(synced);
                tell(synced);
            };
            (void)run(this, coordinator.get(), url, std::move(through), std::move(done));
        };
        deps.stoppedSyncing = [this](const SyncRemoteUnbindApplier::Outcome& outcome) {
            stopped.push_back(outcome);
        };
        deps.environment = [] { return SyncEnvironment::prod; };
        deps.vaultKeyAvailable = [] { return true; };
        deps.serviceAnswered = [this] { coordinator->serviceAnswered(); };
        deps.defaults = defaults.get();
        deps.now = now;
        deps.intervalMs = 3600 * 1000;
        deps.observeApplicationActivity = false;
        passes = std::make_unique<SyncPullPasses>(std::move(deps));
        passes->passWhenServiceAnswersInBackground(*coordinator);
    }

  public:
    ~SyncHome() {
        // A copy still being bound uses this machine's registry and journal: it ends first.
        (void)QTest::qWaitFor([this] { return copiesSynced.size() >= copiesToSync.size(); }, 20000);
        passes.reset();
        coordinator.reset();
        sink.reset();
    }

    // Attaches the engine and waits for the catch-up pass it starts.
    void attach() {
        passes->attach(makeEnginePuller(sink));
        QTRY_VERIFY_WITH_TIMEOUT(!passes->isRunning(), 20000);
    }
    // One pass, waited for.
    void pull() {
        QTRY_VERIFY_WITH_TIMEOUT(!passes->isRunning(), 20000);
        QCoro::waitFor(passes->runPass());
    }

    // Queues the file's bytes as the document's next version, as a save does; nothing is sent.
    bool queue(const QString& path, const QString& docId) {
        const QByteArray bytes = readAll(path);
        std::function<QCoro::Task<bool>(sync::SyncEngine&)> enqueue =
            [bytes, docId](sync::SyncEngine& engine) -> QCoro::Task<bool> {
            const auto item =
                co_await engine.enqueue(docId, bytes, sync::SnapshotCheckpointStyle::ownVersion,
                                        SyncContentHash::markerForPlaintext(bytes));
            co_return item.has_value();
        };
        return onEngine(*sink, enqueue);
    }

    // Sends what is queued and applies each outcome as the application's after-commit path
    // does: markers into the files, lost races settled (or kept as copies), all on this
    // machine's registry, windows and pull passes.
    // Sends what is due and records it, until nothing due is left: a send the coordinator
    // started on its own (at attach, after a back-off) is waited for, not passed over.
    void drainAndRecord() {
        EngineSnapshotEnqueuer enqueuer(sink, bookkeeping());
        for (int round = 0; round < 50; ++round) {
            auto done = std::make_shared<std::atomic<bool>>(false);
            enqueuer.drainAndRecord([done] { done->store(true); });
            QTRY_VERIFY_WITH_TIMEOUT(done->load(), 20000);
            auto answer = std::make_shared<std::optional<WaitingSends>>();
            auto answered = std::make_shared<std::atomic<bool>>(false);
            enqueuer.waitingSends([answer, answered](WaitingSends waiting) {
                *answer = waiting;
                answered->store(true);
            });
            QTRY_VERIFY_WITH_TIMEOUT(answered->load(), 20000);
            const WaitingSends& waiting = **answer;
            const bool sending = waiting.count > 0 && !waiting.nextAttemptAt;
            const bool due =
                waiting.count > 0 && waiting.nextAttemptAt && *waiting.nextAttemptAt <= clock()();
            if (!sending && !due) {
                return;
            }
            QTest::qWait(50);
        }
        QFAIL("a send did not end");
    }

    // Sends what is queued and records nothing: what a crash right after the service's answers
    // leaves (the service holds the versions, the files do not say so).
    void drainOnly() {
        std::function<QCoro::Task<bool>(sync::SyncEngine&)> send =
            [](sync::SyncEngine& engine) -> QCoro::Task<bool> {
            co_await engine.drain();
            co_return true;
        };
        QVERIFY(onEngine(*sink, send));
    }

    // Commit markers into this machine's files, by its registry.
    SyncCommitMarkerWriter commitMarkers() {
        SyncCommitMarkerWriter markers;
        DocumentIdentityRegistry* reg = registry.get();
        markers.recordedURL = [reg](const QString& docId) { return reg->url(docId); };
        markers.rewriteFile = [](const QString& url, const ProjectFileWriter::Change& change) {
            return ProjectFileWriter::rewrite(url, change);
        };
        markers.applyBinding = [this, living = std::weak_ptr<bool>(alive)](
                                   const QString& url, const std::optional<SyncBinding>& binding) {
            if (living.lock()) {
                handedBindings.emplace_back(url, binding);
            }
        };
        markers.isMainThreadBlocked = [] { return false; };
        return markers;
    }

    // The application's after-commit path on this machine's files, windows and pull passes.
    SyncCommitBookkeeping bookkeeping() {
        SyncCommitBookkeeping made;
        made.commitMarkers = commitMarkers();
        struct Copies final : SyncConflictCopyHandling {
            SyncConflictCopyResolver resolver;
            bool handle(const sync::PushConflictCopyContext& context) override {
                resolver.handle(context);
                return false;
            }
        };
        auto handling = std::make_shared<Copies>();
        handling->resolver = copies;
        made.conflictCopies = handling;
        made.applyLostRace = [this](const std::vector<sync::SyncPullEvent>& events) {
            if (passes) {
                passes->applyLostRace(events);
            }
        };
        return made;
    }

    // Sends the file's bytes as the document's next version and records the commit in the file,
    // as the commit path does after a save. The committed sequence number (0 on failure).
    std::int64_t commit(const QString& path, const QString& docId) {
        const QByteArray bytes = readAll(path);
        std::function<QCoro::Task<std::vector<sync::SyncEngineOutcome>>(sync::SyncEngine&)> send =
            [bytes,
             docId](sync::SyncEngine& engine) -> QCoro::Task<std::vector<sync::SyncEngineOutcome>> {
            auto item =
                co_await engine.enqueue(docId, bytes, sync::SnapshotCheckpointStyle::ownVersion,
                                        SyncContentHash::markerForPlaintext(bytes));
            if (!item) {
                co_return std::vector<sync::SyncEngineOutcome>{};
            }
            co_return co_await engine.drain();
        };
        const auto outcomes = onEngine(*sink, send);
        for (const auto& outcome : outcomes) {
            if (outcome.kind != sync::SyncEngineOutcome::Kind::committed) {
                continue;
            }
            FolFile file = *readProjectAt(path);
            file.metadata.sync = SyncBinding{docId, outcome.seq, outcome.versionId,
                                             SyncContentHash::marker(file), std::nullopt};
            writeAll(path, encoded(file));
            return outcome.seq;
        }
        return 0;
    }
};

}  // namespace vivevod::docsynctest
