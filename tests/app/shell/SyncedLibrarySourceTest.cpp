/*
 * Checks a library source in three settings: sync off, sync on with a hand-written pull, and sync
 * on over a fixture service shared by two simulated machines. Each test builds the cloud library
 * and the registry first and the source last, because the source is handed plain pointers to both
 * and has to be destroyed before them. The sync switches are member flags read through callbacks,
 * so a test sets them before it builds anything. Answers arrive through callbacks that set locals,
 * which the tests then poll while the event loop runs.
 */
#include "app/docsync/DocSyncTestSupport.h"
#include "docsync/SyncDocumentSyncOptOut.h"
#include "documents/DocumentIdentityRegistry.h"
#include "shell/SyncedLibrarySource.h"
#include "support/TestRegistry.h"
#include "syncsession/SyncedCloudLibrary.h"

#include <QCoro/QCoroTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;

// The start window's library source over a cloud library and an identity registry of the
// test's own, with document sync stood in for by recorded steps.
class SyncedLibrarySourceTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Read by both the cloud library's preference and the source's syncOn, so one assignment
    // switches the two together and they cannot disagree.
    bool m_on = false;
    bool m_live = false;
    // Log of the pull's two halves and the final answer; comparing the whole list checks their
    // order as well as their presence.
    QStringList m_steps;

    // The session callback yields a null pointer, so even with m_on true this library has no
    // session to work through. The cache path is the same for each test function, as m_dir lives
    // as long as the test object.
    std::unique_ptr<SyncedCloudLibrary> library() {
        SyncedCloudLibrary::Inputs inputs;
        inputs.session = [] { return std::shared_ptr<SyncSession>(); };
        inputs.preference = [this] { return m_on ? SyncPreference::on : SyncPreference::off; };
        inputs.cacheURLOverride = m_dir.filePath(QStringLiteral("cache.json"));
        inputs.resolveEnvironment = [] { return true; };
        inputs.productFolder = m_dir.path();
        return std::make_unique<SyncedCloudLibrary>(std::move(inputs));
    }

    // Leaves documentSync at its default, which is the unconnected case; a test that wants a pull
    // or a real connection fills it in before building the source. Both references are stored as
    // pointers, so the caller keeps the objects alive.
    SyncedLibrarySource::Inputs inputs(SyncedCloudLibrary& cloud,
                                       DocumentIdentityRegistry& registry) {
        SyncedLibrarySource::Inputs in;
        in.syncOn = [this] { return m_on; };
        in.sessionLive = [this] { return m_live; };
        in.library = &cloud;
        in.registry = &registry;
        return in;
    }

  private slots:
    void init() {
        m_on = false;
        m_live = false;
        m_steps.clear();
    }

    // Sync off: the recent files alone and no cloud controls; a refresh still reaches the cloud
    // library (which empties itself) and then answers.
    void recentFilesWhileSyncIsOff() {
        const QString path = m_dir.filePath(QStringLiteral("Pilot.fol"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // An empty file is enough: the row's expected title, "Pilot", is the file name without its
        // ".fol".
        file.close();
        auto cloud = library();
        DocumentIdentityRegistry registry(m_dir.filePath(QStringLiteral("ids.json")));
        SyncedLibrarySource source(inputs(*cloud, registry));
        QVERIFY(!source.showsCloudControls());
        const auto rows = source.rows({QUrl::fromLocalFile(path)});
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(rows[0].title, QStringLiteral("Pilot"));
        QCOMPARE(rows[0].location, DocumentLocation::localOnly);
        bool answered = false;
        source.refreshFromCloud([&] { answered = true; });
        QTRY_VERIFY(answered);
    }

    // Sync on with a live session: one pull first (the source reports itself refreshing
    // meanwhile), then the cloud library, then the answer. Without document sync connected a
    // download answers "failed" and a removal does nothing but answer.
    void refreshPullsFirst() {
        m_on = true;
        m_live = true;
        auto cloud = library();
        DocumentIdentityRegistry registry(m_dir.filePath(QStringLiteral("ids2.json")));
        SyncedLibrarySource::Inputs in = inputs(*cloud, registry);
        // The 30 ms sleep suspends the pull between its two steps, which leaves a span in which
        // isRefreshing() can be seen true. The captured `this` lives in the lambda and not in the
        // coroutine's frame, so the lambda, moved into the source, has to outlast the suspension.
        in.documentSync.pullOnce = [this]() -> QCoro::Task<> {
            m_steps << QStringLiteral("pull");
            co_await QCoro::sleepFor(std::chrono::milliseconds(30));
            m_steps << QStringLiteral("pulled");
        };
        SyncedLibrarySource source(std::move(in));
        QVERIFY(source.showsCloudControls());
        // Attached before the refresh starts, so that signals sent during the call itself are
        // counted too.
        QSignalSpy changes(&source, &StartupLibrarySource::changed);
        source.refreshFromCloud([this] { m_steps << QStringLiteral("done"); });
        QVERIFY(source.isRefreshing());
        QTRY_COMPARE(m_steps, (QStringList{QStringLiteral("pull"), QStringLiteral("pulled"),
                                           QStringLiteral("done")}));
        QVERIFY(!source.isRefreshing());
        QVERIFY(changes.count() >= 2);

        std::optional<SyncDownloadOutcome> outcome;
        // Built from fresh inputs without documentSync. Its answers are checked with no event loop
        // in between, so they have to arrive before each call returns.
        SyncedLibrarySource bare(inputs(*cloud, registry));
        bare.downloadMissing([&](SyncDownloadOutcome o) { outcome = o; });
        QCOMPARE(outcome, std::optional(SyncDownloadOutcome::failed));
        bool purged = false;
        bare.purgeFromCloud(QStringLiteral("doc_1"), [&] { purged = true; });
        QVERIFY(purged);
        QVERIFY(!bare.localFile(QStringLiteral("doc_1")));
    }

    // Connected to document sync over the fake service: a refresh pulls a script committed on
    // another machine into this machine's library, "download missing" writes the next one, and
    // removing a cloud copy deletes it on the service and leaves the file unbound and kept off
    // sync on this machine.
    void downloadsAndPurgesThroughDocumentSync() {
        using namespace docsynctest;
        sync::test::SyncServiceFixture service;
        const VaultKey key = VaultKey::generate().value();
        // Both homes use one service and one key, which makes them two machines of the same
        // writer: what studio commits, desk can pull and read.
        SyncHome studio(service, key, QStringLiteral("Studio"));
        SyncHome desk(service, key, QStringLiteral("Writing Desk"));
        desk.attach();
        // Creates the document on the service, writes a project bound to its id, registers the
        // path and commits. Anything but 1 from the commit gives an empty id, which is why callers
        // test isEmpty() before going on.
        auto commitNew = [&](const char* name) {
            const QString doc = service.createDocument();
            const QString path =
                QDir(studio.documents()).filePath(QString::fromLatin1(name) + ".fol");
            writeAll(path, encoded(testProject(QString::fromLatin1(name), "words",
                                               QString::fromLatin1(name),
                                               SyncBinding{doc, 0, {}, {}, {}})));
            studio.registry->resolve(doc, path);
            return studio.commit(path, doc) == 1 ? doc : QString();
        };

        m_on = true;
        m_live = true;
        auto cloud = library();
        // Takes desk's own registry, the one also given to documentSyncOver below, so localFile()
        // can find what a pull or a download has put on this machine.
        SyncedLibrarySource::Inputs in = inputs(*cloud, *desk.registry);
        // Both callbacks write to desk's registry and defaults, which is where the checks after
        // the purge look for the result.
        LocalSyncUnbinder::Collaborators unbind;
        unbind.forgetSyncIdentity = [&](const QString& k) { desk.registry->forget(k); };
        unbind.recordOptOut = [&](const QString& p) {
            SyncDocumentSyncOptOut::add(p, *desk.defaults);
        };
        in.documentSync = SyncedLibrarySource::documentSyncOver(
            desk.passes.get(),
            [&]() -> std::optional<sync::SyncClient> { return service.client(); },
            desk.registry.get(), cloud.get(),
            DocumentRemovalModel::stopSyncingThrough(LocalSyncUnbinder(unbind)));
        SyncedLibrarySource source(std::move(in));

        const QString pilot = commitNew("Pilot");
        QVERIFY(!pilot.isEmpty());
        bool refreshed = false;
        source.refreshFromCloud([&] { refreshed = true; });
        QTRY_VERIFY_WITH_TIMEOUT(refreshed, 20000);
        QVERIFY(source.localFile(pilot));

        // Committed after the refresh has answered, so the desk has no file for it yet. The check
        // that localFile() is empty shows that the later file comes from downloadMissing and not
        // from the earlier pull.
        const QString sequel = commitNew("Sequel");
        QVERIFY(!sequel.isEmpty());
        QVERIFY(!source.localFile(sequel));
        std::optional<SyncDownloadOutcome> outcome;
        source.downloadMissing([&](SyncDownloadOutcome o) { outcome = o; });
        QTRY_VERIFY_WITH_TIMEOUT(outcome, 20000);
        QCOMPARE(*outcome, SyncDownloadOutcome::materialized);
        // The path is kept now because localFile() no longer answers for this document once it is
        // purged, while the file itself is still to be examined.
        const std::optional<QString> file = source.localFile(sequel);
        QVERIFY(file);
        QCOMPARE(readProjectAt(*file)->metadata.sync->docId, sequel);

        bool purged = false;
        source.purgeFromCloud(sequel, [&] { purged = true; });
        QTRY_VERIFY_WITH_TIMEOUT(purged, 20000);
        // Asks the service directly through a client of its own, so the result does not depend on
        // what the source or the cloud library remembers.
        const auto onService = sync::test::run(service.client().bootstrap());
        QVERIFY(onService);
        QVERIFY(std::none_of(onService->documents.begin(), onService->documents.end(),
                             [&](const auto& document) { return document.id == sequel; }));
        // Pilot has to remain: the purge removes the one id it was given and not the rest of the
        // library.
        QVERIFY(std::any_of(onService->documents.begin(), onService->documents.end(),
                            [&](const auto& document) { return document.id == pilot; }));
        QVERIFY(QFile::exists(*file));
        QVERIFY(!readProjectAt(*file)->metadata.sync);
        QVERIFY(SyncDocumentSyncOptOut::contains(*file, *desk.defaults));
        QVERIFY(!source.localFile(sequel));
    }
};

VIVEVOD_REGISTER_TEST(SyncedLibrarySourceTest);
#include "SyncedLibrarySourceTest.moc"
