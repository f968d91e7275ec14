/*
 * Runs the appliers of remote changes against real files in a temporary directory and checks both
 * the outcome they report and the bytes left on disk. A Files fixture built afresh in each test
 * holds the directory, the identity registry and a map standing in for open windows. Its bound()
 * writes a file that looks synced at sequence 41 and records it in the registry, and
 * openDocuments() lets an applier ask about windows and reload them. Tests then call apply,
 * materialize or a provider and read the file back, so a result counts only once it is on disk.
 */
#include "DocSyncTestSupport.h"

#include "docsync/SyncRemoteAppliers.h"
#include "support/TestRegistry.h"

using namespace vivevod;
using namespace vivevod::docsynctest;

// Named rather than anonymous: the test's lambdas capture it.
namespace applierstest {

// A machine's files and windows as the appliers see them.
struct Files {
    // Must stay declared before the registry, whose initializer calls dir.filePath(); members are
    // initialized in declaration order.
    QTemporaryDir dir;
    DocumentIdentityRegistry registry{dir.filePath("identity.json")};
    // Three states: no entry means no window on the path, false a clean window, true one with
    // unsaved edits.
    std::map<QString, bool> windows;  // path: unsaved edits
    std::map<QString, int> reloads;
    std::vector<std::pair<QString, std::optional<SyncBinding>>> handed;

    // The closure looks in the map at call time, so a test may change windows after building the
    // applier. It holds a pointer to this fixture, which therefore has to outlive the applier.
    OpenDocumentInspecting openDocuments() {
        return [this](const QString& path) -> std::optional<OpenDocumentHandle> {
            const auto it = windows.find(path);
            if (it == windows.end()) {
                return std::nullopt;
            }
            // The path is captured by copy because the reload closure can run after this call has
            // returned and its reference parameter is gone.
            return OpenDocumentHandle{it->second, [this, path] { ++reloads[path]; }};
        };
    }
    // A bound file recorded under `key`.
    QString bound(const QString& name, const QString& key, const QString& docId,
                  const QString& text, std::optional<SyncEnvironment> env = std::nullopt) {
        // The registry key is separate from the document id so that a test can record a file under
        // a key its own binding contradicts.
        const QString path = dir.filePath(name);
        FolFile file = testProject(QStringLiteral("LOCAL-") + name, text, std::nullopt,
                                   SyncBinding{docId, 41, QStringLiteral("v41"), {}, env});
        // Storing the marker of the content as written makes the file count as unedited; without
        // it, localStateOfAFile could not start from a clean state.
        file.metadata.sync->lastSyncedContentHash = SyncContentHash::marker(file);
        writeAll(path, encoded(file));
        registry.resolve(key, path);
        return path;
    }
};

}  // namespace applierstest

using applierstest::Files;

// The appliers of remote changes: fast-forward, new documents and removals, and the engine's
// view of local files.
class AppliersTest : public QObject {
    Q_OBJECT
  private slots:
    void fastForwardPlans_data() {
        QTest::addColumn<int>("window");  // -1 none, 0 clean, 1 unsaved edits
        QTest::addColumn<bool>("rebases");
        QTest::addColumn<int>("refusal");  // -1: applied
        // A requested rebase is refused with or without a window, while unsaved edits on screen
        // are enough to refuse without one. The two rows that end in -1 are the cases where the
        // file may be replaced.
        QTest::newRow("window, rebase")
            << 0 << true << int(FastForwardRefusal::uncommittedLocalEdits);
        QTest::newRow("unsaved window")
            << 1 << false << int(FastForwardRefusal::unsavedEditsInOpenWindow);
        QTest::newRow("clean window") << 0 << false << -1;
        QTest::newRow("no window, rebase")
            << -1 << true << int(FastForwardRefusal::uncommittedLocalEdits);
        QTest::newRow("no window") << -1 << false << -1;
    }
    void fastForwardPlans() {
        QFETCH(int, window);
        QFETCH(bool, rebases);
        QFETCH(int, refusal);
        Files files;
        const QString path =
            files.bound("Pilot.fol", "doc-1", "doc-1", "mine", SyncEnvironment::dev);
        // For -1 the map stays empty, which openDocuments() reports as no window rather than as a
        // clean one.
        if (window >= 0) {
            files.windows[path] = window == 1;
        }
        const QByteArray before = readAll(path);
        const SyncFastForwardApplier applier{&files.registry, files.openDocuments()};
        // The remote copy differs from the local file in project id and text and carries no
        // binding, so the checks further down can tell which side each field came from.
        const QByteArray remote = encoded(testProject("REMOTE", "theirs", QStringLiteral("T")));
        const auto outcome = applier.apply("doc-1", remote, "v42", 42, rebases);
        QVERIFY(outcome);
        // A refusal must name the file and leave its bytes alone. The return matters, as the
        // remaining checks hold only for an applied change.
        if (refusal >= 0) {
            QCOMPARE(outcome->kind, FastForwardApplyOutcome::Kind::needsConflictHandling);
            QCOMPARE(int(outcome->refusal), refusal);
            QCOMPARE(outcome->url, std::optional<QString>(path));
            QCOMPARE(readAll(path), before);
            return;
        }
        QCOMPARE(outcome->kind, FastForwardApplyOutcome::Kind::applied);
        QCOMPARE(outcome->application.reloadedOpenEditor, window == 0);
        // With no window, operator[] creates the entry as 0, so the comparison also proves that no
        // reload was asked for.
        QCOMPARE(files.reloads[path], window == 0 ? 1 : 0);
        // Text comes from the remote side, while project id and environment stay local. The
        // binding moves from 41 and v41 to 42 and v42.
        const auto now = readProjectAt(path);
        QCOMPARE(now->current.logline, std::optional<QString>(QStringLiteral("theirs")));
        QCOMPARE(now->metadata.projectId, QStringLiteral("LOCAL-Pilot.fol"));
        QCOMPARE(now->metadata.sync->environment, std::optional(SyncEnvironment::dev));
        QCOMPARE(now->metadata.sync->lastSyncedSeq, 42);
        QCOMPARE(now->metadata.sync->lastSyncedVersionId,
                 std::optional<QString>(QStringLiteral("v42")));
        // The marker has to be that of the merged file; a leftover one would make the fresh copy
        // look locally edited.
        QCOMPARE(now->metadata.sync->lastSyncedContentHash, SyncContentHash::marker(*now));
    }

    void fastForwardFindsOnlyBoundFiles() {
        Files files;
        const SyncFastForwardApplier applier{&files.registry, files.openDocuments()};
        const QByteArray remote = encoded(testProject("REMOTE", "theirs"));
        // No file is recorded yet, still the answer is unreadablePayload: a bad payload is
        // reported ahead of a missing file.
        QCOMPARE(applier.apply("doc-1", "not json", "v2", 2, false)->kind,
                 FastForwardApplyOutcome::Kind::unreadablePayload);
        QCOMPARE(applier.apply("doc-1", remote, "v2", 2, false)->kind,
                 FastForwardApplyOutcome::Kind::fileNotFound);
        // Under the remote project id, but bound to another document: passed over.
        files.bound("Other.fol", "REMOTE", "doc-other", "other");
        QCOMPARE(applier.apply("doc-1", remote, "v2", 2, false)->kind,
                 FastForwardApplyOutcome::Kind::fileNotFound);
        const QString path = files.bound("Pilot.fol", "syncdoc:doc-1", "doc-1", "mine");
        QCOMPARE(applier.apply("doc-1", remote, "v2", 2, false)->application.url, path);
        // The file was found through its "syncdoc:" key, and applying also recorded it under the
        // bare id.
        QCOMPARE(files.registry.url("doc-1"), std::optional<QString>(path));
    }

    void materializing() {
        Files files;
        const SyncDocumentMaterializer dev{SyncFileStore(files.dir.filePath("Documents")),
                                           &files.registry,
                                           SyncEnvironment::dev,
                                           {}};
        // The last argument is only whitespace, so it is not used as a name; the file is called
        // Pilot.fol after the text given to testProject.
        const auto written =
            dev.materialize("doc-12345678", encoded(testProject("P", "x", QStringLiteral("Pilot"))),
                            "v1", 1, QStringLiteral(" \n "));
        QVERIFY(written);
        QCOMPARE(QFileInfo(written->document.url).fileName(), QStringLiteral("Pilot.fol"));
        QCOMPARE(readProjectAt(written->document.url)->metadata.sync->environment,
                 std::optional(SyncEnvironment::dev));
        QCOMPARE(files.registry.url("P"), std::optional<QString>(written->document.url));
        // Present already: nothing written.
        QCOMPARE(dev.materialize("doc-12345678", "not json", "v1", 1, std::nullopt)->kind,
                 MaterializationOutcome::Kind::alreadyPresent);

        // Found through "syncdoc:" + id: recorded under the bare id too.
        const QString kept = files.bound("Kept.fol", "syncdoc:doc-k", "doc-k", "k");
        const auto present = dev.materialize("doc-k", "not json", "v1", 1, std::nullopt);
        QCOMPARE(present->url, kept);
        QCOMPARE(files.registry.url("doc-k"), std::optional<QString>(kept));

        // Unreadable: byte for byte, unbound, under a recognisable name.
        const SyncDocumentMaterializer prod{SyncFileStore(files.dir.filePath("Documents")),
                                            &files.registry,
                                            SyncEnvironment::prod,
                                            {}};
        // The name ends in the last eight characters of the id: "doc-ABCDEFGH12" gives "CDEFGH12".
        // An id with fewer, such as "short", is used whole.
        const auto raw = prod.materialize("doc-ABCDEFGH12", "not json", "v1", 1, std::nullopt);
        QVERIFY(raw->document.decodeFailed);
        QCOMPARE(QFileInfo(raw->document.url).fileName(),
                 QStringLiteral("Unreadable Sync Document CDEFGH12.fol"));
        QCOMPARE(readAll(raw->document.url), QByteArray("not json"));
        QCOMPARE(
            QFileInfo(prod.materialize("short", "not json", "v1", 1, std::nullopt)->document.url)
                .fileName(),
            QStringLiteral("Unreadable Sync Document short.fol"));
        const auto production =
            prod.materialize("doc-p", encoded(testProject("PP", "x")), "v3", 3, std::nullopt);
        // Production is stored as an absent environment, whereas dev is written out, so an empty
        // field here is the expected result.
        QCOMPARE(readProjectAt(production->document.url)->metadata.sync->environment,
                 std::optional<SyncEnvironment>());
        QCOMPARE(files.registry.records().at("doc-p").origin, DocumentOrigin::remote);
    }

    void unbinding() {
        Files files;
        SyncRemoteUnbindApplier applier{
            &files.registry, files.openDocuments(),
            [&files](const QString& path, const std::optional<SyncBinding>& b) {
                // Records what the applier hands over; an empty binding means the window should
                // drop its own.
                files.handed.emplace_back(path, b);
            }};
        QCOMPARE(applier.apply("doc-1")->kind,
                 SyncRemoteUnbindApplier::Outcome::Kind::fileNotFound);
        // The record under the id names another document's file; "syncdoc:" names this one.
        files.bound("Other.fol", "doc-1", "doc-2", "other");
        const QString path = files.bound("Pilot.fol", "syncdoc:doc-1", "doc-1", "mine");
        files.windows[path] = false;
        // Taken before the call so that the expected file is this one minus its binding; comparing
        // encoded bytes then catches a change to any other field.
        const FolFile before = *readProjectAt(path);
        const auto outcome = applier.apply("doc-1");
        QCOMPARE(outcome->kind, SyncRemoteUnbindApplier::Outcome::Kind::unbound);
        QCOMPARE(outcome->url, path);
        FolFile expected = before;
        expected.metadata.sync.reset();
        QCOMPARE(readAll(path), encoded(expected));
        QCOMPARE(files.reloads[path], 1);
        QCOMPARE(files.handed.back(),
                 (std::pair<QString, std::optional<SyncBinding>>{path, std::nullopt}));
        // Repeating the removal finds nothing, since the file no longer carries a binding to
        // doc-1.
        QCOMPARE(applier.apply("doc-1")->kind,
                 SyncRemoteUnbindApplier::Outcome::Kind::fileNotFound);

        // A window with unsaved edits keeps the file as it is and takes the cleared binding.
        const QString open = files.bound("Open.fol", "doc-3", "doc-3", "open");
        files.windows[open] = true;
        const QByteArray onDisk = readAll(open);
        QCOMPARE(applier.apply("doc-3")->kind,
                 SyncRemoteUnbindApplier::Outcome::Kind::handedOffPendingSave);
        QCOMPARE(readAll(open), onDisk);
        QCOMPARE(files.handed.back().first, open);
    }

    // What the engine learns of a local file: unsure answers count as uncommitted edits.
    void localStateOfAFile() {
        Files files;
        const QString path = files.bound("Pilot.fol", "doc-1", "doc-1", "mine");
        bool queued = false;
        bool blocked = false;
        // Counts the on-screen checks, so the test can tell whether an answer was reached without
        // one.
        int asked = 0;
        SyncLocalDocumentLookup lookup;
        lookup.recordedURL = [&files](const QString& key) { return files.registry.url(key); };
        lookup.readFile = [](const QString& p) -> std::optional<QByteArray> { return readAll(p); };
        // contains() comes first because operator[] alone would insert an entry and so invent a
        // clean window.
        lookup.hasUnsavedEditsOnScreen = [&](const QString& p) {
            ++asked;
            return files.windows.contains(p) && files.windows[p];
        };
        // A coroutine lambda reads its captures through the closure object, so that object has to
        // live until the task finishes.
        lookup.hasQueuedSnapshot = [&queued](QString) -> QCoro::Task<bool> { co_return queued; };
        lookup.isMainThreadBlocked = [&blocked] { return blocked; };
        SyncLocalDocumentProviders providers(lookup);
        // Each call makes a fresh query, so flipping a flag between calls shows up in the next
        // answer.
        const auto state = [&] { return QCoro::waitFor(providers.localState("doc-1")); };

        QCOMPARE(state()->hasUncommittedEdits, false);
        QCOMPARE(state()->lastSyncedSeq, 41);
        QCOMPARE(state()->filename, QStringLiteral("Pilot.fol"));
        files.windows[path] = true;
        QCOMPARE(state()->hasUncommittedEdits, true);
        // The count must not move over the next two queries. A blocked main thread yields true
        // without looking at the window, and a queued snapshot does the same even though the
        // thread is free again and the window is clean.
        const int before = asked;
        blocked = true;
        QCOMPARE(state()->hasUncommittedEdits, true);
        files.windows[path] = false;
        queued = true;
        blocked = false;
        QCOMPARE(state()->hasUncommittedEdits, true);
        QCOMPARE(asked, before);
        queued = false;
        // Content that no longer matches the stored marker.
        FolFile edited = *readProjectAt(path);
        // The binding still holds the old marker, so with the window clean and the queue empty the
        // mismatch alone makes the file uncommitted.
        edited.current.logline = QStringLiteral("edited");
        writeAll(path, encoded(edited));
        QCOMPARE(state()->hasUncommittedEdits, true);
        // The snapshot's marker is computed from the content now on disk, not copied from the
        // binding, while the chain position stays at 41 because a local edit does not advance it.
        QCOMPARE(QCoro::waitFor(providers.currentSnapshot("doc-1"))->contentMarker,
                 SyncContentHash::marker(edited));
        QCOMPARE(QCoro::waitFor(providers.chainPosition("doc-1"))->lastSyncedSeq, 41);
        // A file without its binding is no answer at all.
        edited.metadata.sync.reset();
        // The registry still points at this file, so it is the binding inside the file that
        // decides whether there is an answer.
        writeAll(path, encoded(edited));
        QVERIFY(!state());
        QVERIFY(!QCoro::waitFor(providers.currentSnapshot("doc-1")));
    }
};

VIVEVOD_REGISTER_TEST(AppliersTest);
#include "AppliersTest.moc"
