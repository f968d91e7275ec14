/*
 * Tests for the pull passes, run against real files in a temporary folder and a puller that only
 * replays a script. A test builds a PassesRig, fills the puller's batches, attaches it and waits
 * for the pass to end. The passes then call the puller, which feeds its events to the apply
 * callback they gave it and records what comes back. The rig's other callbacks gather reports,
 * skipped ids and Recents posts for the checks. A reconcile stamp has to be written before
 * attach(), since the first pass after it decides whether a reconcile is due.
 */
#include "DocSyncTestSupport.h"

#include "support/TestRegistry.h"
#include "windowing/RecentsSignals.h"

using namespace vivevod;
using namespace vivevod::docsynctest;
using PullEvent = sync::SyncPullEvent;

namespace {

// Subtracted from Unix seconds both when a test writes the reconcile stamp and when it reads one
// back. The result has to be on the scale the passes store, or the ages in reconcileRule would be
// wrong.
constexpr double kPassesReferenceOffset = 978307200.0;

// A puller that hands scripted batches to the driver and counts its calls.
class ScriptedPuller final : public SyncPulling {
  public:
    // Not emptied by pull(), so a second pass is handed the same batches again.
    // batchesCountAndKeepOneCopyPerDocument relies on this for its repeat.
    std::vector<std::vector<PullEvent>> batches;
    std::vector<PullEvent> reconcileEvents;
    bool failReconcile = false;
    int pulls = 0;
    int reconciles = 0;
    std::vector<bool> rematerializing;
    std::vector<QString> forgotten;
    std::map<QString, QString> notApplied;
    std::optional<QString> lastError;

    // Hands over the batches in order. The first one that apply refuses ends the pull with its
    // error, which is kept in lastError, and later batches are not offered. What apply wants
    // forgotten or could not write is gathered over the whole life of the puller, not per pull.
    QCoro::Task<std::expected<void, QString>> pull(SyncPullBatchApply apply) override {
        ++pulls;
        for (const auto& batch : batches) {
            auto applied = apply(batch);
            if (!applied) {
                lastError = applied.error();
                co_return std::unexpected(applied.error());
            }
            forgotten.insert(forgotten.end(), applied->forget.begin(), applied->forget.end());
            // A map insert keeps the entry already there, so the first reason given for a document
            // is the one a test sees.
            notApplied.insert(applied->notApplied.begin(), applied->notApplied.end());
        }
        co_return std::expected<void, QString>();
    }
    // The call and its flag are recorded before the scripted failure, so a failed reconcile still
    // counts as one. With no events apply is not called at all and the answer is 0; otherwise the
    // answer is the number of events handed over, whatever apply did with each.
    QCoro::Task<std::expected<int, QString>> reconcile(bool rematerialize,
                                                       SyncPullBatchApply apply) override {
        ++reconciles;
        rematerializing.push_back(rematerialize);
        if (failReconcile) {
            co_return std::unexpected(QStringLiteral("offline"));
        }
        if (!reconcileEvents.empty()) {
            auto applied = apply(reconcileEvents);
            if (!applied) {
                co_return std::unexpected(applied.error());
            }
        }
        co_return int(reconcileEvents.size());
    }
};

PullEvent newDocument(const QString& docId, const QByteArray& bytes,
                      const QString& version = "v1") {
    PullEvent e;
    e.kind = PullEvent::Kind::newDocument;
    e.docId = docId;
    e.plaintext = bytes;
    e.versionId = version;
    e.seq = 1;
    return e;
}

// The version goes into the plan as well as the event's kind and document, so two conflicts of one
// document with different versions are distinct events. The title and file name in the plan are
// the same for every document.
PullEvent conflict(const QString& docId, const QByteArray& bytes, const QString& version) {
    PullEvent e;
    e.kind = PullEvent::Kind::conflict;
    e.docId = docId;
    e.plaintext = bytes;
    e.plan =
        sync::ConflictCopyPlan{docId, 2, QStringLiteral("X.fol"), QStringLiteral("X"), version};
    return e;
}

PullEvent simple(PullEvent::Kind kind, const QString& docId) {
    PullEvent e;
    e.kind = kind;
    e.docId = docId;
    e.reason = QStringLiteral("why");
    return e;
}

// The passes of one machine over a scripted puller.
struct PassesRig {
    // Declared first because the registry and the defaults open files inside it. Members are
    // destroyed in reverse order, so passes, which holds pointers to both and callbacks into this
    // rig, goes before them.
    QTemporaryDir dir;
    DocumentIdentityRegistry registry{dir.filePath("identity.json")};
    UserDefaults defaults{dir.filePath("defaults.json")};
    QDateTime now = QDateTime(QDate(2025, 3, 3), QTime(10, 15), QTimeZone::utc());
    std::map<QString, bool> windows;
    int recentsPosts = 0;
    std::vector<std::vector<QString>> skipped;
    std::vector<SyncConflictCopyReport> reports;
    std::unique_ptr<SyncPullPasses> passes;
    std::shared_ptr<ScriptedPuller> puller = std::make_shared<ScriptedPuller>();

    PassesRig() {
        SyncPullPasses::Dependencies deps;
        deps.store = SyncFileStore(dir.filePath("Documents"));
        deps.registry = &registry;
        // A path missing from windows counts as a document that is not open. No test here adds
        // one, so the files are written without a window in the way.
        deps.openDocuments = [this](const QString& path) -> std::optional<OpenDocumentHandle> {
            const auto it = windows.find(path);
            if (it == windows.end()) {
                return std::nullopt;
            }
            return OpenDocumentHandle{it->second, [] {}};
        };
        deps.applyInMemoryBinding = [](const QString&, const std::optional<SyncBinding>&) {};
        const QString docs = dir.filePath("Documents");
        DocumentIdentityRegistry* reg = &registry;
        deps.conflictCopies.write = [reg, docs](const sync::ConflictCopyPlan& plan,
                                                const QByteArray& bytes, const QString& original) {
            return SyncConflictCopyWriter{SyncFileStore(docs), reg, {}}.write(plan, bytes,
                                                                              original);
        };
        deps.conflictCopies.originalURL = [reg](const QString& docId) { return reg->url(docId); };
        deps.conflictCopies.report = [this](const SyncConflictCopyReport& r) {
            reports.push_back(r);
        };
        deps.stoppedSyncing = [](const SyncRemoteUnbindApplier::Outcome&) {};
        deps.skippedChanges = [this](const std::vector<QString>& ids) { skipped.push_back(ids); };
        deps.environment = [] { return SyncEnvironment::prod; };
        // Stays false throughout. explicitDownloads expects vaultLocked while no puller is
        // attached, and real results from an attached puller with this answer unchanged.
        deps.vaultKeyAvailable = [] { return false; };
        deps.defaults = &defaults;
        deps.now = [this] { return now; };
        // An hour between timed passes, with application activity ignored, keeps passes that no
        // test asked for out of the counts.
        deps.intervalMs = 3600 * 1000;
        deps.observeApplicationActivity = false;
        passes = std::make_unique<SyncPullPasses>(std::move(deps));
        // The signal object is shared by the whole process. With passes as the context the
        // connection ends with this rig, so the lambda never runs on a destroyed one.
        QObject::connect(&RecentsSignals::shared(), &RecentsSignals::recentsChanged, passes.get(),
                         [this] { ++recentsPosts; });
    }
    // Stores seconds with a fraction. For the rig's own clock, 2025-03-03 10:15 UTC, that is
    // 1740996900 - 978307200 = 762689700.
    void stampReconcile(const QDateTime& at) {
        defaults.setDouble(SyncPullPasses::lastReconcileKey,
                           double(at.toMSecsSinceEpoch()) / 1000.0 - kPassesReferenceOffset);
    }
    void attach() {
        passes->attach(puller);
        QTRY_VERIFY(!passes->isRunning());
    }
};

}  // namespace

// The pull passes over a scripted puller: when the weekly reconcile runs, how a batch is counted
// and applied, and what an explicit download answers.
class PullPassesTest : public QObject {
    Q_OBJECT
  private slots:
    void reconcileRule_data() {
        QTest::addColumn<int>("ageSeconds");  // -1: no stamp; -2: a string under the key
        QTest::addColumn<bool>("due");
        QTest::newRow("absent") << -1 << true;
        QTest::newRow("string") << -2 << true;
        // 6 * 86400 + 23 * 3600 is 601200 seconds, an hour short of the 604800 in the next row,
        // which is already due: the limit itself counts. A stamp a day ahead of the clock is due
        // too, so a wrong clock cannot put the reconcile off.
        QTest::newRow("6 days 23 hours") << (6 * 86400 + 23 * 3600) << false;
        QTest::newRow("7 days") << 7 * 86400 << true;
        QTest::newRow("future") << -86400 << true;
    }
    void reconcileRule() {
        QFETCH(int, ageSeconds);
        QFETCH(bool, due);
        PassesRig rig;
        if (ageSeconds == -2) {
            rig.defaults.setString(SyncPullPasses::lastReconcileKey, QStringLiteral("soon"));
        } else if (ageSeconds != -1) {
            rig.stampReconcile(rig.now.addSecs(-ageSeconds));
        }
        rig.attach();
        QCOMPARE(rig.puller->pulls, 1);
        QCOMPARE(rig.puller->reconciles, due ? 1 : 0);
        if (due) {
            QCOMPARE(rig.puller->rematerializing, std::vector<bool>{false});
            // The stamp is the rig's fixed clock, not the real time. In the "string" row this also
            // shows that the text under the key was replaced by a number.
            QCOMPARE(*rig.defaults.objectForKey(SyncPullPasses::lastReconcileKey)->asDouble(),
                     double(rig.now.toMSecsSinceEpoch()) / 1000.0 - kPassesReferenceOffset);
        }
        // Once per attach, whatever the result.
        QCoro::waitFor(rig.passes->runPass());
        QCOMPARE(rig.puller->reconciles, due ? 1 : 0);
    }

    void aFailedReconcileLeavesNoStamp() {
        PassesRig rig;
        rig.puller->failReconcile = true;
        rig.attach();
        QCOMPARE(rig.puller->reconciles, 1);
        QVERIFY(!rig.defaults.objectForKey(SyncPullPasses::lastReconcileKey));
        // With no stamp stored, a reconcile is still due by age. The count staying at 1 shows that
        // the limit of one per attach holds it back, not the stamp.
        QCoro::waitFor(rig.passes->runPass());
        QCOMPARE(rig.puller->reconciles, 1);
    }

    void batchesCountAndKeepOneCopyPerDocument() {
        PassesRig rig;
        rig.stampReconcile(rig.now);
        const QByteArray theirs = encoded(testProject("P", "theirs", QStringLiteral("X")));
        PullEvent removed = simple(PullEvent::Kind::removedFromSync, QStringLiteral("gone"));
        // The removal does not stop syncing here: the engine is told to forget "gone", while the
        // unbound count stays 0.
        removed.outcome.stopsSyncing = false;
        rig.puller->batches = {{conflict("b-doc", theirs, "v7"), conflict("a-doc", theirs, "v3"),
                                conflict("a-doc", theirs, "v4"), removed,
                                simple(PullEvent::Kind::skipped, QStringLiteral("s-doc")),
                                simple(PullEvent::Kind::deferred, QStringLiteral("d-doc")),
                                simple(PullEvent::Kind::metadataChanged, QStringLiteral("m-doc"))}};
        rig.attach();
        const SyncPullPassSummary summary = *rig.passes->lastSummary();
        // All three conflicts count as refused, but v3 and v4 belong to the same document, so only
        // two copies are made. The script lists b-doc first to show that the reports are sorted by
        // id.
        QCOMPARE(summary.refused, 3);
        QCOMPARE(summary.conflictCopies, 2);
        QCOMPARE(summary.skipped, 1);
        QCOMPARE(summary.deferred, 1);
        QCOMPARE(summary.unbound, 0);
        QCOMPARE(rig.reports.size(), std::size_t(2));
        // In the order of the document ids, one per document.
        QCOMPARE(rig.reports[0].copy.sourceDocId, QStringLiteral("a-doc"));
        QCOMPARE(rig.reports[1].copy.sourceDocId, QStringLiteral("b-doc"));
        QCOMPARE(rig.puller->forgotten, std::vector<QString>{QStringLiteral("gone")});
        QCOMPARE(rig.skipped, std::vector<std::vector<QString>>{{QStringLiteral("s-doc")}});
        QCOMPARE(rig.passes->skippedRemoteChanges(), 1);
        // One post for the whole batch, not one per copy. It may arrive after the pass has ended,
        // hence the wait.
        QTRY_COMPARE(rig.recentsPosts, 1);

        // The same versions again: counted as refused, no second copy.
        QCoro::waitFor(rig.passes->runPass());
        // The summary covers the latest pass alone: 3 again, not 6.
        QCOMPARE(rig.passes->lastSummary()->refused, 3);
        QCOMPARE(rig.passes->lastSummary()->conflictCopies, 0);
        QCOMPARE(rig.reports.size(), std::size_t(2));
    }

    // One document whose file cannot be written fails alone: the rest of its batch is written,
    // and the document goes back to the engine with why, so that its version waits and is tried
    // again on its own. A title whose name is long in the bytes a file system gets is no such
    // document: its name is made to fit.
    void oneDocumentThatCannotBeWrittenFailsAlone() {
        PassesRig rig;
        rig.stampReconcile(rig.now);
        const QByteArray one = encoded(testProject("P1", "one", QStringLiteral("One")));
        const QByteArray two = encoded(testProject("P2", "two", QStringLiteral("Two")));
        // The script of doc-9 lies in a folder where nothing can be staged, so the copy of the
        // version that arrives for it cannot be written beside it.
        const QString nine = rig.dir.filePath("Elsewhere/Nine.fol");
        QVERIFY(writeAll(nine, one));
        // A plain file under the name of the staging folder keeps that folder from being made.
        QVERIFY(writeAll(rig.dir.filePath("Elsewhere/.vivevod-tmp"), "a file"));
        rig.registry.resolve(QStringLiteral("doc-9"), nine);
        PullEvent kelvin = newDocument("doc-k", one, "vk");
        // U+212A takes three bytes in UTF-8, so this title has 540, more than the 255 that common
        // file systems allow for one name. The name expected below keeps 60 characters, 180 bytes,
        // before the extension.
        kelvin.libraryTitle = QString(180, QChar(0x212A));
        rig.puller->batches = {{conflict("doc-9", two, "v9"), newDocument("doc-1", one), kelvin,
                                newDocument("doc-2", two)}};
        rig.attach();
        // A document that cannot be written must not turn into an error of the batch, which would
        // end the pull. It is reported through notApplied instead.
        QVERIFY2(!rig.puller->lastError, qPrintable(rig.puller->lastError.value_or(QString())));
        QCOMPARE(rig.passes->lastSummary()->materialized, 3);
        QVERIFY(rig.registry.url("doc-1") && rig.registry.url("doc-2"));
        QCOMPARE(QFileInfo(rig.registry.url("doc-k").value_or(QString())).fileName(),
                 QString(60, QChar(0x212A)) + QStringLiteral(".fol"));
        // Checked before the lookup below, since operator[] would add an empty entry for an id
        // that is missing.
        QCOMPARE(rig.puller->notApplied.size(), std::size_t(1));
        QVERIFY2(rig.puller->notApplied[QStringLiteral("doc-9")].contains(u"Couldn't write"),
                 qPrintable(rig.puller->notApplied[QStringLiteral("doc-9")]));
    }

    void explicitDownloads() {
        PassesRig rig;
        QCOMPARE(QCoro::waitFor(rig.passes->downloadMissing()).outcome,
                 SyncDownloadOutcome::vaultLocked);
        rig.stampReconcile(rig.now);
        rig.attach();
        rig.puller->reconcileEvents = {
            newDocument("doc-1", encoded(testProject("P1", "one", QStringLiteral("One")))),
            newDocument("doc-2", encoded(testProject("P2", "two", QStringLiteral("Two"))))};
        // Taken after attach, so that only the post caused by the download is counted: one for the
        // two documents.
        const int posts = rig.recentsPosts;
        const SyncDownloadResult result = QCoro::waitFor(rig.passes->downloadMissing());
        QCOMPARE(result.outcome, SyncDownloadOutcome::materialized);
        QCOMPARE(result.count, 2);
        QCOMPARE(rig.puller->rematerializing.back(), true);
        QTRY_COMPARE(rig.recentsPosts, posts + 1);
        // Something was found but nothing could be written, which is a failure and not
        // nothingFound. The empty script further down gives nothingFound.
        rig.puller->reconcileEvents = {simple(PullEvent::Kind::skipped, QStringLiteral("s"))};
        QCOMPARE(QCoro::waitFor(rig.passes->downloadMissing()).outcome,
                 SyncDownloadOutcome::failed);
        rig.puller->reconcileEvents = {};
        QCOMPARE(QCoro::waitFor(rig.passes->downloadMissing()).outcome,
                 SyncDownloadOutcome::nothingFound);
        rig.puller->failReconcile = true;
        QCOMPARE(QCoro::waitFor(rig.passes->downloadMissing()).outcome,
                 SyncDownloadOutcome::offline);
    }
};

VIVEVOD_REGISTER_TEST(PullPassesTest);
#include "PullPassesTest.moc"
