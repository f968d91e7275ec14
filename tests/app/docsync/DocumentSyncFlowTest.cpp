#include "CoordinationTestSupport.h"
#include "ListedFilesTestSupport.h"
#include "docsync/DefaultsCommitLedger.h"
#include "docsync/DocumentSyncCoordinator.h"
#include "docsync/SyncBindingCommitter.h"
#include "docsync/SyncDocumentBinder.h"
#include "docsync/SyncStatusChipModel.h"
#include "documents/ProjectFileWriter.h"
#include "platform/HeldFolder.h"
#include "platform/SyncSignals.h"
#include "project/SyncContentHash.h"
#include "support/EndWithTest.h"
#include "support/TestRegistry.h"
#include "syncsession/SyncSessionTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace vivevod;
using namespace vivevod::coordinationtest;
using vivevod::docsynctest::CriticalLines;
using vivevod::docsynctest::HostileEntry;
using vivevod::docsynctest::HostileEntryFixture;
using vivevod::docsynctest::namesAScriptLeftAlone;
using namespace vivevod::test;

namespace {

// The engine path of a machine that refuses enqueues while `refusing` is set (as an outbox that
// cannot write does) and hands everything else to the real one.
class RefusingSnapshotPath final : public SnapshotEnqueueing {
  public:
    explicit RefusingSnapshotPath(std::shared_ptr<SnapshotEnqueueing> real)
        : m_real(std::move(real)) {}
    void enqueue(QString docId, QByteArray plaintext, bool coalesce,
                 std::optional<QString> contentMarker,
                 std::function<void(std::optional<QString>)> done) override {
        if (refusing) {
            std::thread([done] { done(QStringLiteral("disk full")); }).detach();
            return;
        }
        m_real->enqueue(std::move(docId), std::move(plaintext), coalesce, std::move(contentMarker),
                        std::move(done));
    }
    void drainAndRecord(std::function<void()> done) override {
        m_real->drainAndRecord(std::move(done));
    }
    std::atomic<bool> refusing{false};

  private:
    std::shared_ptr<SnapshotEnqueueing> m_real;
};

// One machine with a ready session on the fake service, and document sync over its own
// identity registry, bind journal and ledger in a temporary folder.
struct SyncingMachine {
    SyncAccount& account;
    Home home;
    std::shared_ptr<SyncSession> session;
    QTemporaryDir folder;
    std::unique_ptr<DocumentIdentityRegistry> registry;
    std::shared_ptr<BindJournal> journal;
    std::shared_ptr<SyncDocumentBinder> binder;
    std::map<QString, JSONValue> ledgerValues;
    std::unique_ptr<DefaultsCommitLedger> ledger;
    std::unique_ptr<UserDefaults> defaults;
    DocumentSyncCoordinator coordinator;
    QList<std::optional<SyncBinding>> handedToWindow;
    // The script as the window that has it open holds it; none: no window has it open.
    std::optional<FolFile> window;

    explicit SyncingMachine(SyncAccount& onAccount) : account(onAccount) {
        session = home.session(account);
        runTask(session->refresh());
        runTask(session->enableSync({home.deviceSource(), home.registerPasskey()}));
        registry = std::make_unique<DocumentIdentityRegistry>(path("identity.json"));
        makeBinder();
        DefaultsCommitLedger::Storage storage;
        storage.read = [this](const QString& key) -> std::optional<JSONValue> {
            const auto found = ledgerValues.find(key);
            return found == ledgerValues.end() ? std::nullopt : std::optional(found->second);
        };
        storage.write = [this](const QString& key, const std::optional<JSONValue>& value) {
            ledgerValues[key] = value.value_or(JSONValue());
        };
        ledger = std::make_unique<DefaultsCommitLedger>(storage, false, SyncEnvironment::dev);
        defaults = std::make_unique<UserDefaults>(path("defaults.json"));
        configure(coordinator);
        attachEngine();
    }

    // A coordinator of this machine's run, over its session, registry, binder and defaults.
    void configure(DocumentSyncCoordinator& run) {
        run.isSyncConfigured = [this] {
            return session->state().kind == SyncSessionState::Kind::ready;
        };
        run.isSignedIn = [] { return true; };
        run.corroborate = [this](const QString& docId, const QString& url) {
            return registry->resolve(docId, url);
        };
        run.preference = [] { return SyncPreference::on; };
        run.resolveEnvironment = [] { return SyncEnvironment::dev; };
        run.autoBind = [this](QString url, std::shared_ptr<const HeldFolder> through)
            -> QCoro::Task<std::expected<SyncBindOutcome, AutoBindFailure>> {
            const auto outcome =
                co_await SyncBindingCommitter::commit(committer(), url, std::move(through));
            if (!outcome) {
                co_return std::unexpected(
                    AutoBindFailure::of(outcome.error().text(), outcome.error().error));
            }
            co_return *outcome;
        };
        run.defaults = defaults.get();
        run.accountScope = [this] { return std::optional<QString>(account.ownerScope); };
        run.keptFiles = [this] {
            std::vector<QString> files;
            for (const auto& [key, record] : registry->records()) {
                files.push_back(record.lastPath);
            }
            return files;
        };
    }

    // The coordinator takes the engine of the session's ready state, as the application's does.
    void attachEngine() { attachEngine(coordinator); }
    void attachEngine(DocumentSyncCoordinator& run) {
        SyncCommitBookkeeping bookkeeping;
        bookkeeping.ledger = ledger.get();
        bookkeeping.commitMarkers = SyncCommitMarkerWriter::standard();
        bookkeeping.commitMarkers.recordedURL = [this](const QString& docId) {
            return registry->url(docId);
        };
        bookkeeping.commitMarkers.applyBinding =
            [this](const QString&, const std::optional<SyncBinding>& b) { handToWindow(b); };
        run.setEngine(std::make_shared<EngineSnapshotEnqueuer>(SyncCoordinator::shared().engine(),
                                                               std::move(bookkeeping)));
    }

    // The application quits (its session and engine go) and starts again over the same folder:
    // the new session unlocks with this computer's key and its engine is attached.
    void relaunch() {
        coordinator.setEngine(nullptr);
        SyncSession::standardDetach();
        session = home.session(account);
        runTask(session->refresh());
        QCOMPARE(session->state().kind, SyncSessionState::Kind::ready);
        attachEngine();
    }

    // An unbound file saved while sync is on, bound automatically and its text sent; the file
    // as it then is (none when it was not bound and sent).
    std::optional<FolFile> boundScript(const QString& url, const QString& title) {
        save(url, titledProject(title), SyncCheckpointTrigger::explicitSave);
        const auto sent = [url] {
            const auto file = readProjectAt(url);
            return file && file->metadata.sync && file->metadata.sync->lastSyncedSeq == 1;
        };
        if (!QTest::qWaitFor(sent, 10000) ||
            !QTest::qWaitFor([this] { return !coordinator.isCheckpointDraining(); }, 10000)) {
            return std::nullopt;
        }
        return readProjectAt(url);
    }

    // The files whose first version is still to be queued, as the next run reads them.
    std::vector<QString> pendingFirstSends() {
        defaults->synchronize();
        UserDefaults next(path("defaults.json"));
        std::vector<QString> paths;
        const SyncFirstSends list(&next, account.ownerScope);
        for (const auto& [path, entry] : list.entries()) {
            paths.push_back(path);
        }
        return paths;
    }

    QString path(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }
    VaultKey key() const { return session->bindingCapability()->vaultKey; }

    void makeBinder() {
        journal = std::make_shared<BindJournal>(path("journal.json"));
        SyncDocumentBinder::Dependencies deps;
        deps.registrar = std::make_shared<SyncClientDocumentRegistrar>(session->client());
        deps.ledger = std::make_shared<RegistryIdentityLedger>(*registry);
        deps.journal = journal;
        deps.environment = SyncEnvironment::dev;
        deps.handOff = [this](const QString&, const SyncBinding& b) { handToWindow(b); };
        binder = std::make_shared<SyncDocumentBinder>(std::move(deps));
    }

    // What the open-document registry does for a window that has the file open.
    void handToWindow(const std::optional<SyncBinding>& binding) {
        handedToWindow.append(binding);
        if (window) {
            window->metadata.sync = binding;
        }
    }

    SyncBindingCommitter committer() {
        SyncBindingCommitter made = SyncBindingCommitter::standard();
        made.bind = [this](QString url, VaultKey vaultKey,
                           std::shared_ptr<const HeldFolder> through)
            -> QCoro::Task<SyncBindingCommitter::Result> {
            const std::shared_ptr<SyncDocumentBinder> held = binder;
            auto bound =
                co_await held->bind(std::move(url), std::move(vaultKey), std::move(through));
            if (!bound) {
                co_return std::unexpected(SyncBindingCommitter::Failure{
                    SyncBindingCommitter::Failure::Kind::bindFailed, bound.error()});
            }
            co_return *bound;
        };
        made.vaultKey = [this]() -> std::optional<VaultKey> { return key(); };
        made.applyBinding = [this](const QString&, const std::optional<SyncBinding>& b) {
            handToWindow(b);
        };
        made.environment = SyncEnvironment::dev;
        return made;
    }

    // What a document window's save does: the file through the per-path writer, then the
    // coordinator.
    void save(const QString& url, const FolFile& file, SyncCheckpointTrigger trigger) {
        const QByteArray bytes = *file.encode();
        QVERIFY(ProjectFileWriter::write(url, bytes).has_value());
        registry->resolve(file.metadata.projectId, url);
        if (file.metadata.sync) {
            registry->refreshAfterWrite(file.metadata.sync->docId, url);
        }
        coordinator.documentDidSave(url, file.metadata, bytes, false, trigger, file.current);
    }

    std::size_t documentsOnService() const { return account.bootstrap().documents.size(); }
};

// Notes the thread of every identity look-up and registry call it passes on.
class ThreadNotingLedger final : public SyncIdentityLedger {
  public:
    explicit ThreadNotingLedger(std::shared_ptr<SyncIdentityLedger> real)
        : m_real(std::move(real)) {}
    IdentityResolution resolve(const QString& docId, const QString& url) override {
        note("resolve");
        return m_real->resolve(docId, url);
    }
    void forget(const QString& docId) override {
        note("forget");
        m_real->forget(docId);
    }
    void note(const char* call) const {
        const std::lock_guard<std::mutex> held(lock);
        calls << QString::fromLatin1(call);
        if (QThread::currentThread() == qApp->thread()) {
            onMainThread << QString::fromLatin1(call);
        }
    }
    mutable std::mutex lock;
    mutable QStringList calls;
    mutable QStringList onMainThread;

  private:
    std::shared_ptr<SyncIdentityLedger> m_real;
};

class ThreadNotingFiles final : public FileIdentityProviding {
  public:
    std::optional<FileIdentity> identity(const QString& path) const override {
        ledger->note("identity");
        return m_real.identity(path);
    }
    std::optional<QByteArray> bookmark(const QString& path) const override {
        return m_real.bookmark(path);
    }
    std::optional<QString> resolveBookmark(const QByteArray& bookmark) const override {
        return m_real.resolveBookmark(bookmark);
    }
    bool fileExists(const QString& path) const override { return m_real.fileExists(path); }
    std::shared_ptr<ThreadNotingLedger> ledger;

  private:
    SystemFileIdentityProvider m_real;
};

// Every file has the same file number, as a file made where a removed one was may have.
class OneNumberFiles final : public FileIdentityProviding {
  public:
    std::optional<FileIdentity> identity(const QString&) const override {
        return FileIdentity{QStringLiteral("dev:8:1"), 99};
    }
    std::optional<QByteArray> bookmark(const QString&) const override { return std::nullopt; }
    std::optional<QString> resolveBookmark(const QByteArray&) const override {
        return std::nullopt;
    }
    bool fileExists(const QString& path) const override { return QFileInfo::exists(path); }
};

// Pins the file in place (immutable) or frees it again: nothing, root included, can then
// replace it. False where the file system or the user cannot.
bool pinFile(const QString& path, bool on) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// Goes through the machine's engine thread and back, `times` times: whatever the main thread
// had asked of that thread before has been done, and its answers handled.
void throughEngine(SyncHome& home, int times) {
    for (int i = 0; i < times; ++i) {
        std::function<QCoro::Task<bool>(sync::SyncEngine&)> nothing =
            [](sync::SyncEngine&) -> QCoro::Task<bool> { co_return true; };
        QVERIFY(onEngine(*home.sink, nothing));
    }
}

// The versions of `docId` on the machine's list of its own.
int ownVersionsOf(const SyncHome& home, const QString& docId) {
    const QJsonDocument list =
        QJsonDocument::fromJson(readAll(home.dir.filePath(QStringLiteral("own-versions.json"))));
    return int(
        list.object().value(QStringLiteral("documents")).toObject().value(docId).toArray().size());
}

}  // namespace

class DocumentSyncFlowTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { SyncSession::standardDetach(); }

    // An unbound file saved while sync is on is bound automatically, and the text that save
    // wrote goes up with no other save: the file as saved (not the window's newer, unsaved
    // text) is queued, sent at once, and the commit is stamped in the ledger and written into
    // the file as its chain position. The window's next save goes on top of it.
    void aSaveBindsTheFileAndSendsWhatItSaved() {
        SyncAccount account;
        SyncingMachine machine(account);
        const QString url = machine.path("Pilot.fol");
        FolFile file = titledProject(QStringLiteral("Pilot"));
        machine.window = file;
        machine.binder->afterStep = [&](const char* step) {
            if (std::string_view(step) == "bound") {
                machine.window->current.script.metadata.title = QStringLiteral("Pilot, unsaved");
                QCOMPARE(machine.pendingFirstSends(), std::vector<QString>{url});
            }
        };
        machine.save(url, file, SyncCheckpointTrigger::explicitSave);
        QCOMPARE(machine.coordinator.lastDecision()->reason.kind, SyncSkipReason::Kind::unbound);
        QTRY_VERIFY_WITH_TIMEOUT(machine.coordinator.lastAutoBindResult().has_value(), 10000);
        QVERIFY(machine.coordinator.lastAutoBindResult()->bound);
        const QString docId = machine.coordinator.lastAutoBindResult()->docId;
        QVERIFY(machine.journal->entries().empty());
        QCOMPARE(machine.documentsOnService(), 1u);

        QTRY_VERIFY_WITH_TIMEOUT(account.service.versions(docId).size() == 1 &&
                                     readProjectAt(url)->metadata.sync->lastSyncedSeq == 1,
                                 10000);
        QCOMPARE(*machine.coordinator.lastDecision(), SyncSaveDecision::enqueued(docId));
        auto marked = readProjectAt(url);
        QCOMPARE(marked->current.script.metadata.title, std::optional<QString>("Pilot"));
        QCOMPARE(marked->metadata.sync->lastSyncedContentHash,
                 SyncContentHash::markerForContent(file.current));
        QCOMPARE(marked->metadata.sync->lastSyncedVersionId,
                 std::optional(account.service.versions(docId).front().versionId));
        QVERIFY(machine.ledger->lastCommittedAt(docId));
        QTRY_VERIFY(machine.handedToWindow.last() &&
                    machine.handedToWindow.last()->lastSyncedSeq == 1);
        QVERIFY(machine.pendingFirstSends().empty());
        QTRY_VERIFY(!machine.coordinator.isCheckpointDraining());

        // The window's next save carries the binding it was handed, and goes on top.
        file = *machine.window;
        machine.save(url, file, SyncCheckpointTrigger::explicitSave);
        QTRY_VERIFY_WITH_TIMEOUT(readProjectAt(url)->metadata.sync->lastSyncedSeq == 2, 10000);
        marked = readProjectAt(url);
        QCOMPARE(marked->current.script.metadata.title, std::optional<QString>("Pilot, unsaved"));
        QCOMPARE(marked->metadata.sync->lastSyncedContentHash,
                 SyncContentHash::markerForContent(file.current));
        QCOMPARE(account.service.versions(docId).size(), 2u);
        QTRY_VERIFY(!machine.coordinator.isCheckpointDraining());
    }

    // A run that ends once the file is bound and before its text is queued (the session goes
    // as the application quits): the next run binds nothing again and sends the text the file
    // holds, with no save.
    void aFileBoundAsTheRunEndedIsSentByTheNextRun() {
        SyncAccount account;
        SyncingMachine machine(account);
        const QString url = machine.path("Wharf Night.fol");
        machine.coordinator.autoBind = [&machine](QString path,
                                                  std::shared_ptr<const HeldFolder> through)
            -> QCoro::Task<std::expected<SyncBindOutcome, AutoBindFailure>> {
            const auto outcome = co_await SyncBindingCommitter::commit(machine.committer(), path,
                                                                       std::move(through));
            machine.coordinator.setEngine(nullptr);
            if (!outcome) {
                co_return std::unexpected(AutoBindFailure{outcome.error().text(), false});
            }
            co_return *outcome;
        };
        const FolFile file = titledProject(QStringLiteral("Wharf Night"));
        machine.save(url, file, SyncCheckpointTrigger::explicitSave);
        QTRY_VERIFY_WITH_TIMEOUT(machine.coordinator.lastAutoBindResult().has_value(), 10000);
        const QString docId = machine.coordinator.lastAutoBindResult()->docId;
        QCOMPARE(readProjectAt(url)->metadata.sync, std::optional(bindingTo(docId, 0)));
        QCOMPARE(machine.coordinator.lastDecision()->reason.kind, SyncSkipReason::Kind::noEngine);
        QCOMPARE(machine.pendingFirstSends(), std::vector<QString>{url});
        QVERIFY(account.service.versions(docId).empty());

        // The next run reads what this one kept.
        machine.coordinator.defaults = nullptr;
        machine.defaults.reset();
        machine.defaults = std::make_unique<UserDefaults>(machine.path("defaults.json"));
        DocumentSyncCoordinator next;
        machine.configure(next);
        machine.attachEngine(next);
        QTRY_VERIFY_WITH_TIMEOUT(account.service.versions(docId).size() == 1 &&
                                     readProjectAt(url)->metadata.sync->lastSyncedSeq == 1,
                                 10000);
        QCOMPARE(readProjectAt(url)->metadata.sync->lastSyncedContentHash,
                 SyncContentHash::markerForContent(file.current));
        QCOMPARE(machine.documentsOnService(), 1u);
        QTRY_VERIFY(machine.pendingFirstSends().empty());
        QTRY_VERIFY(!next.isCheckpointDraining());
    }

    // A tampered list of new scripts to bind (what a quit or a crash leaves for the next launch)
    // names what this computer never put on it: nothing of it is opened, bound or sent, and it
    // leaves the list, set aside and said once unless it was the writer's own choice; the script
    // the list rightly names still goes up, the binder not held by what came before it.
    void aTamperedListOfNewScriptsBindsAndSendsNothing_data() {
        vivevod::docsynctest::addHostileEntryRows();
    }
    void aTamperedListOfNewScriptsBindsAndSendsNothing() {
        QFETCH(HostileEntry, entry);
        SyncAccount account;
        SyncingMachine machine(account);
        const HostileEntryFixture hostile(
            entry, machine.path("Hostile"), [&machine](const QString& path) {
                machine.registry->resolve(QStringLiteral("P-kept"), path);
            });
        QVERIFY(hostile.ok);
        // A script this computer saved, which the last run left to be bound.
        const QString url = machine.path("Pilot.fol");
        const FolFile pilot = titledProject(QStringLiteral("Pilot"));
        QVERIFY(writeBytes(url, *pilot.encode()));
        machine.registry->resolve(pilot.metadata.projectId, url);
        // The list as the next launch finds it: the one every account read, tampered.
        machine.coordinator.defaults = nullptr;
        machine.defaults.reset();
        {
            UserDefaults tampered(machine.path("defaults.json"));
            tampered.setStringArray(QString::fromLatin1(SyncFirstSends::legacyKey),
                                    {hostile.entry, url});
        }
        machine.defaults = std::make_unique<UserDefaults>(machine.path("defaults.json"));

        CriticalLines logged;
        DocumentSyncCoordinator next;
        machine.configure(next);
        const QString keptOff = entry == HostileEntry::optedOut
                                    ? OpenDocumentRegistry::normalizedPath(hostile.target)
                                    : QString();
        next.isOptedOutOfSync = [keptOff](const QString& path) {
            return OpenDocumentRegistry::normalizedPath(path) == keptOff;
        };
        machine.attachEngine(next);
        QTRY_VERIFY_WITH_TIMEOUT(readProjectAt(url)->metadata.sync &&
                                     readProjectAt(url)->metadata.sync->lastSyncedSeq == 1,
                                 10000);
        QTRY_VERIFY(machine.pendingFirstSends().empty());
        QTRY_VERIFY(!next.isCheckpointDraining());
        // Asked again, as every pass that reaches the service asks: still nothing of it.
        next.serviceAnswered();
        QCoreApplication::processEvents();
        QCOMPARE(machine.documentsOnService(), 1u);
        if (namesAScriptLeftAlone(entry)) {
            QVERIFY(!readProjectAt(hostile.target)->metadata.sync);
        }
        const QStringList said = logged.taken().filter(hostile.entry);
        const auto aside =
            machine.defaults->objectForKey(SyncFirstSends::setAsideKey(account.ownerScope));
        const bool setAside =
            aside && aside->asObject() && aside->asObject()->contains(hostile.entry);
        if (entry == HostileEntry::optedOut) {
            QVERIFY2(said.isEmpty(), qPrintable(said.join(u'\n')));
            QVERIFY(!setAside);
        } else {
            QCOMPARE(said.size(), 1);
            QVERIFY(setAside);
        }
    }

    // The list as the last run left it names a script this computer saved, and the script (or
    // its folder) is swapped for a link once the list was looked at, as its binding begins: the
    // binding reads and writes the script in the folder that was looked at, never through the
    // link. The script the link leads to (one this computer never saved) is neither bound nor
    // sent; the script in its own folder still goes when that folder is the one held.
    void aListedScriptSwappedForALinkAfterItsLookIsNotFollowed_data() {
        QTest::addColumn<bool>("folder");  // its folder is swapped, else the script itself
        QTest::newRow("the script") << false;
        QTest::newRow("its folder") << true;
    }
    void aListedScriptSwappedForALinkAfterItsLookIsNotFollowed() {
        QFETCH(bool, folder);
        SyncAccount account;
        SyncingMachine machine(account);
        const QString library = machine.path("Library");
        const QString outside = machine.path("Outside");
        QVERIFY(QDir().mkpath(library) && QDir().mkpath(outside));
        const QString url = library + QStringLiteral("/Pilot.fol");
        const FolFile pilot = titledProject(QStringLiteral("Pilot"));
        QVERIFY(writeBytes(url, *pilot.encode()));
        machine.registry->resolve(pilot.metadata.projectId, url);
        const QString other = outside + QStringLiteral("/Pilot.fol");
        QVERIFY(writeBytes(other, *titledProject(QStringLiteral("Never saved here")).encode()));
        const QByteArray otherBytes = readBytes(other);
        machine.coordinator.defaults = nullptr;
        machine.defaults.reset();
        {
            UserDefaults listed(machine.path("defaults.json"));
            SyncFirstSends(&listed, account.ownerScope).put(url, {});
        }
        machine.defaults = std::make_unique<UserDefaults>(machine.path("defaults.json"));

        DocumentSyncCoordinator next;
        machine.configure(next);
        const QString moved = library + QStringLiteral(" (moved)");
        next.autoBind = [bind = next.autoBind, folder, url, library, outside, other, moved](
                            QString path, std::shared_ptr<const HeldFolder> through)
            -> QCoro::Task<std::expected<SyncBindOutcome, AutoBindFailure>> {
            if (path == url) {
                if (folder) {
                    QFile::rename(library, moved);
                    QFile::link(outside, library);
                } else {
                    QFile::remove(url);
                    QFile::link(other, url);
                }
            }
            co_return co_await bind(std::move(path), std::move(through));
        };
        machine.attachEngine(next);
        QTRY_VERIFY_WITH_TIMEOUT(next.lastAutoBindResult().has_value(), 10000);
        QVERIFY(QFileInfo(folder ? library : url).isSymLink());
        QTRY_VERIFY(!next.isCheckpointDraining());
        QCOMPARE(readBytes(other), otherBytes);
        if (folder) {
            QVERIFY(next.lastAutoBindResult()->bound);
            const auto held = readProjectAt(moved + QStringLiteral("/Pilot.fol"));
            QVERIFY(held && held->metadata.sync);
            QCOMPARE(held->metadata.sync->docId, next.lastAutoBindResult()->docId);
            QCOMPARE(machine.documentsOnService(), 1u);
        } else {
            QVERIFY(!next.lastAutoBindResult()->bound);
            QCOMPARE(machine.documentsOnService(), 0u);
            QCOMPARE(machine.pendingFirstSends(), std::vector<QString>{url});
        }
    }

    // A listed new script whose folder cannot be looked at for a while (no permission, or a
    // folder on its way missing, as on a volume not mounted yet at launch) is neither bound nor
    // let go: it stays on the list, tried again after the back-off of a failed binding, and once
    // its folder is back it is bound and sent with no save.
    void aListedScriptWhoseFolderCannotBeLookedAtStays_data() {
        QTest::addColumn<bool>("missing");  // the folder on its way is missing, else closed
        QTest::newRow("no permission") << false;
        QTest::newRow("a folder on its way missing") << true;
    }
    void aListedScriptWhoseFolderCannotBeLookedAtStays() {
        QFETCH(bool, missing);
        SyncAccount account;
        SyncingMachine machine(account);
        const QString volume = machine.path("Volume");
        const QString away = machine.path("Volume (away)");
        QVERIFY(QDir().mkpath(volume + QStringLiteral("/Library")));
        const QString url = volume + QStringLiteral("/Library/Pilot.fol");
        const FolFile pilot = titledProject(QStringLiteral("Pilot"));
        QVERIFY(writeBytes(url, *pilot.encode()));
        machine.registry->resolve(pilot.metadata.projectId, url);
        machine.coordinator.defaults = nullptr;
        machine.defaults.reset();
        {
            UserDefaults listed(machine.path("defaults.json"));
            SyncFirstSends(&listed, account.ownerScope).put(url, {});
        }
        machine.defaults = std::make_unique<UserDefaults>(machine.path("defaults.json"));
        const auto unavailable = [&](bool on) {
            if (missing) {
                return on ? QFile::rename(volume, away) : QFile::rename(away, volume);
            }
            return QFile::setPermissions(volume, on ? QFileDevice::Permissions()
                                                    : QFileDevice::ReadOwner |
                                                          QFileDevice::WriteOwner |
                                                          QFileDevice::ExeOwner);
        };
        QVERIFY(unavailable(true));
        const auto restore = qScopeGuard([&] { unavailable(false); });
        if (QFileInfo::exists(url)) {
            QSKIP("this user looks into folders without permission (root)");
        }

        QDateTime clock = QDateTime::currentDateTimeUtc();
        DocumentSyncCoordinator next;
        machine.configure(next);
        next.now = [&clock] { return clock; };
        machine.attachEngine(next);
        QTRY_VERIFY(
            next.firstSendStopped(url) == std::nullopt &&
            SyncFirstSends(machine.defaults.get(), account.ownerScope).find(url) &&
            SyncFirstSends(machine.defaults.get(), account.ownerScope).find(url)->failures == 1);
        QVERIFY(next.autoBindInFlight().empty());
        QCOMPARE(machine.pendingFirstSends(), std::vector<QString>{url});
        QCOMPARE(machine.documentsOnService(), 0u);

        QVERIFY(unavailable(false));
        clock = clock.addSecs(301);
        next.sendWaiting();
        QTRY_VERIFY_WITH_TIMEOUT(readProjectAt(url)->metadata.sync &&
                                     readProjectAt(url)->metadata.sync->lastSyncedSeq == 1,
                                 10000);
        QTRY_VERIFY(machine.pendingFirstSends().empty());
        QCOMPARE(machine.documentsOnService(), 1u);
        QTRY_VERIFY(!next.isCheckpointDraining());
    }

    // A new script whose binding the service keeps refusing is tried again no sooner than a
    // failed send would be, and given up after the same day of failures: its chip says so, and
    // nothing more is asked of the service until the writer saves it again, which starts it over.
    void aBindingThatKeepsFailingBacksOffAndStops() {
        SyncAccount account;
        SyncingMachine machine(account);
        QDateTime clock = QDateTime::currentDateTimeUtc();
        machine.coordinator.now = [&clock] { return clock; };
        const QString creates = QStringLiteral("/v1/me/sync/documents");
        const auto asked = [&account, &creates] {
            std::size_t posts = 0;
            for (const auto& request : account.backend.requestsTo(creates)) {
                posts += request.method == "POST" ? 1 : 0;
            }
            return posts;
        };
        account.backend.setFault(creates, {std::chrono::milliseconds(0), 503, "{}", {}});
        const QString url = machine.path("Pilot.fol");
        FolFile file = titledProject(QStringLiteral("Pilot"));
        machine.save(url, file, SyncCheckpointTrigger::explicitSave);
        QTRY_COMPARE(asked(), std::size_t(1));
        QTRY_VERIFY(machine.coordinator.autoBindInFlight().empty());

        SyncStatusChipModel::Inputs in;
        in.sessionState = [&] { return machine.session->state(); };
        in.preference = [] { return SyncPreference::on; };
        in.isSignedIn = [] { return true; };
        in.isOptedOut = [](const QString&) { return false; };
        in.now = [&clock] { return clock; };
        in.coordinator = &machine.coordinator;
        SyncStatusChipModel chip(in, nullptr);
        chip.setDocumentURL(url);
        chip.run();
        const auto shown = [&chip] {
            return chip.presentation() ? chip.presentation()->kind.kase
                                       : SyncStatusChipKind::Case::off;
        };
        QTRY_COMPARE(shown(), SyncStatusChipKind::Case::notSyncingYet);

        // Looked at again and again within its back-off: the service is not asked.
        const auto lookAgain = [&machine] {
            machine.coordinator.sendWaiting();
            machine.coordinator.serviceAnswered();
            QCoreApplication::processEvents();
        };
        for (std::size_t tries = 1; tries <= 7; ++tries) {
            lookAgain();
            QTRY_VERIFY(machine.coordinator.autoBindInFlight().empty());
            QCOMPARE(asked(), tries);
            // Past the longest back-off; the eighth failure comes a day after the first.
            clock = clock.addSecs(tries == 7 ? 24 * 3600 : 301);
            lookAgain();
            QTRY_COMPARE(asked(), tries + 1);
            QTRY_VERIFY(machine.coordinator.autoBindInFlight().empty());
        }
        QVERIFY(machine.coordinator.firstSendStopped(url).has_value());
        QTRY_COMPARE(shown(), SyncStatusChipKind::Case::needsAttention);
        QCOMPARE(chip.presentation()->attention->kase,
                 SyncStatusChipAttention::Case::firstSendStopped);
        QVERIFY(chip.presentation()->attention->sentence().contains(QStringLiteral("503")));
        // Given up: nothing more, whatever the time.
        clock = clock.addSecs(3600);
        lookAgain();
        QCOMPARE(asked(), std::size_t(8));
        QCOMPARE(machine.pendingFirstSends(), std::vector<QString>{url});
        QCOMPARE(machine.documentsOnService(), 0u);

        // The writer saves it again: it starts over, and goes up.
        account.backend.clearFaults();
        machine.save(url, file, SyncCheckpointTrigger::explicitSave);
        QTRY_VERIFY_WITH_TIMEOUT(readProjectAt(url)->metadata.sync &&
                                     readProjectAt(url)->metadata.sync->lastSyncedSeq == 1,
                                 10000);
        QTRY_COMPARE(shown(), SyncStatusChipKind::Case::notSyncingYet);
        QTRY_VERIFY(machine.pendingFirstSends().empty());
        QCOMPARE(machine.documentsOnService(), 1u);
        QTRY_VERIFY(!machine.coordinator.isCheckpointDraining());
        chip.stop();
    }

    // A service that says when to come back (the "Retry-After" of a 503 or a 429) is not asked
    // to take a new script again before then, held to the back-off's cap as a failed send is.
    void aBindingWaitsAsLongAsTheServiceAsks_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<qint64>("waits");  // seconds
        QTest::newRow("503, an hour") << 503 << QByteArray("3600") << qint64(300);
        QTest::newRow("429, an hour") << 429 << QByteArray("3600") << qint64(300);
        QTest::newRow("503, two minutes") << 503 << QByteArray("120") << qint64(120);
    }
    void aBindingWaitsAsLongAsTheServiceAsks() {
        QFETCH(int, status);
        QFETCH(QByteArray, retryAfter);
        QFETCH(qint64, waits);
        SyncAccount account;
        SyncingMachine machine(account);
        QDateTime clock = QDateTime::currentDateTimeUtc();
        machine.coordinator.now = [&clock] { return clock; };
        const QString creates = QStringLiteral("/v1/me/sync/documents");
        FakeBackendService::FaultExtras extras;
        extras.headers = {{"Retry-After", retryAfter}};
        account.backend.setFault(creates, {std::chrono::milliseconds(0), status, "{}", {}}, extras);
        const QString url = machine.path("Pilot.fol");
        machine.save(url, titledProject(QStringLiteral("Pilot")),
                     SyncCheckpointTrigger::explicitSave);
        QTRY_COMPARE(account.backend.requestsTo(creates).size(), std::size_t(1));
        QTRY_VERIFY(machine.coordinator.autoBindInFlight().empty());

        const auto lookAgain = [&machine] {
            machine.coordinator.sendWaiting();
            QCoreApplication::processEvents();
            QTRY_VERIFY(machine.coordinator.autoBindInFlight().empty());
        };
        clock = clock.addSecs(waits - 1);
        lookAgain();
        QCOMPARE(account.backend.requestsTo(creates).size(), std::size_t(1));
        clock = clock.addSecs(1);
        lookAgain();
        QTRY_COMPARE(account.backend.requestsTo(creates).size(), std::size_t(2));
    }

    // A new script saved while the service cannot be reached goes as soon as a pass finds it
    // answering again, not after its back-off; one the service answered (a refusal, or an
    // answer cut off on the way) waits for its back-off.
    void aNewScriptGoesAsSoonAsTheServiceAnswers_data() {
        QTest::addColumn<int>("status");    // 0: the service is not there
        QTest::addColumn<int>("cutAfter");  // -1: the whole answer
        QTest::addColumn<bool>("goesAtOnce");
        QTest::newRow("not reached") << 0 << -1 << true;
        QTest::newRow("answer cut off") << 200 << 0 << false;
        QTest::newRow("refused with 503") << 503 << -1 << false;
    }
    void aNewScriptGoesAsSoonAsTheServiceAnswers() {
        QFETCH(int, status);
        QFETCH(int, cutAfter);
        QFETCH(bool, goesAtOnce);
        SyncAccount account;
        SyncingMachine machine(account);
        const QDateTime clock = QDateTime::currentDateTimeUtc();
        machine.coordinator.now = [clock] { return clock; };
        const QString creates = QStringLiteral("/v1/me/sync/documents");
        if (status == 0) {
            account.backend.stopListening();
        } else {
            FakeBackendService::Fault failing{std::chrono::milliseconds(0), status, "{}", {}};
            if (cutAfter >= 0) {
                failing.cutAfterBytes = cutAfter;
            }
            account.backend.setFault(creates, failing);
        }
        const QString url = machine.path("Pilot.fol");
        machine.save(url, titledProject(QStringLiteral("Pilot")),
                     SyncCheckpointTrigger::explicitSave);
        QTRY_VERIFY(machine.coordinator.lastAutoBindResult().has_value());
        QVERIFY(!machine.coordinator.lastAutoBindResult()->bound);
        const std::size_t asked = account.backend.requestsTo(creates).size();

        if (status == 0) {
            account.backend.startListening();
        }
        account.backend.clearFaults();
        machine.coordinator.serviceAnswered();
        if (goesAtOnce) {
            QTRY_VERIFY_WITH_TIMEOUT(readProjectAt(url)->metadata.sync &&
                                         readProjectAt(url)->metadata.sync->lastSyncedSeq == 1,
                                     10000);
            QTRY_VERIFY(!machine.coordinator.isCheckpointDraining());
        } else {
            QCoreApplication::processEvents();
            QTRY_VERIFY(machine.coordinator.autoBindInFlight().empty());
            QCOMPARE(account.backend.requestsTo(creates).size(), asked);
            QVERIFY(!readProjectAt(url)->metadata.sync);
        }
    }

    // The window's chip follows the coordinator: a save the outbox refused needs attention
    // until a later save is queued and committed, and so does a document removed elsewhere
    // whose file could not be unbound.
    void chipShowsARefusedSaveAndAFailedUnbind() {
        using Attention = SyncStatusChipAttention::Case;
        SyncAccount account;
        SyncingMachine machine(account);
        const QString url = machine.path("Pilot.fol");
        const std::optional<FolFile> bound = machine.boundScript(url, QStringLiteral("Pilot"));
        QVERIFY(bound && bound->metadata.sync);
        FolFile file = *bound;
        const QString docId = file.metadata.sync->docId;
        auto path = std::make_shared<RefusingSnapshotPath>(machine.coordinator.engine());
        machine.coordinator.setEngine(path);

        SyncStatusChipModel::Inputs in;
        in.sessionState = [&] { return machine.session->state(); };
        in.preference = [] { return SyncPreference::on; };
        in.probe = []() -> std::shared_ptr<SyncStatusProbing> {
            return makeEngineStatusProbe(SyncCoordinator::shared().engine());
        };
        in.isOnline = [] { return true; };
        in.isActivelyDraining = [&] { return machine.coordinator.isCheckpointDraining(); };
        in.lastCommittedAt = [&](const QString& id) { return machine.ledger->lastCommittedAt(id); };
        in.now = [] { return QDateTime::currentDateTimeUtc(); };
        in.coordinator = &machine.coordinator;
        SyncSignals syncSignals;
        SyncStatusChipModel chip(in, &syncSignals);
        chip.setDocId(docId);
        chip.setDocumentURL(url);
        chip.run();
        auto attention = [&]() -> std::optional<SyncStatusChipAttention> {
            return chip.presentation() ? chip.presentation()->attention : std::nullopt;
        };

        path->refusing = true;
        machine.save(url, file, SyncCheckpointTrigger::explicitSave);
        QTRY_COMPARE(machine.coordinator.lastDecision()->kind,
                     SyncSaveDecision::Kind::enqueueFailed);
        QTRY_COMPARE(attention(),
                     std::optional(SyncStatusChipAttention::saveNotQueued("disk full")));
        QCOMPARE(chip.presentation()->label, QStringLiteral("Needs attention"));
        QVERIFY(attention()->sentence().contains("couldn't be queued"));

        path->refusing = false;
        file.current.script.metadata.title = QStringLiteral("Pilot, revised");
        machine.save(url, file, SyncCheckpointTrigger::explicitSave);
        QTRY_VERIFY_WITH_TIMEOUT(account.service.versions(docId).size() == 2, 10000);
        QVERIFY(machine.coordinator.failedEnqueues().empty());
        // The ledger announces the commit on the shared sync signals, which this chip does not
        // follow: its 5-second poll picks the commit up.
        QTRY_COMPARE_WITH_TIMEOUT(chip.presentation()->kind.kase, SyncStatusChipKind::Case::synced,
                                  10000);

        machine.coordinator.recordUnbindFailure(docId, QStringLiteral("the file is read-only"));
        QTRY_VERIFY(attention() && attention()->kase == Attention::unbindFailed);
        QCOMPARE(attention()->detail, QStringLiteral("the file is read-only"));
        chip.stop();
    }

    // A version saved while the service fails is sent once the service is back, with no other
    // save: retried on its own, each retry later than the one before (never a tight loop).
    void aVersionWaitingForTheServiceGoesWhenItIsBack_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("cutAfter");  // -1: the whole answer
        QTest::newRow("refusing with 503") << 503 << -1;
        QTest::newRow("answer cut off") << 200 << 0;
    }
    void aVersionWaitingForTheServiceGoesWhenItIsBack() {
        QFETCH(int, status);
        QFETCH(int, cutAfter);
        SyncAccount account;
        SyncingMachine machine(account);
        machine.coordinator.firstRetryPause = 0.5;
        const QString url = machine.path("Pilot.fol");
        std::optional<FolFile> bound = machine.boundScript(url, QStringLiteral("Pilot"));
        QVERIFY(bound && bound->metadata.sync);
        FolFile file = *bound;
        const QString docId = file.metadata.sync->docId;
        const QString uploads = QStringLiteral("/v1/me/sync/documents/%1/upload-url").arg(docId);
        const std::size_t sent = account.backend.requestsTo(uploads).size();

        FakeBackendService::Fault failing{std::chrono::milliseconds(0), status, "{}", {}};
        if (cutAfter >= 0) {
            failing.cutAfterBytes = cutAfter;
        }
        account.backend.setFault(QStringLiteral("/v1/me/sync/documents/*"), failing);
        file.current.script.metadata.title = QStringLiteral("Pilot, revised");
        machine.save(url, file, SyncCheckpointTrigger::explicitSave);
        QTRY_VERIFY_WITH_TIMEOUT(account.backend.requestsTo(uploads).size() >= sent + 3, 20000);
        // Spaced out: at most one more try in the next second and a half.
        const std::size_t tried = account.backend.requestsTo(uploads).size();
        QTest::qWait(1500);
        QVERIFY(account.backend.requestsTo(uploads).size() <= tried + 1);
        QCOMPARE(account.service.versions(docId).size(), 1u);

        account.backend.clearFaults();
        QTRY_VERIFY_WITH_TIMEOUT(account.service.versions(docId).size() == 2, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(readProjectAt(url)->metadata.sync->lastSyncedSeq, 2, 10000);
        QTRY_VERIFY(machine.handedToWindow.last() &&
                    machine.handedToWindow.last()->lastSyncedSeq == 2);
        QTRY_VERIFY(!machine.coordinator.isSendScheduled());
    }

    // The service goes away as a save is sent (before it, or between the upload and the
    // commit): its send cannot reach it, and the back-off alone would not send it again for ten
    // minutes. Meanwhile the chip says the service could not be reached and that it tries again.
    // A pass that does not reach the service sends nothing; the first that does sends what
    // waited at once, with no save. An attempt whose commit never went out is not kept as one
    // this computer may have committed.
    void whatWaitedGoesOnceAPassReachesTheService_data() {
        QTest::addColumn<bool>("afterUpload");
        QTest::newRow("gone before the send") << false;
        QTest::newRow("gone between the upload and the commit") << true;
    }
    void whatWaitedGoesOnceAPassReachesTheService() {
        QFETCH(bool, afterUpload);
        sync::test::SyncServiceFixture f;
        SyncHome a(f, VaultKey::generate().value(), QStringLiteral("Studio"));
        a.coordinator->firstRetryPause = 600;
        a.coordinator->longestRetryPause = 600;
        const QString doc = f.createDocument();
        const QString script = QDir(a.documents()).filePath(QStringLiteral("Pilot.fol"));
        QVERIFY(writeAll(
            script, encoded(testProject(QStringLiteral("P-A"), "draft one", QStringLiteral("Pilot"),
                                        SyncBinding{doc, 0, {}, {}, {}}))));
        a.registry->resolve(doc, script);
        QCOMPARE(a.commit(script, doc), 1);
        a.attach();

        SyncStatusChipModel::Inputs in;
        in.sessionState = [] { return SyncSessionState::of(SyncSessionState::Kind::ready); };
        in.preference = [] { return SyncPreference::on; };
        in.probe = [&a] { return makeEngineStatusProbe(a.sink); };
        in.isOnline = [] { return true; };
        in.isActivelyDraining = [&a] { return a.coordinator->isCheckpointDraining(); };
        in.now = [] { return QDateTime::currentDateTimeUtc(); };
        in.coordinator = a.coordinator.get();
        SyncSignals syncSignals;
        SyncStatusChipModel chip(in, &syncSignals);
        chip.setDocId(doc);
        chip.setDocumentURL(script);
        chip.run();
        const auto label = [&chip] {
            return chip.presentation() ? chip.presentation()->label : QString();
        };

        // Nothing listens where the service was: no connection to it can be made.
        if (afterUpload) {
            QObject::connect(&f.backend, &FakeBackendService::requestReceived, &f.backend,
                             [&f](const FakeBackendService::Request& request) {
                                 if (request.path.startsWith(QLatin1String("/storage/"))) {
                                     f.backend.stopListening();
                                 }
                             });
        } else {
            f.backend.stopListening();
        }
        const QString uploads = QStringLiteral("/v1/me/sync/documents/%1/upload-url").arg(doc);
        const std::size_t sent = f.backend.requestsTo(uploads).size();
        rewriteText(script, QStringLiteral("studio edit"));
        const FolFile saved = *readProjectAt(script);
        a.coordinator->documentDidSave(script, saved.metadata, readAll(script), false,
                                       SyncCheckpointTrigger::explicitSave, saved.current);
        QTRY_VERIFY_WITH_TIMEOUT(
            !a.coordinator->isCheckpointDraining() && a.coordinator->isSendScheduled(), 10000);
        QCOMPARE(f.backend.requestsTo(uploads).size(), sent + (afterUpload ? 1 : 0));
        chip.nudge();
        QTRY_COMPARE_WITH_TIMEOUT(label(), QStringLiteral("Can't reach sync"), 10000);
        const std::size_t asked = f.backend.requests().size();
        a.pull();
        QCoreApplication::processEvents();
        QCOMPARE(f.backend.requests().size(), asked);
        QCOMPARE(ownVersionsOf(a, doc), 1);

        QObject::disconnect(&f.backend, &FakeBackendService::requestReceived, nullptr, nullptr);
        f.backend.startListening();
        a.pull();
        QTRY_COMPARE_WITH_TIMEOUT(f.service.versions(doc).size(), std::size_t(2), 10000);
        QCOMPARE(f.backend.requestsTo(uploads).size(), sent + (afterUpload ? 2 : 1));
        QCOMPARE(ownVersionsOf(a, doc), 2);
        QTRY_COMPARE_WITH_TIMEOUT(readProjectAt(script)->metadata.sync->lastSyncedSeq, 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!a.coordinator->isCheckpointDraining(), 10000);
        QTRY_VERIFY(!a.handedBindings.empty() && a.handedBindings.back().second &&
                    a.handedBindings.back().second->lastSyncedSeq == 2);
        chip.nudge();
        QTRY_COMPARE_WITH_TIMEOUT(label(), QStringLiteral("Synced"), 10000);
        chip.stop();
    }

    // A send the service answered, or that failed after it answered (storage cut the upload
    // off, the commit went unanswered, this computer could not record the version as its own),
    // keeps its back-off however many passes reach the service meanwhile, and the chip does not
    // say the service could not be reached: it says when the version goes again. Of the attempts,
    // only one whose commit was asked may have been committed and stays on this computer's list of
    // its own versions.
    void aSendTheServiceAnsweredKeepsItsBackOff_data() {
        QTest::addColumn<QString>("path");  // faulted; empty: the own-versions list is pinned
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<bool>("mayHaveCommitted");
        const QString tickets = QStringLiteral("/v1/me/sync/documents/%1/upload-url");
        QTest::newRow("storage cuts the upload off")
            << QStringLiteral("/storage/*") << 200 << true << false;
        QTest::newRow("the commit goes unanswered")
            << QStringLiteral("/v1/me/sync/documents/%1/commit") << 200 << true << true;
        QTest::newRow("the version cannot be recorded") << QString() << 0 << false << false;
        QTest::newRow("the service is busy") << tickets << 429 << false << false;
        QTest::newRow("the service is unavailable") << tickets << 503 << false << false;
    }
    void aSendTheServiceAnsweredKeepsItsBackOff() {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(bool, cut);
        QFETCH(bool, mayHaveCommitted);
        sync::test::SyncServiceFixture f;
        SyncHome a(f, VaultKey::generate().value(), QStringLiteral("Studio"));
        a.coordinator->firstRetryPause = 600;
        a.coordinator->longestRetryPause = 600;
        const QString doc = f.createDocument();
        const QString script = QDir(a.documents()).filePath(QStringLiteral("Pilot.fol"));
        QVERIFY(writeAll(
            script, encoded(testProject(QStringLiteral("P-A"), "draft one", QStringLiteral("Pilot"),
                                        SyncBinding{doc, 0, {}, {}, {}}))));
        a.registry->resolve(doc, script);
        QCOMPARE(a.commit(script, doc), 1);
        a.attach();
        QCOMPARE(ownVersionsOf(a, doc), 1);

        SyncStatusChipModel::Inputs in;
        in.sessionState = [] { return SyncSessionState::of(SyncSessionState::Kind::ready); };
        in.preference = [] { return SyncPreference::on; };
        in.probe = [&a] { return makeEngineStatusProbe(a.sink); };
        in.isOnline = [] { return true; };
        in.isActivelyDraining = [&a] { return a.coordinator->isCheckpointDraining(); };
        in.now = [] { return QDateTime::currentDateTimeUtc(); };
        in.coordinator = a.coordinator.get();
        SyncSignals syncSignals;
        SyncStatusChipModel chip(in, &syncSignals);
        chip.setDocId(doc);
        chip.setDocumentURL(script);
        chip.run();
        const auto label = [&chip] {
            return chip.presentation() ? chip.presentation()->label : QString();
        };
        const auto save = [&](const QString& text) {
            rewriteText(script, text);
            const FolFile saved = *readProjectAt(script);
            a.coordinator->documentDidSave(script, saved.metadata, readAll(script), false,
                                           SyncCheckpointTrigger::idleElapsed, saved.current);
        };

        const QString own = a.dir.filePath(QStringLiteral("own-versions.json"));
        struct Unpin {
            QString path;
            bool pinned = false;
            ~Unpin() {
                if (pinned) {
                    pinFile(path, false);
                }
            }
        } unpin{own};
        if (path.isEmpty()) {
            unpin.pinned = pinFile(own, true);
            if (!unpin.pinned) {
                QSKIP("this file system or user cannot pin a file in place");
            }
        } else {
            FakeBackendService::Fault fault{std::chrono::milliseconds(0), status, "{}", {}};
            if (cut) {
                fault.cutAfterBytes = 0;
            }
            f.backend.setFault(path.contains(QLatin1String("%1")) ? path.arg(doc) : path, fault);
        }
        const QString tickets = QStringLiteral("/v1/me/sync/documents/%1/upload-url").arg(doc);
        const std::size_t sent = f.backend.requestsTo(tickets).size();
        for (std::size_t attempt = 1; attempt <= 3; ++attempt) {
            save(QStringLiteral("studio edit %1").arg(attempt));
            QTRY_VERIFY_WITH_TIMEOUT(f.backend.requestsTo(tickets).size() == sent + attempt &&
                                         !a.coordinator->isCheckpointDraining() &&
                                         a.coordinator->isSendScheduled(),
                                     10000);
            // Passes that reach the service meanwhile send nothing.
            a.pull();
            a.pull();
            throughEngine(a, 2);
            QVERIFY(!a.coordinator->isCheckpointDraining());
            QCOMPARE(f.backend.requestsTo(tickets).size(), sent + attempt);
            chip.nudge();
            QTRY_COMPARE_WITH_TIMEOUT(label(), QStringLiteral("Not up to date yet"), 10000);
            // It says when it goes again: at the coordinator's next look, ten minutes off.
            QTRY_COMPARE_WITH_TIMEOUT(chip.presentation()->retryIn,
                                      std::optional<QString>("10 minutes"), 10000);
        }

        if (unpin.pinned) {
            QVERIFY(pinFile(own, false));
            unpin.pinned = false;
        }
        f.backend.clearFaults();
        save(QStringLiteral("studio edit, sent"));
        QTRY_COMPARE_WITH_TIMEOUT(f.service.versions(doc).size(), std::size_t(2), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!a.coordinator->isCheckpointDraining(), 10000);
        QTRY_VERIFY(!a.handedBindings.empty() && a.handedBindings.back().second &&
                    a.handedBindings.back().second->lastSyncedSeq == 2);
        chip.nudge();
        QTRY_COMPARE_WITH_TIMEOUT(label(), QStringLiteral("Synced"), 10000);
        QCOMPARE(ownVersionsOf(a, doc), 2 + (mayHaveCommitted ? 3 : 0));
        chip.stop();
    }

    // A clock set back holds no failed send past its pause: the next look after the clock
    // moved sends it, however far back it went (and after a clock that was ahead while the
    // send failed).
    void aFailedSendGoesWhateverTheClock_data() {
        QTest::addColumn<qint64>("ahead");  // ms the clock was ahead as the send failed
        QTest::addColumn<qint64>("moved");  // ms it is moved from the true time afterwards
        const qint64 hour = 3600 * 1000;
        QTest::newRow("set back a day") << qint64(0) << -24 * hour;
        QTest::newRow("ahead a day, then set right") << 24 * hour << qint64(0);
    }
    void aFailedSendGoesWhateverTheClock() {
        QFETCH(qint64, ahead);
        QFETCH(qint64, moved);
        sync::test::SyncServiceFixture f;
        SyncHome a(f, VaultKey::generate().value(), QStringLiteral("Studio"));
        a.coordinator->firstRetryPause = 0.5;
        a.coordinator->longestRetryPause = 600;
        const QString doc = f.createDocument();
        const QString script = QDir(a.documents()).filePath(QStringLiteral("Pilot.fol"));
        QVERIFY(writeAll(
            script, encoded(testProject(QStringLiteral("P-A"), "draft one", QStringLiteral("Pilot"),
                                        SyncBinding{doc, 0, {}, {}, {}}))));
        a.registry->resolve(doc, script);
        QCOMPARE(a.commit(script, doc), 1);
        a.attach();

        a.clockShiftMs->store(ahead);
        f.backend.setFault(QStringLiteral("/storage/*"),
                           {std::chrono::milliseconds(0), 200, "{}", qsizetype(0)});
        const QString tickets = QStringLiteral("/v1/me/sync/documents/%1/upload-url").arg(doc);
        const std::size_t sent = f.backend.requestsTo(tickets).size();
        rewriteText(script, QStringLiteral("studio edit"));
        const FolFile saved = *readProjectAt(script);
        a.coordinator->documentDidSave(script, saved.metadata, readAll(script), false,
                                       SyncCheckpointTrigger::explicitSave, saved.current);
        QTRY_VERIFY_WITH_TIMEOUT(f.backend.requestsTo(tickets).size() == sent + 1 &&
                                     !a.coordinator->isCheckpointDraining() &&
                                     a.coordinator->isSendScheduled(),
                                 10000);
        a.clockShiftMs->store(moved);
        f.backend.clearFaults();
        QTRY_COMPARE_WITH_TIMEOUT(f.service.versions(doc).size(), std::size_t(2), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(readProjectAt(script)->metadata.sync->lastSyncedSeq, 2, 10000);
        QTRY_VERIFY(!a.handedBindings.empty() && a.handedBindings.back().second &&
                    a.handedBindings.back().second->lastSyncedSeq == 2);
    }

    // In the background no pass runs. While a version waits for a service that could not be
    // reached, the service is asked something small at each look, and the first answer sends what
    // waited, with no save and no pass; once nothing waits, nothing more is asked.
    void whatWaitedGoesOnceTheServiceAnswersInTheBackground() {
        sync::test::SyncServiceFixture f;
        SyncHome a(f, VaultKey::generate().value(), QStringLiteral("Studio"));
        a.coordinator->firstRetryPause = 600;
        a.coordinator->longestRetryPause = 600;
        a.coordinator->serviceProbePause = 0.2;
        const QString doc = f.createDocument();
        const QString script = QDir(a.documents()).filePath(QStringLiteral("Pilot.fol"));
        QVERIFY(writeAll(
            script, encoded(testProject(QStringLiteral("P-A"), "draft one", QStringLiteral("Pilot"),
                                        SyncBinding{doc, 0, {}, {}, {}}))));
        a.registry->resolve(doc, script);
        QCOMPARE(a.commit(script, doc), 1);
        a.attach();
        a.coordinator->installApplicationObservers();
        emit qApp->applicationStateChanged(Qt::ApplicationInactive);

        // The service is not there: the save's send cannot reach it, and waits its back-off.
        f.backend.stopListening();
        rewriteText(script, QStringLiteral("studio edit"));
        const FolFile saved = *readProjectAt(script);
        a.coordinator->documentDidSave(script, saved.metadata, readAll(script), false,
                                       SyncCheckpointTrigger::explicitSave, saved.current);
        QTRY_VERIFY_WITH_TIMEOUT(a.coordinator->isSendScheduled(), 10000);
        QTest::qWait(500);
        QCOMPARE(f.service.versions(doc).size(), std::size_t(1));

        // Back: a look's question finds it well before the back-off ends.
        f.backend.startListening();
        QTRY_COMPARE_WITH_TIMEOUT(f.service.versions(doc).size(), std::size_t(2), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(readProjectAt(script)->metadata.sync->lastSyncedSeq, 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!a.coordinator->isSendScheduled(), 10000);
        const QString feed = QStringLiteral("/v1/me/sync/changes");
        const std::size_t asked = f.backend.requestsTo(feed).size();
        QTest::qWait(1000);
        QCOMPARE(f.backend.requestsTo(feed).size(), asked);
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
    }

    // In the background, what the other computer sent comes in as this one sends: each look at
    // a version that waits, finding the service answering, takes in what is new (no pass runs
    // on its own there).
    void whatTheOtherComputerSentComesInWhileAVersionWaitsInTheBackground() {
        sync::test::SyncServiceFixture f;
        const VaultKey key = VaultKey::generate().value();
        SyncHome a(f, key, QStringLiteral("Studio"));
        SyncHome b(f, key, QStringLiteral("Writing Desk"));
        a.coordinator->firstRetryPause = 600;
        a.coordinator->longestRetryPause = 600;
        a.coordinator->serviceProbePause = 0.2;
        std::map<QString, QString> scripts;  // document to A's file
        const QString pilot = f.createDocument();
        const QString harbour = f.createDocument();
        for (const auto& [title, doc] : {std::pair(QStringLiteral("Pilot"), pilot),
                                         std::pair(QStringLiteral("Harbour"), harbour)}) {
            const QString script = QDir(a.documents()).filePath(title + QStringLiteral(".fol"));
            QVERIFY(writeAll(script, encoded(testProject(QStringLiteral("P-") + title, "draft one",
                                                         title, SyncBinding{doc, 0, {}, {}, {}}))));
            a.registry->resolve(doc, script);
            QCOMPARE(a.commit(script, doc), 1);
            scripts[doc] = script;
        }
        a.attach();
        b.attach();
        a.coordinator->installApplicationObservers();
        emit qApp->applicationStateChanged(Qt::ApplicationInactive);

        // A's next version of one script is refused for now: it waits, and A looks again.
        FakeBackendService::Fault busy{std::chrono::milliseconds(0), 503, "{}", {}};
        f.backend.setFault(QStringLiteral("/v1/me/sync/documents/%1/commit").arg(pilot), busy);
        rewriteText(scripts[pilot], QStringLiteral("studio edit"));
        const FolFile saved = *readProjectAt(scripts[pilot]);
        a.coordinator->documentDidSave(scripts[pilot], saved.metadata, readAll(scripts[pilot]),
                                       false, SyncCheckpointTrigger::explicitSave, saved.current);
        QTRY_VERIFY_WITH_TIMEOUT(a.coordinator->isSendScheduled(), 10000);

        // B writes in the other script; A takes it in while its own version waits.
        const QString harbourOnB = QDir(b.library()).filePath(QStringLiteral("Harbour.fol"));
        rewriteText(harbourOnB, QStringLiteral("desk edit"));
        QCOMPARE(b.commit(harbourOnB, harbour), 2);
        QTRY_COMPARE_WITH_TIMEOUT(readProjectAt(scripts[harbour])->current.logline,
                                  std::optional<QString>("desk edit"), 10000);
        QCOMPARE(f.service.versions(pilot).size(), std::size_t(1));
        f.backend.clearFaults();
        QTRY_COMPARE_WITH_TIMEOUT(f.service.versions(pilot).size(), std::size_t(2), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!a.passes->isRunning() && !a.coordinator->isSendScheduled(),
                                 10000);
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
    }

    // Versions the last run could not send go once the next run's session is ready, before any
    // save.
    void aRelaunchSendsWhatTheLastRunLeftQueued() {
        SyncAccount account;
        SyncingMachine machine(account);
        const QString url = machine.path("Pilot.fol");
        std::optional<FolFile> bound = machine.boundScript(url, QStringLiteral("Pilot"));
        QVERIFY(bound && bound->metadata.sync);
        FolFile file = *bound;
        const QString docId = file.metadata.sync->docId;
        const QString uploads = QStringLiteral("/v1/me/sync/documents/%1/upload-url").arg(docId);
        const std::size_t sent = account.backend.requestsTo(uploads).size();
        account.backend.setFault(QStringLiteral("/v1/me/sync/documents/*"),
                                 {std::chrono::milliseconds(0), 503, "{}", {}});
        file.current.script.metadata.title = QStringLiteral("Pilot, revised");
        machine.save(url, file, SyncCheckpointTrigger::explicitSave);
        QTRY_VERIFY_WITH_TIMEOUT(account.backend.requestsTo(uploads).size() > sent, 10000);
        QTRY_VERIFY(!machine.coordinator.isCheckpointDraining());

        machine.relaunch();
        account.backend.clearFaults();
        QTRY_VERIFY_WITH_TIMEOUT(account.service.versions(docId).size() == 2, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(readProjectAt(url)->metadata.sync->lastSyncedSeq, 2, 10000);
        QCOMPARE(readProjectAt(url)->current.script.metadata.title,
                 std::optional<QString>(QStringLiteral("Pilot, revised")));
        QTRY_VERIFY(machine.handedToWindow.last() &&
                    machine.handedToWindow.last()->lastSyncedSeq == 2);
    }

    // The window saves while the binder, the binding written, waits for the service: the window
    // was handed the binding first, so its save keeps it; the file stays bound to the one
    // document, and its next save goes up.
    void aSaveWhileTheBinderWaitsKeepsTheBinding() {
        SyncAccount account;
        SyncingMachine machine(account);
        const QString url = machine.path("Pilot.fol");
        machine.window = titledProject(QStringLiteral("Pilot"));
        int savedInTheGap = 0;
        machine.binder->afterStep = [&](const char* step) {
            if (std::string_view(step) == "bound") {
                machine.window->current.script.metadata.title = QStringLiteral("Pilot, typed on");
                machine.save(url, *machine.window, SyncCheckpointTrigger::autosave);
                ++savedInTheGap;
            }
        };
        machine.save(url, *machine.window, SyncCheckpointTrigger::explicitSave);
        QTRY_VERIFY_WITH_TIMEOUT(machine.coordinator.lastAutoBindResult().has_value(), 10000);
        QCOMPARE(savedInTheGap, 1);
        QVERIFY(machine.coordinator.lastAutoBindResult()->bound);
        const QString docId = machine.coordinator.lastAutoBindResult()->docId;
        QVERIFY(machine.window->metadata.sync && machine.window->metadata.sync->docId == docId);
        const auto onDisk = readProjectAt(url);
        QVERIFY(onDisk->metadata.sync && onDisk->metadata.sync->docId == docId);
        QCOMPARE(onDisk->current.script.metadata.title,
                 std::optional<QString>(QStringLiteral("Pilot, typed on")));
        QVERIFY(machine.journal->entries().empty());

        machine.window->current.script.metadata.title = QStringLiteral("Pilot, saved");
        machine.save(url, *machine.window, SyncCheckpointTrigger::explicitSave);
        QTRY_VERIFY_WITH_TIMEOUT(!account.service.versions(docId).empty() &&
                                     readProjectAt(url)->metadata.sync->lastSyncedSeq ==
                                         account.service.versions(docId).back().seq,
                                 20000);
        QCOMPARE(readProjectAt(url)->current.script.metadata.title,
                 std::optional<QString>(QStringLiteral("Pilot, saved")));
        QCOMPARE(machine.documentsOnService(), 1u);
        QTRY_VERIFY(!machine.coordinator.isCheckpointDraining());
        QTRY_VERIFY(machine.handedToWindow.last() &&
                    machine.handedToWindow.last()->lastSyncedSeq ==
                        account.service.versions(docId).back().seq);
    }

    // A fresh bind, a copy forked into a new document and a bind whose journal entry never got
    // an answer from the service: the file, its identity, the journal and the registry are read
    // and written off the main thread, and the abandoned entry is logged with its path.
    void binderKeepsItsFilesOffTheMainThread() {
        SyncAccount account;
        SyncingMachine machine(account);
        auto ledger = std::make_shared<ThreadNotingLedger>(
            std::make_shared<RegistryIdentityLedger>(*machine.registry));
        auto files = std::make_shared<ThreadNotingFiles>();
        files->ledger = ledger;
        SyncDocumentBinder::Dependencies deps;
        deps.registrar = std::make_shared<SyncClientDocumentRegistrar>(machine.session->client());
        deps.ledger = ledger;
        deps.journal = machine.journal;
        deps.fs = files;
        deps.environment = SyncEnvironment::dev;
        SyncDocumentBinder binder(std::move(deps));

        const QString url = machine.path("Pilot.fol");
        QVERIFY(writeBytes(url, *titledProject(QStringLiteral("Pilot")).encode()));
        const auto bound = runTask(binder.bind(url, machine.key()));
        QVERIFY(bound.has_value());
        QCOMPARE(bound->kind, SyncBindOutcome::Kind::bound);
        QCOMPARE(readProjectAt(url)->metadata.sync, std::optional(bindingTo(bound->docId, 0)));

        const QString copy = machine.path("Pilot copy.fol");
        QVERIFY(QFile::copy(url, copy));
        const auto forked = runTask(binder.bind(copy, machine.key()));
        QVERIFY(forked.has_value());
        QCOMPARE(forked->kind, SyncBindOutcome::Kind::forked);
        QCOMPARE(forked->replacingClaim, bound->docId);

        const QString cut = machine.path("Cut.fol");
        QVERIFY(writeBytes(cut, *titledProject(QStringLiteral("Cut")).encode()));
        QVERIFY(machine.journal->record(
            {cut, std::nullopt, std::nullopt, true, QDateTime::currentDateTimeUtc(), {}}));
        CriticalLines logged;
        const auto fresh = runTask(binder.bind(cut, machine.key()));
        QVERIFY(fresh.has_value());
        QCOMPARE(fresh->kind, SyncBindOutcome::Kind::bound);
        QVERIFY2(logged.taken().contains(
                     QStringLiteral("abandoning interrupted bind with unknown outcome at %1; a "
                                    "zero-version document may have been created server-side")
                         .arg(cut)),
                 qPrintable(logged.taken().join(QLatin1Char('\n'))));
        QVERIFY(machine.journal->entries().empty());

        const std::lock_guard<std::mutex> held(ledger->lock);
        QVERIFY(ledger->calls.contains(QStringLiteral("identity")));
        QVERIFY(ledger->calls.contains(QStringLiteral("resolve")));
        QVERIFY(ledger->calls.contains(QStringLiteral("forget")));
        QVERIFY2(ledger->onMainThread.isEmpty(), qPrintable(ledger->onMainThread.join(u',')));
    }

    // A journalled bind of a script that is gone does not pass to another script that has its
    // file number now: that one is bound to a document of its own, and the entry stays for its
    // own file.
    void aFileWithAReusedNumberIsNotTheJournalledOne() {
        SyncAccount account;
        SyncingMachine machine(account);
        const FileIdentity reused = *OneNumberFiles().identity({});
        QVERIFY(machine.journal->record(
            {machine.path("Gone.fol"), reused, QStringLiteral("doc-gone"), true,
             QDateTime::currentDateTimeUtc(), QStringLiteral("P-gone")}));
        SyncDocumentBinder::Dependencies deps;
        deps.registrar = std::make_shared<SyncClientDocumentRegistrar>(machine.session->client());
        deps.ledger = std::make_shared<RegistryIdentityLedger>(*machine.registry);
        deps.journal = machine.journal;
        deps.fs = std::make_shared<OneNumberFiles>();
        deps.environment = SyncEnvironment::dev;
        SyncDocumentBinder binder(std::move(deps));

        const QString url = machine.path("New.fol");
        QVERIFY(writeBytes(url, *titledProject(QStringLiteral("New")).encode()));
        const auto outcome = runTask(binder.bind(url, machine.key()));
        QVERIFY(outcome.has_value());
        QCOMPARE(outcome->kind, SyncBindOutcome::Kind::bound);
        QVERIFY(outcome->docId != QLatin1String("doc-gone"));
        QCOMPARE(readProjectAt(url)->metadata.sync, std::optional(bindingTo(outcome->docId, 0)));
        const auto entries = machine.journal->entries();
        QCOMPARE(entries.size(), 1u);
        QCOMPARE(entries.begin()->second.docId, std::optional<QString>(QStringLiteral("doc-gone")));
    }

    // A bind killed after the service created the document, or after the binding was written,
    // is finished by the next bind from the journal: the same document, and no second one on
    // the service.
    void killedBindCompletesFromTheJournal_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("fileBoundBeforeKill");
        QTest::newRow("after registering") << "registered" << false;
        QTest::newRow("after writing the binding") << "bound" << true;
    }
    void killedBindCompletesFromTheJournal() {
        QFETCH(QString, step);
        QFETCH(bool, fileBoundBeforeKill);
        SyncAccount account;
        SyncingMachine machine(account);
        const QString url = machine.path("Killed.fol");
        QVERIFY(writeBytes(url, *titledProject(QStringLiteral("Killed")).encode()));

        QProcess child;
        vivevod::test::endWithTest(child);
        child.start(QStringLiteral(VIVEVOD_DOCSYNC_BIND_CHILD),
                    {account.backend.origin().toString(), account.token, url,
                     machine.path("journal.json"), machine.path("identity.json"), step});
        QVERIFY(child.waitForStarted());
        child.write(machine.key().rawBytes().toHex() + '\n');
        child.closeWriteChannel();
        QSignalSpy finished(&child, &QProcess::finished);
        QVERIFY(finished.wait(20000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(machine.documentsOnService(), 1u);
        QCOMPARE(readProjectAt(url)->metadata.sync.has_value(), fileBoundBeforeKill);

        // A new run: the journal and the registry as the killed process left them.
        machine.registry =
            std::make_unique<DocumentIdentityRegistry>(machine.path("identity.json"));
        machine.makeBinder();
        const auto entries = machine.journal->entries();
        QCOMPARE(entries.size(), 1u);
        const QString docId = *entries.begin()->second.docId;
        const auto outcome = runTask(machine.binder->bind(url, machine.key()));
        QVERIFY(outcome.has_value());
        QCOMPARE(*outcome, (SyncBindOutcome{SyncBindOutcome::Kind::completedInterruptedBind, docId,
                                            QString()}));
        QCOMPARE(readProjectAt(url)->metadata.sync, std::optional(bindingTo(docId, 0)));
        QVERIFY(machine.journal->entries().empty());
        QCOMPARE(machine.documentsOnService(), 1u);
        QCOMPARE(machine.registry->url(docId), std::optional(url));
    }
};

VIVEVOD_REGISTER_TEST(DocumentSyncFlowTest);

#include "DocumentSyncFlowTest.moc"
