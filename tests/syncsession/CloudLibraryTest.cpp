/*
 * Runs the cloud document list, the stamping of old project bindings and the coordinator's view of
 * abandoned uploads against a test account and temporary folders. The list tests put a document on
 * the service step by step, then build libraries over one shared product folder, so that a second
 * one finds the cache file the first has written. The binding tests work on a copy of a fixture
 * whose environment entry has been cut out. Enabling sync attaches an engine to a process-wide
 * coordinator, which is why a detach follows each test.
 */
#include "SyncSessionTestSupport.h"

#include "support/TestRegistry.h"

#include "BoundDocumentMetadata.h"
#include "SealedDocument.h"
#include "VaultCrypto.h"
#include "documents/ProjectFileWriter.h"
#include "syncsession/EnvironmentStamp.h"
#include "syncsession/SyncedCloudLibrary.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>

using namespace vivevod;
using namespace vivevod::test;

namespace {

// A document on the service with a committed version and the sealed title `title`.
QString syncedDocument(const SyncAccount& account, const VaultKey& key, const QString& title,
                       const QString& deviceId) {
    sync::SyncClient client = account.client();
    // The document has to exist before its title can be sealed, since sealing takes the docId. It
    // is therefore created with placeholder metadata, which the update below replaces.
    const QString docId = QCoro::waitFor(client.createDocument("placeholder"))->docId;
    const BoundDocumentMetadata metadata{title, std::nullopt, {}};
    QCoro::waitFor(
        client.updateDocumentMetadata(docId, *SealedMetadata::seal(metadata.toJson(), key, docId)));
    const QByteArray body("sealed body");
    // The order is fixed from here: the ticket is issued for this exact size, the upload needs the
    // ticket, and the commit names the ticket's versionId.
    const auto ticket = QCoro::waitFor(client.requestUploadURL(docId, body.size()));
    QCoro::waitFor(client.upload(body, *ticket));
    // The first version has no parent, hence the empty parentSeq. Hash and size are taken from the
    // same bytes that were uploaded.
    sync::CommitVersionRequest commit{
        ticket->versionId, std::nullopt, deviceId, {vaultcrypto::sha256(body)}, body.size()};
    QCoro::waitFor(client.commitVersion(docId, commit));
    return docId;
}

}  // namespace

class CloudLibraryTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls this after each test function, also when a failed check has returned early, so
    // no attached engine is carried over into the next test.
    void cleanup() { SyncSession::standardDetach(); }

    // Titles are opened once the library is unlocked and kept in the account's cache, which
    // the next start shows at once, while still locked; sync off empties both.
    void listsFromTheCacheThenTheService() {
        SyncAccount account;
        Home home;
        auto session = home.session(account);
        QCoro::waitFor(session->refresh());
        QCoro::waitFor(session->enableSync({home.deviceSource(), home.registerPasskey()}));
        // Read after enableSync. The helper must seal the title with the session's own vault key,
        // or the library could not open it.
        const VaultKey key = session->bindingCapability()->vaultKey;
        const QString docId = syncedDocument(account, key, QStringLiteral("  Pilot  "),
                                             session->deviceIdentity()->deviceId);
        // A second document without a version. The library is expected to list one document, so
        // this one must be left out.
        QVERIFY(QCoro::waitFor(account.client().createDocument("never committed")));

        QTemporaryDir product;
        SyncPreference preference = SyncPreference::on;
        std::shared_ptr<SyncSession> current = session;
        // The callbacks refer to current and preference instead of copying them, so assigning to
        // either later changes what a library sees at its next refresh. Both variables are
        // declared before the libraries and so outlive them.
        const auto inputs = [&] {
            SyncedCloudLibrary::Inputs in;
            in.session = [&] { return current; };
            in.preference = [&] { return preference; };
            in.resolveEnvironment = [] { return false; };
            in.productFolder = product.path();
            return in;
        };
        SyncedCloudLibrary library(inputs());
        QCoro::waitFor(library.refresh());
        QCOMPARE(library.documents().size(), std::size_t(1));
        QCOMPARE(library.documents()[0].docId, docId);
        // The title was stored with two blanks on each side; the list shows it trimmed.
        QCOMPARE(library.documents()[0].title, std::optional<QString>(QStringLiteral("Pilot")));
        QVERIFY(!library.isRefreshing());
        const QString cache = product.filePath(
            SyncedCloudLibrary::cacheFileName(SyncEnvironment::dev, account.ownerScope));
        QVERIFY(QFile::exists(cache));
        QVERIFY(cache.endsWith(QStringLiteral("-dev-") +
                               SyncComposition::scopeFolderName(account.ownerScope) + ".json"));
        // Detaches the first session before another one is made for the same account.
        SyncSession::standardDetach();

        // Another start on a machine that cannot unlock: the cached list, at once.
        Home locked;
        // Set before the session is made. The new home holds nothing from the first, and without
        // passkeys the session ends up locked, as checked below.
        locked.usePasskeys = false;
        current = locked.session(account);
        QCoro::waitFor(current->refresh());
        QCOMPARE(current->state().kind, SyncSessionState::Kind::locked);
        // Same account and same product folder, so it arrives at the same cache file name as the
        // first library.
        SyncedCloudLibrary again(inputs());
        QCoro::waitFor(again.refresh());
        // The whole entries are compared, titles included. A locked session has no key to open a
        // title with, so these can come from the cache alone.
        QCOMPARE(again.documents(), library.documents());

        preference = SyncPreference::off;
        QCoro::waitFor(again.refresh());
        QVERIFY(again.documents().empty());
        QVERIFY(!QFile::exists(cache));
    }

    void cacheRoundTrip() {
        // The second entry covers two edges at once: no title, and a date at the very start of the
        // cache's time scale.
        const std::vector<CloudLibraryDocument> documents{
            {QStringLiteral("a"), QStringLiteral("Title"),
             QDateTime(QDate(2024, 6, 1), QTime(9, 0), Qt::UTC)},
            {QStringLiteral("b"), std::nullopt,
             QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC)}};
        const QByteArray bytes = SyncedCloudLibrary::encode(documents);
        // Times are counted from 1 January 2001 UTC, so the second entry gives 0; Unix time would
        // give 978307200. A missing title is left out and not written as null, and decoding turns
        // it back into none.
        QVERIFY(bytes.contains("\"updatedAt\":0"));
        QVERIFY(!bytes.contains("null"));
        QCOMPARE(*SyncedCloudLibrary::decode(bytes), documents);
        // An object without the expected content is reported as no cache, not as an empty list.
        QVERIFY(!SyncedCloudLibrary::decode("{}"));
        // The production name has no environment part, whereas the development name checked above
        // contains -dev- before the scope. The hex digits are the first 16 of the SHA-256 of abc.
        QCOMPARE(SyncedCloudLibrary::cacheFileName(SyncEnvironment::prod, QStringLiteral("abc")),
                 QStringLiteral("cloud-library-cache-ba7816bf8f01cfea.json"));
    }

    // Under the development backend a binding without environment is stamped `dev`, in the
    // returned file and on disk; read-only files and the production backend are left alone.
    void legacyBindingsAreStampedDev() {
        QFile fixture(QStringLiteral(VIVEVOD_FIXTURES_DIR "/project/kept-keys.fol"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        const QByteArray legacy =
            fixture.readAll().replace(R"(, "environment": "prod")", QByteArray());
        const FolFile file = *FolFile::decode(legacy);
        // Guards the replacement above: it matches the exact text, and if the fixture were spelled
        // differently it would change nothing and the test would start from a binding that already
        // has an environment.
        QCOMPARE(file.metadata.sync->environment, std::nullopt);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("script.fol"));
        // The file is closed when the lambda ends, so its bytes are written out before the stamp
        // is called.
        const auto write = [&] {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(legacy);
        };
        write();
        // With true as the last argument the binding stays without environment; with false it
        // becomes dev. The untouched case runs first, while the file on disk is still unstamped.
        QCOMPARE(stampLegacyDevBinding(file, path, true).metadata.sync->environment, std::nullopt);
        const FolFile stamped = stampLegacyDevBinding(file, path, false);
        QCOMPARE(stamped.metadata.sync->environment, std::optional(SyncEnvironment::dev));
        // Read again from disk, because the returned value alone would not show that the file was
        // written.
        QFile back(path);
        QVERIFY(back.open(QIODevice::ReadOnly));
        QCOMPARE(FolFile::decode(back.readAll())->metadata.sync->environment,
                 std::optional(SyncEnvironment::dev));
        back.close();

        // A file its owner made read-only stays as it is, also for a process that could write
        // it anyway (one run as root).
        write();
        // The unstamped bytes have just been written back; otherwise the stamp of the part before
        // would still be in the file.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
        // The caller still gets a binding stamped dev, though the file is not changed: the
        // returned value and the disk may differ here.
        QCOMPARE(stampLegacyDevBinding(file, path, false).metadata.sync->environment,
                 std::optional(SyncEnvironment::dev));
        QFile unchanged(path);
        QVERIFY(unchanged.open(QIODevice::ReadOnly));
        QCOMPARE(unchanged.readAll(), legacy);
    }

    // The stamp takes the file's turn: a binding rewrite under way when the stamp is asked for
    // (a commit marker) is read by the stamp, not written over by it or over it.
    void aStampWaitsForTheFilesTurn() {
        QFile fixture(QStringLiteral(VIVEVOD_FIXTURES_DIR "/project/kept-keys.fol"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        const QByteArray legacy =
            fixture.readAll().replace(R"(, "environment": "prod")", QByteArray());
        const FolFile file = *FolFile::decode(legacy);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("script.fol"));
        {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(legacy);
        }
        // Declared outside the callback because the future of std::async waits for its task when
        // destroyed. Inside, it would wait for a stamp that is itself waiting for the turn the
        // callback holds. It also comes after file and path, which the task uses by reference, so
        // an early return still waits before they are gone.
        std::future<FolFile> stamping;
        const auto marked = ProjectFileWriter::rewrite(
            path, [&](const QByteArray& current) -> std::optional<QByteArray> {
                // The async policy forces a thread of its own. A deferred task would not start
                // until get is called, and the two writers would never overlap.
                stamping = std::async(std::launch::async, [&file, &path] {
                    return stampLegacyDevBinding(file, path, false);
                });
                // Long enough for a stamp that does not wait for the turn to write.
                stamping.wait_for(std::chrono::milliseconds(500));
                // Built from the bytes handed in at the start of the turn. A stamp written during
                // the wait would be missing from them and lost when this result is saved.
                FolFile next = *FolFile::decode(current);
                next.metadata.sync->lastSyncedSeq = 12;
                return *next.encode();
            });
        QVERIFY(marked);
        // get waits for the stamp to finish, so it has to come before the file is read.
        QCOMPARE(stamping.get().metadata.sync->environment, std::optional(SyncEnvironment::dev));
        QFile back(path);
        QVERIFY(back.open(QIODevice::ReadOnly));
        const FolFile after = *FolFile::decode(back.readAll());
        // Both changes must be there. The file value given to the stamp has no 12 in it, so
        // finding it next to dev shows that the stamp read the file again once it had its turn.
        QCOMPARE(after.metadata.sync->lastSyncedSeq, 12);
        QCOMPARE(after.metadata.sync->environment, std::optional(SyncEnvironment::dev));
    }

    // The abandoned uploads of an attached engine's outbox, read through the coordinator.
    void abandonedUploadsOfTheAttachedEngine() {
        SyncAccount account;
        Home home;
        auto session = home.session(account);
        QCoro::waitFor(session->refresh());
        QCoro::waitFor(session->enableSync({home.deviceSource(), home.registerPasskey()}));
        // The view comes from the shared coordinator, not from the session; enableSync above is
        // what makes it available.
        const auto view = SyncCoordinator::shared().durableAbandoned();
        QVERIFY(view);
        QVERIFY(QCoro::waitFor(view->abandonedUploads()).empty());
        // With nothing abandoned both calls give a count of 0, and an id the outbox does not hold
        // is no error.
        QCOMPARE(QCoro::waitFor(view->resolveAllAbandoned()), 0);
        QCOMPARE(QCoro::waitFor(view->resolveAbandoned(QStringLiteral("doc"))), 0);
    }
};

VIVEVOD_REGISTER_TEST(CloudLibraryTest);
#include "CloudLibraryTest.moc"
