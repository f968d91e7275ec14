#include "DocSyncTestSupport.h"

#include "support/TestRegistry.h"

using namespace vivevod;
using namespace vivevod::docsynctest;
using vivevod::sync::test::SyncServiceFixture;

// Two machines of one account change one synced script while the service is away; both then
// send what they queued. Whatever reaches the service second must lose nothing and end where
// the first is: the script at the first machine's version, this machine's text in one conflict
// copy of its own that is synced like any document, and the script syncing normally again.
class OfflineConflictTest : public QObject {
    Q_OBJECT
  private slots:
    void theSecondMachineKeepsItsTextInOneSyncedCopy() {
        SyncServiceFixture f;
        const VaultKey key = VaultKey::generate().value();
        SyncHome a(f, key, QStringLiteral("Studio"));
        SyncHome b(f, key, QStringLiteral("Writing Desk"));
        const QString doc = f.createDocument();
        QVERIFY(!doc.isEmpty());
        const QString scriptA = QDir(a.documents()).filePath(QStringLiteral("Pilot.fol"));
        QVERIFY(writeAll(scriptA, encoded(testProject(QStringLiteral("P-A"), "draft one",
                                                      QStringLiteral("Pilot"),
                                                      SyncBinding{doc, 0, {}, {}, {}}))));
        a.registry->resolve(doc, scriptA);
        QCOMPARE(a.commit(scriptA, doc), 1);
        a.attach();
        b.attach();
        const QString scriptB = QDir(b.library()).filePath(QStringLiteral("Pilot.fol"));
        QCOMPARE(scriptsIn(b.library()),
                 (std::map<QString, QString>{{QStringLiteral("Pilot.fol"), "draft one"}}));
        b.windowsWithUnsavedEdits[OpenDocumentRegistry::normalizedPath(scriptB)] = false;

        // The service is away: each machine saves; the second saves twice.
        rewriteText(scriptA, QStringLiteral("studio edit"));
        QVERIFY(a.queue(scriptA, doc));
        rewriteText(scriptB, QStringLiteral("desk edit"));
        QVERIFY(b.queue(scriptB, doc));
        rewriteText(scriptB, QStringLiteral("desk edit, saved again"));
        QVERIFY(b.queue(scriptB, doc));

        // It is back: the first machine's version goes in first, the second's loses the race.
        a.drainAndRecord();
        QCOMPARE(readProjectAt(scriptA)->metadata.sync->lastSyncedSeq, 2);
        b.drainAndRecord();

        // One copy holds the second machine's text; the script, reloaded in its window, took
        // the version that won and stands on it.
        const auto onB = scriptsIn(b.library());
        QCOMPARE(onB.size(), std::size_t(2));
        QCOMPARE(onB.at(QStringLiteral("Pilot.fol")), QStringLiteral("studio edit"));
        const QString copyName = withText(onB, QStringLiteral("desk edit, saved again"));
        QVERIFY2(copyName.startsWith(QLatin1String("Pilot (conflicted copy from Writing Desk, ")),
                 qPrintable(copyName));
        const QString copy = QDir(b.library()).filePath(copyName);
        QCOMPARE(readProjectAt(scriptB)->metadata.sync->lastSyncedSeq, 2);
        QCOMPARE(b.reloads[OpenDocumentRegistry::normalizedPath(scriptB)], 1);
        QCOMPARE(b.copiesToSync, std::vector<QString>{copy});
        QCOMPARE(b.reports.size(), std::size_t(1));
        QCOMPARE(b.reports[0].origin, SyncConflictCopyReport::Origin::localVersionLostTheRace);
        // Its queued versions are in the copy: none is left to go over the head, and none is
        // left as a failed upload (the status would say the cloud copy is behind).
        std::function<QCoro::Task<std::int64_t>(sync::SyncEngine&)> queued =
            [doc](sync::SyncEngine& engine) -> QCoro::Task<std::int64_t> {
            co_return engine.pendingCount(doc) + std::int64_t(engine.unresolvedAbandoned().size());
        };
        QCOMPARE(onEngine(*b.sink, queued), std::int64_t(0));
        // The copy becomes a document of its own through the application's step: bound, its
        // version sent.
        QTRY_VERIFY_WITH_TIMEOUT(readProjectAt(copy)->metadata.sync &&
                                     readProjectAt(copy)->metadata.sync->lastSyncedSeq == 1,
                                 20000);
        QCOMPARE(b.copiesSynced, std::vector<bool>{true});
        QVERIFY(b.settleJournal->entries().empty());

        // The script syncs normally again: a later head from the first machine is taken in (no
        // further copy), and the second machine's next save goes on top of it.
        rewriteText(scriptA, QStringLiteral("studio edit, later"));
        QCOMPARE(a.commit(scriptA, doc), 3);
        b.pull();
        QCOMPARE(scriptsIn(b.library()).size(), std::size_t(2));
        QCOMPARE(readProjectAt(scriptB)->current.logline,
                 std::optional<QString>(QStringLiteral("studio edit, later")));
        rewriteText(scriptB, QStringLiteral("studio edit, later; desk line"));
        QCOMPARE(b.commit(scriptB, doc), 4);
        a.pull();
        QCOMPARE(readProjectAt(scriptA)->current.logline,
                 std::optional<QString>(QStringLiteral("studio edit, later; desk line")));

        // The copy, bound by the application's own step (a document of its own on the service)
        // and sent, reaches the first machine: both hold the same scripts.
        a.pull();
        const auto onA = scriptsIn(a.library());
        QCOMPARE(withText(onA, QStringLiteral("desk edit, saved again")).isEmpty(), false);
        QCOMPARE(a.reports.size(), std::size_t(0));
    }

    // One pull brings two versions of the other machine over this machine's saved edits: one
    // conflict, one copy of this machine's text, and the script at the newer version.
    void twoArrivingVersionsMakeOneCopy() {
        SyncServiceFixture f;
        const VaultKey key = VaultKey::generate().value();
        SyncHome a(f, key, QStringLiteral("Studio"));
        SyncHome b(f, key, QStringLiteral("Writing Desk"));
        const QString doc = f.createDocument();
        const QString scriptA = QDir(a.documents()).filePath(QStringLiteral("Pilot.fol"));
        QVERIFY(writeAll(scriptA, encoded(testProject(QStringLiteral("P-A"), "draft one",
                                                      QStringLiteral("Pilot"),
                                                      SyncBinding{doc, 0, {}, {}, {}}))));
        a.registry->resolve(doc, scriptA);
        QCOMPARE(a.commit(scriptA, doc), 1);
        a.attach();
        b.attach();
        const QString scriptB = QDir(b.library()).filePath(QStringLiteral("Pilot.fol"));

        rewriteText(scriptB, QStringLiteral("desk edit"));
        QVERIFY(b.queue(scriptB, doc));
        rewriteText(scriptA, QStringLiteral("studio edit"));
        QCOMPARE(a.commit(scriptA, doc), 2);
        rewriteText(scriptA, QStringLiteral("studio edit, later"));
        QCOMPARE(a.commit(scriptA, doc), 3);
        b.pull();

        const auto onB = scriptsIn(b.library());
        QCOMPARE(onB.size(), std::size_t(2));
        QCOMPARE(onB.at(QStringLiteral("Pilot.fol")), QStringLiteral("studio edit, later"));
        QVERIFY(!withText(onB, QStringLiteral("desk edit")).isEmpty());
        QCOMPARE(readProjectAt(scriptB)->metadata.sync->lastSyncedSeq, 3);
        QCOMPARE(b.reports.size(), std::size_t(1));
    }

    // A save that lost the race while the script has unsaved edits on screen is not settled
    // over them: the script keeps its text and binding, and its next save is sent on its own
    // base (where it loses again), never over the other machine's version.
    void unsavedEditsOnScreenKeepTheScriptAndItsBase() {
        SyncServiceFixture f;
        const VaultKey key = VaultKey::generate().value();
        SyncHome a(f, key, QStringLiteral("Studio"));
        SyncHome b(f, key, QStringLiteral("Writing Desk"));
        const QString doc = f.createDocument();
        const QString scriptA = QDir(a.documents()).filePath(QStringLiteral("Pilot.fol"));
        QVERIFY(writeAll(scriptA, encoded(testProject(QStringLiteral("P-A"), "draft one",
                                                      QStringLiteral("Pilot"),
                                                      SyncBinding{doc, 0, {}, {}, {}}))));
        a.registry->resolve(doc, scriptA);
        QCOMPARE(a.commit(scriptA, doc), 1);
        a.attach();
        b.attach();
        const QString scriptB = QDir(b.library()).filePath(QStringLiteral("Pilot.fol"));

        rewriteText(scriptA, QStringLiteral("studio edit"));
        QVERIFY(a.queue(scriptA, doc));
        rewriteText(scriptB, QStringLiteral("desk edit"));
        QVERIFY(b.queue(scriptB, doc));
        a.drainAndRecord();
        b.windowsWithUnsavedEdits[OpenDocumentRegistry::normalizedPath(scriptB)] = true;
        b.drainAndRecord();
        QCOMPARE(readProjectAt(scriptB)->current.logline,
                 std::optional<QString>(QStringLiteral("desk edit")));
        QCOMPARE(readProjectAt(scriptB)->metadata.sync->lastSyncedSeq, 1);
        QCOMPARE(b.reloads[OpenDocumentRegistry::normalizedPath(scriptB)], 0);
        QCOMPARE(scriptsIn(b.library()).size(), std::size_t(1));

        // The next save is not committed over the first machine's text.
        rewriteText(scriptB, QStringLiteral("desk edit, saved again"));
        QCOMPARE(b.commit(scriptB, doc), 0);
        a.pull();
        QCOMPARE(readProjectAt(scriptA)->current.logline,
                 std::optional<QString>(QStringLiteral("studio edit")));
        // Once the window is saved, the next lost race settles it: one copy of the desk's text.
        b.windowsWithUnsavedEdits[OpenDocumentRegistry::normalizedPath(scriptB)] = false;
        QVERIFY(b.queue(scriptB, doc));
        b.drainAndRecord();
        const auto onB = scriptsIn(b.library());
        QCOMPARE(onB.size(), std::size_t(2));
        QCOMPARE(onB.at(QStringLiteral("Pilot.fol")), QStringLiteral("studio edit"));
        QVERIFY(!withText(onB, QStringLiteral("desk edit, saved again")).isEmpty());
    }
};

VIVEVOD_REGISTER_TEST(OfflineConflictTest);
#include "OfflineConflictTest.moc"
