/*
 * Runs the model for a document whose remote copy is gone, and the two panels built on it, through
 * re-upload and un-sync. The first test works on a real project file in a temporary folder and
 * reads the binding back from disk, so it checks what was written as well as what the model
 * reports. Small fakes take the place of the service that binds a new document and the one that
 * resolves abandoned uploads. The later tests pass in slow or empty actions to reach the busy
 * state and the panels' button sets.
 */
#include "SyncUiTestSupport.h"

#include "support/TestRegistry.h"

#include "syncui/RemoteMissing.h"

#include "project/FolFile.h"

#include <QCoro/QCoroTimer>

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;
using namespace vivevod::test;
using OutcomeCase = RemoteMissingModel::Outcome::Kind;
using Error = RemoteMissingModel::EffectError;

namespace {

// The fixture's own binding is cleared first, so nullopt gives an unbound project whatever the
// fixture holds. A fixture that can't be opened gives an empty array.
QByteArray missingCopyProject(const std::optional<QString>& docId) {
    QFile fixture(QStringLiteral(VIVEVOD_FIXTURES_DIR "/project/kept-keys.fol"));
    if (!fixture.open(QIODevice::ReadOnly)) {
        return {};
    }
    auto file = FolFile::decode(fixture.readAll());
    file->metadata.sync.reset();
    if (docId) {
        SyncBinding binding;
        binding.docId = *docId;
        file->metadata.sync = binding;
    }
    return *file->encode();
}

// Reads from disk on each call. The result is nullopt for a file that can't be opened, one that
// doesn't decode and one with no binding alike.
std::optional<QString> missingCopyBinding(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const auto decoded = FolFile::decode(file.readAll());
    return decoded && decoded->metadata.sync ? std::optional(decoded->metadata.sync->docId)
                                             : std::nullopt;
}

// Binds a file to a new document by writing the binding into it; refuses while "locked".
class NewDocumentCommitter final : public DocumentBindingCommitting {
  public:
    // The lock is checked before the file is opened because WriteOnly truncates: a refused commit
    // leaves the bytes as they were. On success the whole content is replaced, and the file closes
    // as the coroutine ends, before the awaiting code reads it.
    QCoro::Task<std::expected<void, std::pair<Failure, QString>>> commit(QString path) override {
        if (locked) {
            co_return std::unexpected(std::pair(Failure::vaultUnavailable, QString("locked")));
        }
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(missingCopyProject(QStringLiteral("doc_fresh")));
        co_return std::expected<void, std::pair<Failure, QString>>{};
    }
    bool locked = false;
};

class RecordingResolver final : public AbandonedUploadResolving {
  public:
    QCoro::Task<int> resolveAbandoned(QString docId) override {
        resolved << docId;
        co_return 1;
    }
    QCoro::Task<int> resolveAllAbandoned() override { co_return 0; }
    QStringList resolved;
};

// The sleep suspends the action, so the caller gets control back while it is still running. An
// empty optional means no error.
QCoro::Task<std::optional<Error>> slowSuccess() {
    co_await QCoro::sleepFor(std::chrono::milliseconds(40));
    co_return std::nullopt;
}

}  // namespace

class RemoteMissingTest : public QObject {
    Q_OBJECT

  private slots:
    // Upload a new copy: the file leaves its old document and binds to a new one, comes off
    // the opt-out list and the old document's abandoned uploads are resolved. Locked: the
    // sentence says sync isn't ready, and the file stays unbound.
    void reUploadAndUnsync() {
        QTemporaryDir folder;
        const QString path = folder.filePath("Pilot.fol");
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(missingCopyProject(QStringLiteral("doc_gone")));
        // Closing flushes the buffered bytes, so the actions below find the complete project at
        // this path.
        out.close();
        QStringList forgotten;
        QStringList optedOut;
        LocalSyncUnbinder unbinder(
            {[&](const QString& key) { forgotten << key; }, [](const QString&, const QString&) {},
             [&](const QString& p) { optedOut << p; },
             [](const QString&) { return std::optional<OpenDocumentHandle>(); }});
        // Shared ownership lets the test flip the lock and read the recorded ids after the actions
        // have taken their copies of the pointers.
        auto committer = std::make_shared<NewDocumentCommitter>();
        auto resolver = std::make_shared<RecordingResolver>();
        const RemovableDocument document{"doc_gone", "Pilot", path};

        committer->locked = true;
        RemoteMissingModel locked(
            document, RemoteMissingModel::reUploadAsFreshCopy(unbinder, committer, resolver),
            RemoteMissingModel::unsyncLocally(unbinder, resolver));
        QCoro::waitFor(locked.reUpload());
        QCOMPARE(locked.outcome()->kind, OutcomeCase::failed);
        QVERIFY(locked.outcome()->sentence.startsWith("Sync isn't ready just now"));
        // The file began bound to doc_gone and the refused commit wrote nothing, so the missing
        // binding is the unbinder's work.
        QCOMPARE(missingCopyBinding(path), std::nullopt);
        // The old document's uploads are left alone when the commit fails.
        QVERIFY(resolver->resolved.isEmpty());

        committer->locked = false;
        int nudges = 0;
        // The file is already unbound by now; the old id comes from the document value, which
        // still says doc_gone.
        RemoteMissingModel model(
            document, RemoteMissingModel::reUploadAsFreshCopy(unbinder, committer, resolver),
            RemoteMissingModel::unsyncLocally(unbinder, resolver));
        RemoteMissingView view(&model, true, [&] { ++nudges; });
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTest::mouseClick(buttonTitled(&view, "Upload a new copy"), Qt::LeftButton);
        // The click doesn't wait for the action to finish, so the event loop has to turn until an
        // outcome appears.
        QTRY_VERIFY(model.outcome());
        QCOMPARE(model.outcome()->kind, OutcomeCase::reUploaded);
        QCOMPARE(missingCopyBinding(path), std::optional<QString>("doc_fresh"));
        QCOMPARE(resolver->resolved, QStringList{"doc_gone"});
        QCOMPARE(nudges, 1);
        QTRY_VERIFY(view.findChild<QLabel*>("outcome")->text().contains("fresh copy"));

        // Un-sync of a document with no file here only forgets it.
        forgotten.clear();
        // Both lists still hold entries from the runs above, which would spoil the exact
        // comparisons below.
        optedOut.clear();
        RemoteMissingModel elsewhere(
            {"doc_x", "Elsewhere", std::nullopt},
            RemoteMissingModel::reUploadAsFreshCopy(unbinder, committer, {}),
            RemoteMissingModel::unsyncLocally(unbinder, {}));
        QCoro::waitFor(elsewhere.unsync());
        QCOMPARE(elsewhere.outcome()->kind, OutcomeCase::unsynced);
        // One un-sync forgets two keys: the bare id and the same id prefixed with "syncdoc:".
        QCOMPARE(forgotten, (QStringList{"doc_x", "syncdoc:doc_x"}));
        QVERIFY(optedOut.isEmpty());
        QCoro::waitFor(elsewhere.reUpload());
        QCOMPARE(elsewhere.outcome()->sentence,
                 "There's no copy of 'Elsewhere' on this computer to work with.");
    }

    // A press while an action runs leaves it alone and says so; its own outcome follows.
    void busyPress() {
        int changes = 0;
        RemoteMissingModel model(
            {"doc_1", "Pilot", std::nullopt}, [](RemovableDocument) { return slowSuccess(); },
            [](RemovableDocument) { return slowSuccess(); });
        connect(&model, &RemoteMissingModel::changed, this, [&] { ++changes; });
        // A QCoro task starts at once and runs to its first suspension, so the model is already
        // working when this returns. The task is kept to be awaited at the end.
        auto running = model.reUpload();
        QVERIFY(model.isWorking());
        QCoro::waitFor(model.unsync());
        QCOMPARE(model.outcome()->sentence, DocumentRemovalModel::busyMessage("Pilot"));
        const int afterBusy = changes;
        QCoro::waitFor(model.unsync());
        // Repeating the refused press while the busy message already stands emits no further
        // change.
        QCOMPARE(changes, afterBusy);
        QCoro::waitFor(std::move(running));
        QCOMPARE(model.outcome()->kind, OutcomeCase::reUploaded);
        QVERIFY(!model.isWorking());
    }

    void panelsWithoutASession() {
        RemoteMissingModel model({"doc_1", "Pilot", std::nullopt}, {}, {});
        RemoteMissingView missing(&model, false, [] {});
        missing.show();
        QCOMPARE(buttonTitles(&missing), QStringList{"Un-sync (keep just on this computer)"});
        WrongEnvironmentView other(&model, SyncEnvironment::prod, false, [] {});
        other.show();
        QVERIFY(buttonTitles(&other).isEmpty());
        renderSyncUiBoth("remote-missing", [] {
            // The view outlives this lambda and holds a plain pointer to the model, so the model
            // lives on the heap and is parented to the view, which deletes it.
            auto* m = new RemoteMissingModel({"doc_1", "Pilot", std::nullopt}, {}, {});
            auto view = std::make_unique<RemoteMissingView>(m, true, [] {});
            m->setParent(view.get());
            QCoro::waitFor(m->reUpload());
            return view;
        });
        renderSyncUiBoth("wrong-environment", [] {
            auto* m = new RemoteMissingModel({"doc_1", "Pilot", "/tmp/Pilot.fol"}, {}, {});
            auto view =
                std::make_unique<WrongEnvironmentView>(m, SyncEnvironment::dev, true, [] {});
            m->setParent(view.get());
            return view;
        });
    }
};

VIVEVOD_REGISTER_TEST(RemoteMissingTest);
#include "RemoteMissingTest.moc"
