#include "DocSyncTestSupport.h"

#include "support/TestRegistry.h"

#include <QDirIterator>

using namespace vivevod;
using namespace vivevod::docsynctest;
using vivevod::sync::test::SyncServiceFixture;

namespace {

QStringList libraryFiles(const QString& folder) {
    QStringList names;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files)) {
        names << info.fileName();
    }
    names.sort();
    return names;
}

}  // namespace

// Two machines of one account on the fake sync service: what one commits reaches the other's
// files through its pull passes.
class RemoteChangesTest : public QObject {
    Q_OBJECT
  private slots:
    void aDocumentTravelsBetweenTwoMachines() {
        SyncServiceFixture f;
        const VaultKey key = VaultKey::generate().value();
        SyncHome a(f, key, QStringLiteral("Studio"));
        SyncHome b(f, key, QStringLiteral("Writing Desk"));
        b.attach();
        QVERIFY(libraryFiles(b.library()).isEmpty());

        // A new script on the first machine, committed.
        const QString doc = f.createDocument();
        QVERIFY(!doc.isEmpty());
        const QString original = QDir(a.documents()).filePath(QStringLiteral("Pilot.fol"));
        QVERIFY(writeAll(original, encoded(testProject(QStringLiteral("P-A"), "draft one",
                                                       QStringLiteral("Pilot"),
                                                       SyncBinding{doc, 0, {}, {}, {}}))));
        a.registry->resolve(doc, original);
        QCOMPARE(a.commit(original, doc), 1);

        // The other machine writes it into its library folder, bound and recorded.
        b.pull();
        QCOMPARE(libraryFiles(b.library()), QStringList{QStringLiteral("Pilot.fol")});
        const QString copy = QDir(b.library()).filePath(QStringLiteral("Pilot.fol"));
        const auto arrived = readProjectAt(copy);
        QVERIFY(arrived);
        QCOMPARE(arrived->current.logline, std::optional<QString>(QStringLiteral("draft one")));
        QCOMPARE(arrived->metadata.sync->docId, doc);
        QCOMPARE(arrived->metadata.sync->lastSyncedSeq, 1);
        QCOMPARE(arrived->metadata.sync->environment, std::optional<SyncEnvironment>());
        QCOMPARE(arrived->metadata.sync->lastSyncedContentHash, SyncContentHash::marker(*arrived));
        QCOMPARE(b.registry->url(doc), std::optional<QString>(copy));
        QCOMPARE(b.registry->records().at(doc).origin, DocumentOrigin::remote);
        QCOMPARE(b.passes->lastSummary()->materialized, 1);
        // No staged file is left behind.
        QVERIFY(libraryFiles(QDir(b.library()).filePath(QStringLiteral(".vivevod-tmp"))).isEmpty());

        // A descendant version fast-forwards the file and reloads its clean window.
        b.windowsWithUnsavedEdits[OpenDocumentRegistry::normalizedPath(copy)] = false;
        FolFile next = *readProjectAt(original);
        next.current.logline = QStringLiteral("draft two");
        QVERIFY(writeAll(original, encoded(next)));
        QCOMPARE(a.commit(original, doc), 2);
        b.pull();
        const auto advanced = readProjectAt(copy);
        QCOMPARE(advanced->current.logline, std::optional<QString>(QStringLiteral("draft two")));
        QCOMPARE(advanced->metadata.sync->lastSyncedSeq, 2);
        QCOMPARE(advanced->metadata.projectId, arrived->metadata.projectId);
        QCOMPARE(b.reloads[OpenDocumentRegistry::normalizedPath(copy)], 1);
        QCOMPARE(b.passes->lastSummary()->fastForwarded, 1);

        // Edits on both machines: this machine's saved edit is kept as a named copy beside the
        // original, handed over to be synced, and the original takes the arriving version.
        FolFile local = *readProjectAt(copy);
        local.current.logline = QStringLiteral("desk edit");
        QVERIFY(writeAll(copy, encoded(local)));
        next = *readProjectAt(original);
        next.current.logline = QStringLiteral("studio edit");
        QVERIFY(writeAll(original, encoded(next)));
        QCOMPARE(a.commit(original, doc), 3);
        b.pull();
        QCOMPARE(readProjectAt(copy)->current.logline,
                 std::optional<QString>(QStringLiteral("studio edit")));
        QCOMPARE(readProjectAt(copy)->metadata.sync->lastSyncedSeq, 3);
        const QStringList names = libraryFiles(b.library());
        QCOMPARE(names.size(), 2);
        const QString conflictName =
            names.at(0) == QLatin1String("Pilot.fol") ? names.at(1) : names.at(0);
        QVERIFY2(
            conflictName.startsWith(QLatin1String("Pilot (conflicted copy from Writing Desk, ")),
            qPrintable(conflictName));
        const auto kept = readProjectAt(QDir(b.library()).filePath(conflictName));
        QCOMPARE(kept->current.logline, std::optional<QString>(QStringLiteral("desk edit")));
        // Never the script's sync document: unbound as written, or bound as a document of its
        // own once its binding (which runs on its own) has come through.
        QVERIFY(!kept->metadata.sync || kept->metadata.sync->docId != doc);
        QVERIFY(kept->metadata.projectId != arrived->metadata.projectId);
        QCOMPARE(b.copiesToSync, std::vector<QString>{QDir(b.library()).filePath(conflictName)});
        QCOMPARE(b.reports.size(), std::size_t(1));
        QVERIFY(b.reports[0].written);
        QCOMPARE(b.reports[0].copy.placement, WrittenConflictCopy::Placement::besideOriginal);
        QCOMPARE(b.reports[0].origin, SyncConflictCopyReport::Origin::localVersionLostTheRace);
        QCOMPARE(b.passes->lastSummary()->fastForwarded, 1);
        QCOMPARE(b.passes->lastSummary()->conflictCopies, 1);

        // A removal on the service unbinds the file and leaves it in place.
        QVERIFY(QCoro::waitFor(f.client().markDocumentDeleted(doc)));
        b.pull();
        const auto unbound = readProjectAt(copy);
        QVERIFY(!unbound->metadata.sync);
        QCOMPARE(unbound->current.logline, std::optional<QString>(QStringLiteral("studio edit")));
        QCOMPARE(b.stopped.size(), std::size_t(1));
        QCOMPARE(b.stopped[0].kind, SyncRemoteUnbindApplier::Outcome::Kind::unbound);
        QCOMPARE(b.passes->lastSummary()->unbound, 1);
    }

    // A newer version that cannot be fetched waits, each try of it further off; a clock set
    // back holds none of those waits past its pause: the next pass after the clock moved tries
    // it, however far back it went (and after a clock that was ahead as it was tried). A clock
    // left alone keeps the wait.
    void aWaitingVersionComesWhateverTheClock_data() {
        QTest::addColumn<qint64>("ahead");  // ms the clock was ahead as the version was tried
        QTest::addColumn<qint64>("moved");  // ms it is moved from the true time afterwards
        QTest::addColumn<bool>("tried");    // by the next pass
        const qint64 hour = 3600 * 1000;
        QTest::newRow("unmoved") << qint64(0) << qint64(0) << false;
        QTest::newRow("set back an hour") << qint64(0) << -hour << true;
        QTest::newRow("set back a day") << qint64(0) << -24 * hour << true;
        QTest::newRow("ahead a day, then set right") << 24 * hour << qint64(0) << true;
    }
    void aWaitingVersionComesWhateverTheClock() {
        QFETCH(qint64, ahead);
        QFETCH(qint64, moved);
        QFETCH(bool, tried);
        SyncServiceFixture f;
        const VaultKey key = VaultKey::generate().value();
        SyncHome a(f, key, QStringLiteral("Studio"));
        SyncHome b(f, key, QStringLiteral("Writing Desk"));
        b.attach();
        const QString doc = f.createDocument();
        const QString original = QDir(a.documents()).filePath(QStringLiteral("Pilot.fol"));
        QVERIFY(writeAll(original, encoded(testProject(QStringLiteral("P-A"), "draft one",
                                                       QStringLiteral("Pilot"),
                                                       SyncBinding{doc, 0, {}, {}, {}}))));
        a.registry->resolve(doc, original);
        QCOMPARE(a.commit(original, doc), 1);
        b.pull();
        const QString copy = QDir(b.library()).filePath(QStringLiteral("Pilot.fol"));
        QVERIFY(readProjectAt(copy));

        rewriteText(original, QStringLiteral("draft two"));
        QCOMPARE(a.commit(original, doc), 2);
        // Its body does not come whole: the version waits, and is tried once more in vain.
        f.backend.setFault(QStringLiteral("/storage/*"),
                           {std::chrono::milliseconds(0), 200, "{}", qsizetype(0)});
        b.clockShiftMs->store(ahead);
        b.pull();
        b.pull();
        QCOMPARE(readProjectAt(copy)->current.logline,
                 std::optional<QString>(QStringLiteral("draft one")));
        f.backend.clearFaults();
        b.clockShiftMs->store(moved);
        b.pull();
        QCOMPARE(readProjectAt(copy)->current.logline,
                 std::optional<QString>(tried ? QStringLiteral("draft two")
                                              : QStringLiteral("draft one")));
    }
};

VIVEVOD_REGISTER_TEST(RemoteChangesTest);
#include "RemoteChangesTest.moc"
