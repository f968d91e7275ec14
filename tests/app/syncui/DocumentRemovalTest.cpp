/*
 * Checks how a document leaves sync and comes back, at four levels: the texts and choices offered,
 * the unbinder that edits the project file, the model that runs the effects, and the sheet clicked
 * as a user would. The model is given its effects (stop, start, purge) as functions, so a test can
 * pass recording ones or the standard ones against the fake service. Success is judged from
 * outside the model, by reading the binding back from the file, the opt-out records and the
 * service's document list. The last test only renders the sheet.
 */
#include "SyncUiTestSupport.h"

#include "support/TestRegistry.h"
#include "syncsession/SyncSessionTestSupport.h"

#include "syncui/DocumentRemoval.h"
#include "syncui/SyncUiDocumentSync.h"

#include "docsync/SyncBindingCommitter.h"
#include "docsync/SyncDocumentBinder.h"
#include "docsync/SyncDocumentSyncOptOut.h"
#include "documents/DocumentIdentityRegistry.h"

#include "platform/UserDefaults.h"

#include "project/FolFile.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace vivevod;
using namespace vivevod::test;
using Choice = DocumentRemovalChoice;
using OutcomeKind = DocumentRemovalModel::Outcome::Kind;
using Effect = DocumentRemovalModel::Effect;
using EffectError = DocumentRemovalModel::EffectError;

namespace {

// The kept-keys fixture's bytes with its sync binding replaced: by one naming docId, or by none
// for nullopt. Gives empty bytes if the fixture can't be opened; otherwise the fixture has to be a
// valid project file.
QByteArray projectFileBoundTo(const std::optional<QString>& docId) {
    QFile fixture(QStringLiteral(VIVEVOD_FIXTURES_DIR "/project/kept-keys.fol"));
    if (!fixture.open(QIODevice::ReadOnly)) {
        return {};
    }
    auto file = FolFile::decode(fixture.readAll());
    // The fixture's own binding goes first, so the result depends on docId alone.
    file->metadata.sync.reset();
    if (docId) {
        SyncBinding binding;
        binding.docId = *docId;
        file->metadata.sync = binding;
    }
    return *file->encode();
}

// Reads the binding back from disk. A file that can't be opened, one that doesn't decode and one
// without a binding all give nullopt.
std::optional<QString> boundDocId(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const auto decoded = FolFile::decode(file.readAll());
    if (!decoded || !decoded->metadata.sync) {
        return std::nullopt;
    }
    return decoded->metadata.sync->docId;
}

// Opening for writing only truncates the file, so no older bytes remain. A failed QVERIFY marks
// the test as failed but returns only from this helper, not from its caller.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(bytes);
}

// What the unbinder did to the registry, the opt-out list and the window.
struct UnbindRecord {
    // The registry keys dropped, in order; a full unbinding gives the document id and then the
    // same id behind "syncdoc:".
    QStringList forgotten;
    QStringList refreshed;
    QStringList optedOut;
    int reloads = 0;
    std::optional<bool> dirtyWindow;  // none: no window holds the file

    // The callbacks write into this record through `this`, so it must stay in place while the
    // unbinder is used. Assigning {} to a record between steps clears it without moving it.
    LocalSyncUnbinder unbinder() {
        return LocalSyncUnbinder(
            {[this](const QString& key) { forgotten << key; },
             [this](const QString& projectId, const QString&) { refreshed << projectId; },
             [this](const QString& path) { optedOut << path; },
             [this](const QString&) -> std::optional<OpenDocumentHandle> {
                 // No value means that no window has the file open. Otherwise the value says
                 // whether that window has unsaved edits, and its reload is counted.
                 if (!dirtyWindow) {
                     return std::nullopt;
                 }
                 return OpenDocumentHandle{*dirtyWindow, [this] { ++reloads; }};
             }});
    }
    // Lets the model use the unbinder as its stop effect. The unbinding is done in full when the
    // effect is called; the task only carries the result, nothing on success and on failure an
    // error with the unbinder's kind and description.
    Effect stopEffect() {
        return [this](RemovableDocument document) -> QCoro::Task<std::optional<EffectError>> {
            const auto done = unbinder().unbind(document);
            // The result is passed as an argument because a coroutine keeps its parameters in its
            // own frame, while captures would stay in this temporary lambda.
            return [](std::optional<EffectError> e) -> QCoro::Task<std::optional<EffectError>> {
                co_return e;
            }(done ? std::nullopt
                   : std::optional<EffectError>(
                         EffectError{done.error().kind, {}, false, done.error().description()}));
        };
    }
};

// Binds a file to a document by writing the binding into it, as binding again does.
class FileBindingCommitter final : public DocumentBindingCommitting {
  public:
    // Fails before the file is touched when locked, as with a library that isn't open. Otherwise
    // the whole file is replaced by the fixture bound to docId, so a test sets docId before a
    // commit that should succeed.
    QCoro::Task<std::expected<void, std::pair<Failure, QString>>> commit(QString path) override {
        if (locked) {
            co_return std::unexpected(std::pair(Failure::vaultUnavailable, QString("locked")));
        }
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly)) {
            co_return std::unexpected(std::pair(Failure::bindFailed, out.errorString()));
        }
        out.write(projectFileBoundTo(docId));
        co_return std::expected<void, std::pair<Failure, QString>>{};
    }
    QString docId;
    bool locked = false;
};

QCoro::Task<std::optional<EffectError>> noError() {
    co_return std::nullopt;
}

}  // namespace

class DocumentRemovalTest : public QObject {
    Q_OBJECT

  private slots:
    void presentations() {
        const QString home = QDir::homePath();
        const RemovableDocument here{"doc_1", "Pilot", home + "/Scripts/Pilot.fol"};
        const RemovableDocument elsewhere{"doc_2", "Pilot", "/srv/scripts/Pilot.fol"};
        const RemovableDocument missing{"doc_3", "Pilot", std::nullopt};
        // A path under the home directory is shortened to "~"; one outside it is shown in full.
        QCOMPARE(here.localPath(), std::optional<QString>("~/Scripts/Pilot.fol"));
        QCOMPARE(elsewhere.localPath(), std::optional<QString>("/srv/scripts/Pilot.fol"));

        // The same two choices in the same order, with or without a file on this computer. Only
        // deleting from the cloud asks for confirmation.
        for (const RemovableDocument& document : {here, missing}) {
            const auto both = DocumentRemovalPresentation::choices(document);
            QCOMPARE(both.size(), 2);
            QCOMPARE(both[0].choice, Choice::removeFromSync);
            QVERIFY(!both[0].confirmation);
            QCOMPARE(both[1].choice, Choice::deleteFromCloud);
            QVERIFY(both[1].confirmation);
        }
        // With no local file the cloud copy is the only one, so the same choice gets a different
        // consequence, a warning line and a blunter button title.
        const auto onlyCopy = DocumentRemovalPresentation::make(Choice::deleteFromCloud, missing);
        QCOMPARE(onlyCopy.consequence,
                 DocumentRemovalPresentation::Consequence::destroysTheOnlyCopy);
        QVERIFY(onlyCopy.warningLine);
        QCOMPARE(onlyCopy.confirmation->confirmButtonTitle, "Delete the Only Copy");
        const auto cloud = DocumentRemovalPresentation::make(Choice::deleteFromCloud, here);
        QCOMPARE(cloud.confirmation->prompt, "Permanently delete 'Pilot' from Vivevod's servers?");
        QCOMPARE(cloud.completionMessage,
                 "Deleted from Vivevod's servers. The file on your computer is still at "
                 "~/Scripts/Pilot.fol.");

        // Sync can't be turned on without a file to bind, so the switch is disabled when it is off
        // and the file is missing. When it is on, it stays enabled even then, so that sync can
        // still be stopped.
        const auto offMissing = DocumentSyncTogglePresentation::make(missing, false);
        QVERIFY(!offMissing.isEnabled);
        QVERIFY(offMissing.caption.endsWith(
            " There's no copy on this computer to start syncing again."));
        QVERIFY(DocumentSyncTogglePresentation::make(missing, true).isEnabled);
        QCOMPARE(DocumentSyncTogglePresentation::make(here, true).label, "Sync “Pilot”");
        QVERIFY(DocumentSyncTogglePresentation::offCaption(std::nullopt, true)
                    .endsWith(" Turn it back on whenever you like."));
    }

    // The binding goes from the file only when it names this document; a window with unsaved
    // edits stops everything; a clean one reloads.
    void unbinder() {
        QTemporaryDir folder;
        const QString path = folder.filePath("Pilot.fol");
        UnbindRecord record;

        // Without a local file only the registry entries go; there is no path to put on the
        // opt-out list.
        QVERIFY(record.unbinder().unbind({"doc_1", "Pilot", std::nullopt}));
        QCOMPARE(record.forgotten, (QStringList{"doc_1", "syncdoc:doc_1"}));
        QVERIFY(record.optedOut.isEmpty());

        // The file now belongs to another document: its binding stays and it isn't opted out, but
        // the registry still forgets doc_1's two keys.
        writeBytes(path, projectFileBoundTo("doc_other"));
        record = {};
        QVERIFY(record.unbinder().unbind({"doc_1", "Pilot", path}));
        QCOMPARE(boundDocId(path), std::optional<QString>("doc_other"));
        QVERIFY(record.optedOut.isEmpty());
        QCOMPARE(record.forgotten.size(), 2);

        writeBytes(path, projectFileBoundTo("doc_1"));
        record = {};
        // The refusal comes before any change: the file keeps its binding and nothing is
        // forgotten. A reload would have thrown away the writer's unsaved edits.
        record.dirtyWindow = true;
        const auto refused = record.unbinder().unbind({"doc_1", "Pilot", path});
        QCOMPARE(refused.error().kind, LocalSyncUnbinder::Failure::Kind::unsavedEditsInOpenWindow);
        QCOMPARE(boundDocId(path), std::optional<QString>("doc_1"));
        QVERIFY(record.forgotten.isEmpty());

        // The same file with its window clean goes through every step: binding removed, path opted
        // out, registry refreshed once, window reloaded once.
        record.dirtyWindow = false;
        QVERIFY(record.unbinder().unbind({"doc_1", "Pilot", path}));
        QCOMPARE(boundDocId(path), std::nullopt);
        QCOMPARE(record.optedOut, QStringList{path});
        QCOMPARE(record.refreshed.size(), 1);
        QCOMPARE(record.reloads, 1);

        // Already unbound: the file is only recorded as kept off sync, its bytes unchanged.
        QFile before(path);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();
        before.close();
        record = {};
        QVERIFY(record.unbinder().unbind({"doc_1", "Pilot", path}));
        QCOMPARE(record.optedOut, QStringList{path});
        QFile after(path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), bytes);

        // A file that opens but doesn't decode as a project counts as unreadable too, and is
        // reported as an error instead of being taken for unbound.
        writeBytes(path, "not a project file");
        QCOMPARE(record.unbinder().unbind({"doc_1", "Pilot", path}).error().kind,
                 LocalSyncUnbinder::Failure::Kind::fileUnreadable);
    }

    // Busy presses are refused with a sentence; each failure has its own sentence and leaves the
    // switch where it was.
    void modelSentences() {
        const RemovableDocument missing{"doc_3", "Pilot", std::nullopt};
        auto committer = std::make_shared<FileBindingCommitter>();
        int stops = 0;
        DocumentRemovalModel model(missing, false,
                                   [&](RemovableDocument) {
                                       ++stops;
                                       return noError();
                                   },
                                   DocumentRemovalModel::standardStartSyncing(committer), {});
        QList<bool> captured;
        model.setCapture([&](bool on) { captured << on; });
        // Setting the switch to the value it already has leaves no outcome behind.
        model.setSyncOn(false);
        QVERIFY(!model.outcome());
        // With no local copy there is nothing to bind: the switch stays off, a sentence explains
        // it, and the capture callback isn't called, since nothing changed.
        QCoro::waitFor(model.turnSyncOn());
        QVERIFY(!model.isSyncOn());
        QVERIFY(model.outcome()->sentence.contains("there's no copy of it on this computer"));
        QVERIFY(captured.isEmpty());

        model.choose(Choice::deleteFromCloud);
        QVERIFY(model.confirming());
        // Clearing the pending choice is a cancel; a confirm() that comes after it must not run
        // the stop effect.
        model.setConfirming(std::nullopt);
        QCoro::waitFor(model.confirm());
        QCOMPARE(stops, 0);

        QTemporaryDir folder;
        const QString path = folder.filePath("Pilot.fol");
        writeBytes(path, projectFileBoundTo(std::nullopt));
        // The committer's vaultUnavailable failure has a sentence of its own, about the locked
        // library, different from the one for a missing file.
        committer->locked = true;
        DocumentRemovalModel local({"doc_4", "Pilot", path}, false, {},
                                   DocumentRemovalModel::standardStartSyncing(committer), {});
        local.setCapture([](bool) {});
        QCoro::waitFor(local.turnSyncOn());
        QVERIFY(local.outcome()->sentence.contains("this computer's library isn't unlocked"));
        QVERIFY(!local.isSyncOn());

        // A window with unsaved edits keeps the document syncing.
        UnbindRecord record;
        record.dirtyWindow = true;
        writeBytes(path, projectFileBoundTo("doc_4"));
        // The stop effect here is the real unbinder with a dirty window, so its refusal travels
        // through the model to the sentence shown, and the switch stays on.
        DocumentRemovalModel dirty({"doc_4", "Pilot", path}, true, record.stopEffect(), {}, {});
        dirty.setCapture([](bool) {});
        QCoro::waitFor(dirty.perform(dirty.presentation(Choice::removeFromSync)));
        QVERIFY(dirty.isSyncOn());
        QVERIFY(dirty.outcome()->sentence.contains("changes that aren't saved"));
    }

    // On the fake service: a script's sync goes off and on again through the sheet's switch; its
    // cloud copy is purged after confirmation, the file is left unbound and kept off sync; a
    // second press while that runs is refused.
    void offOnAndPurgedOnTheService() {
        SyncAccount account;
        sync::SyncClient client = account.client();
        // Created on the fake service, so that the purge at the end has a real document to delete.
        const QString docId = QCoro::waitFor(client.createDocument("FOLM"))->docId;
        QTemporaryDir folder;
        const QString path = folder.filePath("Pilot.fol");
        writeBytes(path, projectFileBoundTo(docId));

        UnbindRecord record;
        auto committer = std::make_shared<FileBindingCommitter>();
        // Turning sync back on binds the file to the same document, which lets the id be compared
        // after the round trip.
        committer->docId = docId;
        DocumentRemovalModel model({docId, "Pilot", path}, true, record.stopEffect(),
                                   DocumentRemovalModel::standardStartSyncing(committer),
                                   DocumentRemovalModel::standardPurge(client));
        QList<bool> captured;
        model.setCapture([&](bool on) { captured << on; });
        DocumentRemovalView view(&model);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QVERIFY(view.syncSwitch()->isChecked());
        // Clicks near the widget's top left corner, where mouseClick would otherwise take its
        // centre.
        QTest::mouseClick(view.syncSwitch(), Qt::LeftButton, {}, QPoint(8, 8));
        QTRY_VERIFY(!model.isSyncOn());
        QCOMPARE(boundDocId(path), std::nullopt);
        QCOMPARE(record.optedOut, QStringList{path});
        QTRY_VERIFY(!view.syncSwitch()->isChecked());
        QTest::mouseClick(view.syncSwitch(), Qt::LeftButton, {}, QPoint(8, 8));
        QTRY_VERIFY(model.isSyncOn());
        QCOMPARE(boundDocId(path), std::optional<QString>(docId));
        // One report for each change that took effect, in order: off, then on.
        QCOMPARE(captured, (QList<bool>{false, true}));

        // The delete button is looked for only after the danger zone has been opened by this
        // click.
        QTest::mouseClick(view.dangerZone(), Qt::LeftButton);
        QTRY_VERIFY(buttonTitled(&view, "Delete from cloud"));
        QTest::mouseClick(buttonTitled(&view, "Delete from cloud"), Qt::LeftButton);
        QTRY_VERIFY(view.confirmationDialog());
        QMessageBox* dialog = view.confirmationDialog();
        QCOMPARE(dialog->text(), "Permanently delete 'Pilot' from Vivevod's servers?");
        QTest::mouseClick(dialog->findChild<QPushButton*>("confirmDestructive"), Qt::LeftButton);
        // The switch is refused while the purge runs.
        model.setSyncOn(false);
        QTRY_VERIFY_WITH_TIMEOUT(model.lastPurgeReceipt().has_value(), 20000);
        QTRY_VERIFY(!model.isWorking());
        QCOMPARE(model.outcome()->kind, OutcomeKind::succeeded);
        QCOMPARE(model.lastPurgeReceipt()->docId, docId);
        // The press made during the purge was refused, so the switch still reads on, although the
        // purge has removed the file's binding.
        QVERIFY(model.isSyncOn());
        QCOMPARE(boundDocId(path), std::nullopt);
        // The path was opted out twice: when the switch was turned off, and again by the purge.
        QCOMPARE(record.optedOut.size(), 2);
        for (const auto& document : account.bootstrap().documents) {
            QVERIFY(document.id != docId);
        }
        QTRY_VERIFY(view.findChild<QLabel*>("outcome")->text().contains("Deleted from Vivevod's"));
    }

    // Turning sync on again goes through document sync's binding committer: the file, kept off
    // sync and bound to nothing, is bound to a new document on the fake service and leaves the
    // one opt-out list; with the library locked nothing is bound and the sentence says why.
    void startSyncingBindsThroughDocumentSync() {
        SyncAccount account;
        Home home;
        auto session = home.session(account);
        QCoro::waitFor(session->refresh());
        // Enabling sync gives the session a binding capability, which holds the vault key that the
        // committer needs.
        QCoro::waitFor(session->enableSync({home.deviceSource(), home.registerPasskey()}));
        QVERIFY(session->bindingCapability());
        QTemporaryDir folder;
        const QString path = folder.filePath("Pilot.fol");
        writeBytes(path, projectFileBoundTo(std::nullopt));
        DocumentIdentityRegistry registry(folder.filePath("identity.json"));
        SyncDocumentBinder::Dependencies deps;
        // The binder registers documents through the session's client, while its identity registry
        // and journal are files in the temporary folder, apart from the user's own.
        deps.registrar = std::make_shared<SyncClientDocumentRegistrar>(session->client());
        deps.ledger = std::make_shared<RegistryIdentityLedger>(registry);
        deps.journal = std::make_shared<BindJournal>(folder.filePath("journal.json"));
        deps.environment = SyncEnvironment::dev;
        auto binder = std::make_shared<SyncDocumentBinder>(std::move(deps));

        SyncBindingCommitter committer = SyncBindingCommitter::standard();
        committer.bind = [binder](QString url, VaultKey key,
                                  std::shared_ptr<const HeldFolder> through)
            -> QCoro::Task<SyncBindingCommitter::Result> {
            // Held in a local so that the binder lives until the bind has finished: the
            // coroutine's frame keeps locals across co_await, but not the lambda's captures.
            const std::shared_ptr<SyncDocumentBinder> held = binder;
            auto bound = co_await held->bind(std::move(url), std::move(key), std::move(through));
            if (!bound) {
                co_return std::unexpected(SyncBindingCommitter::Failure{
                    SyncBindingCommitter::Failure::Kind::bindFailed, bound.error()});
            }
            co_return *bound;
        };
        std::optional<VaultKey> key = session->bindingCapability()->vaultKey;
        // Captured by reference, so resetting or refilling `key` below locks or unlocks the
        // library for the committer already built.
        committer.vaultKey = [&key] { return key; };
        QList<std::optional<SyncBinding>> handed;
        committer.applyBinding = [&](const QString&, const std::optional<SyncBinding>& b) {
            handed << b;
        };
        committer.environment = SyncEnvironment::dev;

        UserDefaults& defaults = UserDefaults::standard();
        // The opt-out list is in the process-wide defaults, so its old value is kept here and
        // written back at the end of the test.
        const auto before = defaults.objectForKey(QString::fromLatin1(sync_opt_out::key));
        SyncDocumentSyncOptOut::add(path, defaults);
        auto binding = std::make_shared<SyncBindingCommitterBinding>(committer);

        // Locked: nothing is bound, the file stays kept off sync.
        key.reset();
        DocumentRemovalModel locked({"doc_gone", "Pilot", path}, false, {},
                                    DocumentRemovalModel::standardStartSyncing(binding), {});
        QCoro::waitFor(locked.turnSyncOn());
        QVERIFY(!locked.isSyncOn());
        QCOMPARE(locked.outcome()->kind, OutcomeKind::failed);
        QVERIFY(locked.outcome()->sentence.contains("isn't unlocked"));
        QCOMPARE(boundDocId(path), std::nullopt);
        QVERIFY(SyncDocumentSyncOptOut::contains(path, defaults));

        key = session->bindingCapability()->vaultKey;
        // Counted just before the bind, so that exactly one more document afterwards shows that a
        // new one was made instead of "doc_gone" being used again.
        const std::size_t documentsBefore = account.bootstrap().documents.size();
        DocumentRemovalModel model({"doc_gone", "Pilot", path}, false, {},
                                   DocumentRemovalModel::standardStartSyncing(binding), {});
        model.setCapture([](bool) {});
        QCoro::waitFor(model.turnSyncOn());
        QVERIFY(model.isSyncOn());
        // The id is read from the file and must be in the service's list, which ties the two sides
        // of the binding together.
        const std::optional<QString> bound = boundDocId(path);
        QVERIFY(bound);
        const auto onService = account.bootstrap().documents;
        QCOMPARE(onService.size(), documentsBefore + 1);
        QVERIFY(std::any_of(onService.begin(), onService.end(),
                            [&](const auto& document) { return document.id == *bound; }));
        // Just one binding was handed over, the successful one; the locked attempt handed over
        // none.
        QCOMPARE(handed.size(), 1);
        QCOMPARE(handed[0]->docId, *bound);
        QVERIFY(!SyncDocumentSyncOptOut::contains(path, defaults));
        defaults.setValue(QString::fromLatin1(sync_opt_out::key), before.value_or(JSONValue()));
    }

    // Makes pictures of two states and compares nothing itself: a document that isn't on this
    // computer, with the danger zone open, and a local one after sync was removed.
    void renderSheet() {
        const RemovableDocument missing{"doc_3", "The Long Night", std::nullopt};
        renderSyncUiBoth("removal-sheet-not-here", [&] {
            auto* model = new DocumentRemovalModel(missing, true, {}, {}, {});
            auto view = std::make_unique<DocumentRemovalView>(model);
            // The view is built on the model, so the model comes first and is then made the view's
            // child, to be deleted with it.
            model->setParent(view.get());
            view->dangerZone()->click();
            return view;
        });
        renderSyncUiBoth("removal-sheet", [&] {
            auto* model = new DocumentRemovalModel(
                {"doc_4", "Pilot", QDir::homePath() + "/Scripts/Pilot.fol"}, false, {}, {}, {});
            auto view = std::make_unique<DocumentRemovalView>(model);
            model->setParent(view.get());
            // Runs the removal to its end before the view is handed over, so the picture shows the
            // state after it.
            QCoro::waitFor(model->perform(model->presentation(Choice::removeFromSync)));
            return view;
        });
    }
};

VIVEVOD_REGISTER_TEST(DocumentRemovalTest);
#include "DocumentRemovalTest.moc"
