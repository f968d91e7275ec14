#include "DocSyncTestSupport.h"

#include "SyncSteps.h"
#include "support/TestRegistry.h"

#include <QDirIterator>

#include <cstring>
#include <set>

using namespace vivevod;
using namespace vivevod::docsynctest;
using vivevod::sync::test::SyncServiceFixture;

namespace {

std::multiset<QString> textsIn(const QString& folder) {
    std::multiset<QString> texts;
    for (const auto& [name, text] : scriptsIn(folder)) {
        texts.insert(text);
    }
    return texts;
}

// Every file under `folder`, by path, with its bytes: what a machine's disk holds at a moment.
std::map<QString, QByteArray> filesUnder(const QString& folder) {
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[path] = readAll(path);
    }
    return files;
}

// Puts `folder` back as `files` held it, as a kill at that moment leaves it for the restart.
void restoreFiles(const QString& folder, const std::map<QString, QByteArray>& files) {
    for (const auto& [path, bytes] : filesUnder(folder)) {
        if (!files.contains(path)) {
            QFile::remove(path);
        }
    }
    for (const auto& [path, bytes] : files) {
        QVERIFY(writeAll(path, bytes));
    }
}

// What the test does when sync reaches a step; none outside a test.
std::function<void(const char* step)>& atStep() {
    static std::function<void(const char*)> handler;
    return handler;
}

void reachedStep(const char* step) {
    if (atStep()) {
        atStep()(step);
    }
}

// Two machines of one account with one script, synced at its first version on both.
struct TwoMachines {
    SyncServiceFixture f;
    VaultKey key = VaultKey::generate().value();
    SyncHome a{f, key, QStringLiteral("Studio")};
    SyncHome b{f, key, QStringLiteral("Writing Desk")};
    QString doc;
    QString scriptA;
    QString scriptB;

    bool start() {
        doc = f.createDocument();
        scriptA = QDir(a.documents()).filePath(QStringLiteral("Pilot.fol"));
        if (doc.isEmpty() ||
            !writeAll(scriptA, encoded(testProject(QStringLiteral("P-A"), "draft one",
                                                   QStringLiteral("Pilot"),
                                                   SyncBinding{doc, 0, {}, {}, {}})))) {
            return false;
        }
        a.registry->resolve(doc, scriptA);
        if (a.commit(scriptA, doc) != 1) {
            return false;
        }
        a.attach();
        b.attach();
        scriptB = QDir(b.library()).filePath(QStringLiteral("Pilot.fol"));
        return QFileInfo::exists(scriptB);
    }
};

}  // namespace

// A machine killed in the middle of sync's work, and started again over what it left on disk:
// whatever step the kill came at, nothing saved is lost, nothing is kept twice, and both
// machines end with the same scripts.
class SyncCrashPointsTest : public QObject {
    Q_OBJECT
  private slots:
    void init() { sync::setStepHook(&reachedStep); }
    void cleanup() {
        atStep() = nullptr;
        sync::setStepHook(nullptr);
    }

    // The service committed this machine's version, and the kill came before the file recorded
    // it. After the restart the version is this machine's own: no conflict copy, the script
    // keeps its newest text, and the next save goes on top of the version.
    void aVersionThisMachineCommittedStaysItsOwn_data() {
        QTest::addColumn<bool>("savedAgain");
        QTest::addColumn<bool>("pulledFirst");
        QTest::newRow("one save; the restart pulls") << false << true;
        QTest::newRow("saved again; the restart pulls") << true << true;
        QTest::newRow("saved again; sent before any pull") << true << false;
    }
    void aVersionThisMachineCommittedStaysItsOwn() {
        QFETCH(bool, savedAgain);
        QFETCH(bool, pulledFirst);
        TwoMachines t;
        QVERIFY(t.start());
        SyncHome& a = t.a;

        rewriteText(t.scriptA, QStringLiteral("studio edit"));
        QVERIFY(a.queue(t.scriptA, t.doc));
        a.drainOnly();
        QCOMPARE(readProjectAt(t.scriptA)->metadata.sync->lastSyncedSeq, 1);
        a.restart();
        QString newest = QStringLiteral("studio edit");
        if (savedAgain) {
            newest = QStringLiteral("studio edit, saved again");
            rewriteText(t.scriptA, newest);
            QVERIFY(a.queue(t.scriptA, t.doc));
        }
        if (pulledFirst) {
            a.attach();
            // The version is taken as this machine's own; a newer save queued before the restart
            // may already have gone on top of it, sent as the engine attached.
            QVERIFY(readProjectAt(t.scriptA)->metadata.sync->lastSyncedSeq >= 2);
        }
        a.drainAndRecord();
        if (!pulledFirst) {
            a.attach();
        }

        QCOMPARE(scriptsIn(a.documents()),
                 (std::map<QString, QString>{{QStringLiteral("Pilot.fol"), newest}}));
        QCOMPARE(readProjectAt(t.scriptA)->metadata.sync->lastSyncedSeq, savedAgain ? 3 : 2);
        QVERIFY(a.reports.empty());
        t.b.pull();
        QCOMPARE(scriptsIn(t.b.library()),
                 (std::map<QString, QString>{{QStringLiteral("Pilot.fol"), newest}}));
    }

    // The service committed this machine's version and the machine never learnt it (killed
    // before the queue let the version go, or before the file recorded it; or the answer lost on
    // the network), and the other machine wrote on top of it before this one pulled. The pull
    // brings both versions: the first is this machine's own, the second holds all of its text.
    // Both machines end with the other machine's text, and no copy anywhere.
    // The restart may send what waits before its first pull, or pull first: either way the
    // refusal of the version sent again is judged against what this machine knows.
    void aVersionWrittenOverBeforeThisMachineLearntOfItMakesNoCopy_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("sentFirst");
        QTest::newRow("killed before the queue let it go")
            << QStringLiteral("kill-queued") << false;
        QTest::newRow("killed before the queue let it go; sent before any pull")
            << QStringLiteral("kill-queued") << true;
        QTest::newRow("killed once it was seen; sent before any pull")
            << QStringLiteral("kill-seen") << true;
        QTest::newRow("killed before the file recorded it")
            << QStringLiteral("kill-unrecorded") << false;
        QTest::newRow("the answer lost, no kill") << QStringLiteral("answer-lost") << false;
    }
    void aVersionWrittenOverBeforeThisMachineLearntOfItMakesNoCopy() {
        QFETCH(QString, how);
        QFETCH(bool, sentFirst);
        TwoMachines t;
        QVERIFY(t.start());
        SyncHome& a = t.a;
        SyncHome& b = t.b;

        rewriteText(t.scriptA, QStringLiteral("studio edit"));
        QVERIFY(a.queue(t.scriptA, t.doc));
        std::map<QString, QByteArray> diskAtKill;
        if (how == QLatin1String("kill-queued") || how == QLatin1String("kill-seen")) {
            const char* step = how == QLatin1String("kill-queued") ? sync::steps::pushAccepted
                                                                   : sync::steps::pushSeen;
            atStep() = [&diskAtKill, &a, step](const char* at) {
                if (std::strcmp(at, step) == 0) {
                    diskAtKill = filesUnder(a.dir.path());
                }
            };
        } else if (how == QLatin1String("answer-lost")) {
            vivevod::test::FakeBackendService::Fault lost;
            lost.cutAfterBytes = 0;
            t.f.backend.setFault(QStringLiteral("/v1/me/sync/documents/%1/commit").arg(t.doc), lost,
                                 {{}, 1});
        }
        a.drainOnly();
        atStep() = nullptr;
        QCOMPARE(t.f.service.headSeq(t.doc), std::optional<qint64>(2));
        QCOMPARE(readProjectAt(t.scriptA)->metadata.sync->lastSyncedSeq, 1);
        if (how == QLatin1String("kill-queued") || how == QLatin1String("kill-seen")) {
            QVERIFY(!diskAtKill.empty());
            restoreFiles(a.dir.path(), diskAtKill);
        }

        // The other machine takes the version and writes on top of it; then this one (started
        // again after a kill) pulls.
        b.pull();
        QCOMPARE(scriptsIn(b.library()).at(QStringLiteral("Pilot.fol")),
                 QStringLiteral("studio edit"));
        rewriteText(t.scriptB, QStringLiteral("desk edit"));
        QCOMPARE(b.commit(t.scriptB, t.doc), 3);
        if (how == QLatin1String("answer-lost")) {
            a.pull();
            a.drainAndRecord();
        } else if (sentFirst) {
            a.restart();
            a.drainAndRecord();
            a.attach();
        } else {
            a.restart();
            a.attach();
            a.drainAndRecord();
        }
        const std::map<QString, QString> deskOnly{{QStringLiteral("Pilot.fol"), "desk edit"}};
        QCOMPARE(scriptsIn(a.documents()), deskOnly);
        QVERIFY(a.reports.empty());
        QVERIFY(a.copiesToSync.empty());
        std::function<QCoro::Task<std::size_t>(sync::SyncEngine&)> left =
            [doc = t.doc](sync::SyncEngine& engine) -> QCoro::Task<std::size_t> {
            co_return std::size_t(engine.pendingCount(doc)) + engine.unresolvedAbandoned().size();
        };
        QCOMPARE(onEngine(*a.sink, left), std::size_t(0));
        b.pull();
        QCOMPARE(scriptsIn(b.library()), deskOnly);
        QVERIFY(b.reports.empty());
    }

    // The writer saves the same text twice while its first version is out (the autosave sends
    // it, then Ctrl+S saves it again): two queued versions that differ only in the file's save
    // data. The machine is killed at a step after the service committed the first (or an earlier
    // build left the second queued behind the first's commit), and the other machine writes on
    // top of it before this one starts again, sending or pulling first. The second holds no text
    // the service lacks: both machines end with the other machine's text, and no copy anywhere.
    void aSecondSaveOfTheSameTextMakesNoCopy_data() {
        QTest::addColumn<QString>("step");
        // The queue as an earlier build left it at the step: the first version let go, the
        // second still queued.
        QTest::addColumn<bool>("earlierBuild");
        QTest::addColumn<bool>("sentFirst");
        const QString accepted = QString::fromLatin1(sync::steps::pushAccepted);
        const QString seen = QString::fromLatin1(sync::steps::pushSeen);
        const QString unrecorded = QString::fromLatin1(sync::steps::pushUnrecorded);
        const QString recorded = QString::fromLatin1(sync::steps::pushRecorded);
        QTest::newRow("killed, nothing recorded; pulls first") << accepted << false << false;
        QTest::newRow("killed, nothing recorded; sends first") << accepted << false << true;
        QTest::newRow("killed once seen; pulls first") << seen << false << false;
        QTest::newRow("killed once seen; sends first") << seen << false << true;
        QTest::newRow("killed before the file was told; sends first")
            << unrecorded << false << true;
        QTest::newRow("killed once the file was told; pulls first") << recorded << false << false;
        QTest::newRow("an earlier build, the file not told; pulls first")
            << unrecorded << true << false;
        QTest::newRow("an earlier build, the file not told; sends first")
            << unrecorded << true << true;
        QTest::newRow("an earlier build, the file told; pulls first") << recorded << true << false;
    }
    void aSecondSaveOfTheSameTextMakesNoCopy() {
        QFETCH(QString, step);
        QFETCH(bool, earlierBuild);
        QFETCH(bool, sentFirst);
        TwoMachines t;
        QVERIFY(t.start());
        SyncHome& a = t.a;
        SyncHome& b = t.b;

        rewriteText(t.scriptA, QStringLiteral("studio edit"));
        QVERIFY(a.queue(t.scriptA, t.doc));
        FolFile resaved = *readProjectAt(t.scriptA);
        resaved.metadata.lastModified += 900;
        QVERIFY(writeAll(t.scriptA, encoded(resaved)));
        QVERIFY(a.queue(t.scriptA, t.doc));

        // The kill: the disk as it stood at the step, and nothing more reaches the service.
        const QByteArray wanted =
            earlierBuild ? QByteArray(sync::steps::pushSeen) : step.toLatin1();
        std::map<QString, QByteArray> diskAtKill;
        atStep() = [&](const char* at) {
            if (!diskAtKill.empty() || std::strcmp(at, wanted.constData()) != 0) {
                return;
            }
            diskAtKill = filesUnder(a.dir.path());
            vivevod::test::FakeBackendService::Fault down;
            down.status = 503;
            t.f.backend.setFault(QStringLiteral("/v1/me/sync/*"), down);
        };
        a.drainAndRecord();
        atStep() = nullptr;
        a.coordinator->setEngine(nullptr);
        t.f.backend.clearFaults();
        QVERIFY(!diskAtKill.empty());
        QCOMPARE(t.f.service.headSeq(t.doc), std::optional<qint64>(2));
        restoreFiles(a.dir.path(), diskAtKill);
        if (earlierBuild) {
            // The first version let go as its commit landed, the second kept; with the file
            // told, its commit written in.
            const auto committed = t.f.service.versions(t.doc).back();
            sync::SyncOutbox outbox(a.dir.filePath("outbox.json"), a.clock());
            for (const sync::OutboxItem& item : outbox.pendingItems(t.doc)) {
                const auto queued = sync::decodeRecord<sync::PendingSnapshot>(item.payload);
                if (queued && queued->contentHash.bytes == sync::sha256(committed.body)) {
                    outbox.complete(item.id);
                }
            }
            QCOMPARE(outbox.pendingItems(t.doc).size(), std::size_t(1));
            if (step == QLatin1String(sync::steps::pushRecorded)) {
                FolFile file = *readProjectAt(t.scriptA);
                file.metadata.sync = SyncBinding{t.doc, 2, committed.versionId,
                                                 SyncContentHash::marker(file), std::nullopt};
                QVERIFY(writeAll(t.scriptA, encoded(file)));
            }
        }

        // The other machine takes the version and writes on top of it; then this one starts
        // again.
        b.pull();
        QCOMPARE(scriptsIn(b.library()).at(QStringLiteral("Pilot.fol")),
                 QStringLiteral("studio edit"));
        rewriteText(t.scriptB, QStringLiteral("desk edit"));
        QCOMPARE(b.commit(t.scriptB, t.doc), 3);
        a.restart();
        if (sentFirst) {
            a.drainAndRecord();
            a.attach();
        } else {
            a.attach();
            a.drainAndRecord();
        }
        const std::map<QString, QString> deskOnly{{QStringLiteral("Pilot.fol"), "desk edit"}};
        QCOMPARE(scriptsIn(a.documents()), deskOnly);
        QVERIFY(a.reports.empty());
        QVERIFY(a.copiesToSync.empty());
        std::function<QCoro::Task<std::size_t>(sync::SyncEngine&)> left =
            [doc = t.doc](sync::SyncEngine& engine) -> QCoro::Task<std::size_t> {
            co_return std::size_t(engine.pendingCount(doc)) + engine.unresolvedAbandoned().size();
        };
        QCOMPARE(onEngine(*a.sink, left), std::size_t(0));
        QCOMPARE(t.f.service.headSeq(t.doc), std::optional<qint64>(3));
        b.pull();
        QCOMPARE(scriptsIn(b.library()), deskOnly);
        QVERIFY(b.reports.empty());
    }

    // A lost race is settled in steps: this machine's text into a conflict copy, the script to
    // the other machine's version, the copy bound to a document of its own, its version queued.
    // Killed after any of them, the restart finishes the rest, once: one copy, synced, and both
    // machines hold both texts.
    void aSettleCutShortIsFinishedOnce_data() {
        QTest::addColumn<QString>("step");
        QTest::newRow("after the copy is written")
            << QString::fromLatin1(sync::steps::settleCopyWritten);
        QTest::newRow("after the script is rewritten")
            << QString::fromLatin1(sync::steps::settleScriptRewritten);
        QTest::newRow("after the copy is bound")
            << QString::fromLatin1(sync::steps::settleCopyBound);
    }
    void aSettleCutShortIsFinishedOnce() {
        QFETCH(QString, step);
        TwoMachines t;
        QVERIFY(t.start());
        SyncHome& b = t.b;
        rewriteText(t.scriptA, QStringLiteral("studio edit"));
        QCOMPARE(t.a.commit(t.scriptA, t.doc), 2);
        rewriteText(t.scriptB, QStringLiteral("desk edit"));
        QVERIFY(b.queue(t.scriptB, t.doc));

        // The kill: from the step on, this run of the machine does nothing more. (Before the
        // script is rewritten, a folder stands in its place for a moment, so that its rewrite
        // fails.)
        const QString folder = b.library();
        const QByteArray wanted = step.toLatin1();
        const QByteArray deskText = readAll(t.scriptB);
        bool reached = false;
        atStep() = [&](const char* at) {
            if (reached || std::strcmp(at, wanted.constData()) != 0) {
                return;
            }
            reached = true;
            b.crashed = true;
            if (wanted == sync::steps::settleCopyWritten) {
                QFile::remove(t.scriptB);
                QDir().mkdir(t.scriptB);
            } else if (wanted == sync::steps::settleCopyBound) {
                b.coordinator->setEngine(nullptr);
            }
        };
        b.drainAndRecord();
        QTRY_VERIFY_WITH_TIMEOUT(reached, 20000);
        QTest::qWait(200);
        atStep() = nullptr;
        if (QFileInfo(t.scriptB).isDir()) {
            QVERIFY(QDir().rmdir(t.scriptB));
            QVERIFY(writeAll(t.scriptB, deskText));
        }

        b.restart();
        b.attach();
        const std::multiset<QString> both{QStringLiteral("studio edit"),
                                          QStringLiteral("desk edit")};
        QTRY_COMPARE_WITH_TIMEOUT(textsIn(folder), both, 20000);
        QCOMPARE(scriptsIn(folder).at(QStringLiteral("Pilot.fol")), QStringLiteral("studio edit"));
        // The copy is a synced document of its own, its version on the service.
        QString copy;
        for (const auto& [name, text] : scriptsIn(folder)) {
            if (text == QLatin1String("desk edit")) {
                copy = QDir(folder).filePath(name);
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(readProjectAt(copy)->metadata.sync &&
                                     readProjectAt(copy)->metadata.sync->lastSyncedSeq >= 1,
                                 20000);
        QVERIFY(b.settleJournal->entries().empty());
        // What lost the race is kept in the copy: no failed upload is left (the status would
        // say the cloud copy is behind).
        std::function<QCoro::Task<std::size_t>(sync::SyncEngine&)> failed =
            [](sync::SyncEngine& engine) -> QCoro::Task<std::size_t> {
            co_return engine.unresolvedAbandoned().size();
        };
        QTRY_COMPARE_WITH_TIMEOUT(onEngine(*b.sink, failed), std::size_t(0), 10000);
        t.a.pull();
        QCOMPARE(textsIn(t.a.library()), std::multiset<QString>{QStringLiteral("desk edit")});
        QCOMPARE(scriptsIn(t.a.documents()).at(QStringLiteral("Pilot.fol")),
                 QStringLiteral("studio edit"));
    }
};

VIVEVOD_REGISTER_TEST(SyncCrashPointsTest);
#include "SyncCrashPointsTest.moc"
