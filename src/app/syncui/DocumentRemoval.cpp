/*
 * Turns syncing of one document on or off for this computer and deletes its copy on the service.
 * Presentations work out the wording and whether a confirmation is needed from the document alone;
 * the model runs one action at a time and publishes the result through a single changed signal;
 * the view redraws itself from the model on that signal. The model reaches the outside through
 * injected effects, of which the standard ones rewrite the local project file, bind it again or
 * ask the service to purge. A deletion purges first and unbinds the local file afterwards, so it
 * can end with only the second half undone.
 */
#include "DocumentRemoval.h"

#include "SyncUiDocumentSync.h"
#include "SyncUiLogging.h"
#include "SyncUiWidgets.h"

#include "docsync/SyncDocumentSyncOptOut.h"

#include "documents/AtomicFileWriter.h"
#include "documents/DocumentIdentityRegistry.h"
#include "documents/OpenDocumentRegistry.h"

#include "SyncTelemetry.h"
#include "platform/UserDefaults.h"
#include "project/FolFile.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vivevod {

// Shortens the path for display only; file access goes through localFilePath. With the home
// directory /home/u, /home/u/scripts/a.fol becomes ~/scripts/a.fol, and the home directory itself
// becomes ~.
std::optional<QString> RemovableDocument::localPath() const {
    if (!localFilePath) {
        return std::nullopt;
    }
    const QString home = QDir::homePath();
    const QString path = QDir::cleanPath(*localFilePath);
    if (path == home) {
        return QStringLiteral("~");
    }
    // The slash is part of the test so that a sibling such as /home/u2/a.fol is not taken for a
    // path inside /home/u.
    if (path.startsWith(home + QLatin1Char('/'))) {
        return QStringLiteral("~") + path.mid(home.size());
    }
    return path;
}

// Stable names for the log line of a failed action, kept apart from the titles the user reads.
QString rawValue(DocumentRemovalChoice choice) {
    return choice == DocumentRemovalChoice::removeFromSync ? QStringLiteral("removeFromSync")
                                                           : QStringLiteral("deleteFromCloud");
}

// Also used as the message of the removal from sync, so the switch and that choice promise the
// same thing. Without a path the sentence leaves out the local file.
QString DocumentSyncTogglePresentation::onCaption(const std::optional<QString>& localPath) {
    if (localPath) {
        return QStringLiteral(
                   "On for this computer. Nothing is destroyed if you switch it off — "
                   "the file stays at %1, and the copy on Vivevod's servers stays too.")
            .arg(*localPath);
    }
    return QStringLiteral(
        "On for this computer. Nothing is destroyed if you switch it off — the copy on Vivevod's "
        "servers stays exactly as it is, and your other devices go on syncing it.");
}

// With a path the text says where the file still is. Without one, hasLocalFile picks the ending:
// either syncing can be turned back on, or there is no copy here to start from.
QString DocumentSyncTogglePresentation::offCaption(const std::optional<QString>& localPath,
                                                   bool hasLocalFile) {
    if (localPath) {
        return QStringLiteral(
                   "Off for this computer. Nothing was deleted — the file is still at "
                   "%1, and the copy on Vivevod's servers is still there. Turn it back "
                   "on whenever you like.")
            .arg(*localPath);
    }
    return QStringLiteral(
               "Off for this computer. Nothing was deleted — everything on Vivevod's "
               "servers is still there, and your other devices go on syncing it.") +
           (hasLocalFile ? QStringLiteral(" Turn it back on whenever you like.")
                         : QStringLiteral(" There's no copy on this computer to start syncing "
                                          "again."));
}

DocumentSyncTogglePresentation DocumentSyncTogglePresentation::make(
    const RemovableDocument& document, bool isOn) {
    DocumentSyncTogglePresentation p;
    p.documentName = document.name;
    p.isOn = isOn;
    p.label = QStringLiteral("Sync “%1”").arg(document.name);
    p.caption = isOn ? onCaption(document.localPath())
                     : offCaption(document.localPath(), document.hasLocalFile());
    // Switching off is possible even without a file here, while switching on needs one to bind. A
    // document that is off and not on this computer therefore shows a disabled switch.
    p.isEnabled = isOn || document.hasLocalFile();
    return p;
}

// Three cases come out of the choice and the local path: stopping sync destroys nothing and has no
// confirmation; deleting with a local file asks first and names the file that remains; deleting
// without one warns that the only copy known here goes. Callers read the presence of a
// confirmation as the sign that they must ask, so a destructive case has to set it.
DocumentRemovalPresentation DocumentRemovalPresentation::make(DocumentRemovalChoice choice,
                                                              const RemovableDocument& document) {
    DocumentRemovalPresentation p;
    p.choice = choice;
    p.documentName = document.name;
    const std::optional<QString> path = document.localPath();
    const QString& name = document.name;
    if (choice == DocumentRemovalChoice::removeFromSync) {
        p.consequence = Consequence::nothingIsDestroyed;
        p.localPath = path;
        p.title = QStringLiteral("Remove from sync");
        p.message = DocumentSyncTogglePresentation::onCaption(path);
        // Giving both values to one arg call fills the marks in a single pass, so a name that
        // itself contains %2 is not filled in with the path.
        p.completionMessage =
            path ? QStringLiteral("Stopped syncing '%1' on this computer. The file is still at %2.")
                       .arg(name, *path)
                 : QStringLiteral(
                       "Stopped syncing '%1' on this computer. Everything on Vivevod's "
                       "servers is still there.")
                       .arg(name);
        return p;
    }
    p.title = QStringLiteral("Delete from cloud");
    if (path) {
        p.consequence = Consequence::cloudCopyDestroyedFileRemains;
        p.localPath = path;
        // The path appears in the message, so the user can see which file is left before
        // confirming.
        p.message = QStringLiteral(
                        "Every version of '%1' is destroyed on Vivevod's servers, "
                        "straight away. This can't be taken back, and Vivevod keeps no "
                        "copy afterwards.\n\nThe file on your computer is untouched. It "
                        "stays at %2, exactly as it is now, and you can start syncing "
                        "it again at any time.")
                        .arg(name, *path);
        p.confirmation = Confirmation{
            QStringLiteral("Permanently delete '%1' from Vivevod's servers?").arg(name),
            QStringLiteral("Delete Permanently"), QStringLiteral("Cancel")};
        p.completionMessage =
            QStringLiteral(
                "Deleted from Vivevod's servers. The file on your computer is still at "
                "%1.")
                .arg(*path);
        return p;
    }
    // Shared by the message and the warning line, so that the two cannot drift apart.
    const QString onlyCopy =
        QStringLiteral("This script isn't on this computer. Deleting removes the only copy.");
    p.consequence = Consequence::destroysTheOnlyCopy;
    // The arg call belongs to the second literal alone and runs before the strings are joined. The
    // caveat about other computers is there because this case is chosen only from what is known on
    // this one.
    p.message = onlyCopy + QStringLiteral(
                               "\n\nEvery version of '%1' is destroyed on Vivevod's servers, "
                               "straight away, and Vivevod keeps no copy afterwards. If one of "
                               "your other computers still has this script, the file on it stays "
                               "exactly where it is — but this computer can't tell whether that's "
                               "the case.")
                               .arg(name);
    // Set in this case alone; the view shows its highlighted warning only when this line is
    // present.
    p.warningLine = onlyCopy;
    p.confirmation = Confirmation{QStringLiteral("Delete the only copy of '%1'?").arg(name),
                                  QStringLiteral("Delete the Only Copy"), QStringLiteral("Cancel")};
    p.completionMessage =
        QStringLiteral("Deleted from Vivevod's servers. There was no copy on this computer.");
    return p;
}

// The model keeps this list from its construction on, so both presentations describe the document
// as it was handed in.
QList<DocumentRemovalPresentation> DocumentRemovalPresentation::choices(
    const RemovableDocument& document) {
    return {make(DocumentRemovalChoice::removeFromSync, document),
            make(DocumentRemovalChoice::deleteFromCloud, document)};
}

// ---- the opt-out list and the unbinder

QString LocalSyncUnbinder::Failure::description() const {
    // There is no default label, so a compiler can point out a kind that was added without a text
    // here.
    switch (kind) {
        case Kind::fileUnreadable:
            return QStringLiteral("fileUnreadable(%1: %2)").arg(path, detail);
        case Kind::fileUnwritable:
            return QStringLiteral("fileUnwritable(%1: %2)").arg(path, detail);
        case Kind::unsavedEditsInOpenWindow:
            return QStringLiteral("unsavedEditsInOpenWindow(%1)").arg(path);
    }
    return {};
}

// Wires the unbinder to the shared registries and the stored opt-out list. Each collaborator is a
// separate function that unbind checks before calling, so a caller can supply only some of them.
LocalSyncUnbinder::Collaborators LocalSyncUnbinder::standard() {
    Collaborators c;
    c.forgetSyncIdentity = [](const QString& key) {
        DocumentIdentityRegistry::shared().forget(key);
    };
    c.refreshLocalIdentity = [](const QString& projectId, const QString& path) {
        DocumentIdentityRegistry::shared().resolve(projectId, path);
    };
    c.recordOptOut = [](const QString& path) {
        SyncDocumentSyncOptOut::add(path, UserDefaults::standard());
    };
    c.openDocument = [](const QString& path) { return OpenDocumentRegistry::shared().entry(path); };
    return c;
}

// An identity may be registered under the bare id or under a prefixed key, so both are dropped:
// for the id abc these are abc and syncdoc:abc.
void LocalSyncUnbinder::forget(const QString& docId) const {
    if (m_c.forgetSyncIdentity) {
        m_c.forgetSyncIdentity(docId);
        m_c.forgetSyncIdentity(QStringLiteral("syncdoc:") + docId);
    }
}

// Takes the sync binding out of the local project file. Each failure returns before the identity
// is forgotten or an opt-out is recorded, so a refused attempt can be repeated from the same
// state. A file that is already unbound, or bound to another document, counts as success.
std::expected<void, LocalSyncUnbinder::Failure> LocalSyncUnbinder::unbind(
    const RemovableDocument& document) const {
    using Kind = Failure::Kind;
    // Without a local file there is nothing to rewrite and no path to opt out; only the remembered
    // identity goes.
    if (!document.localFilePath) {
        forget(document.docId);
        return {};
    }
    const QString path = *document.localFilePath;
    const std::optional<OpenDocumentHandle> handle =
        m_c.openDocument ? m_c.openDocument(path) : std::nullopt;
    // Checked before the file is touched: rewriting it and then reloading the window would put the
    // file's content in the place of edits that were not saved.
    if (handle && handle->hasUnsavedEdits) {
        return std::unexpected(Failure{Kind::unsavedEditsInOpenWindow, path, {}});
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::unexpected(Failure{Kind::fileUnreadable, path, file.errorString()});
    }
    const QByteArray bytes = file.readAll();
    file.close();
    auto decoded = FolFile::decode(bytes);
    if (!decoded) {
        return std::unexpected(
            Failure{Kind::fileUnreadable, path, QStringLiteral("not a readable project file")});
    }
    // The binding is already gone, perhaps through an earlier attempt. The identity and the
    // opt-out are still brought into line, but the file is not written again.
    if (!decoded->metadata.sync) {
        forget(document.docId);
        if (m_c.recordOptOut) {
            m_c.recordOptOut(path);
        }
        return {};
    }
    // The file now belongs to a different document. Its binding stays and its path is not opted
    // out, since either would stop the syncing of that other document.
    if (decoded->metadata.sync->docId != document.docId) {
        forget(document.docId);
        return {};
    }
    decoded->metadata.sync.reset();
    // Encoding happens fully in memory, so a failure here leaves the file on disk as it was.
    const auto encoded = decoded->encode();
    if (!encoded) {
        return std::unexpected(
            Failure{Kind::fileUnwritable, path, QStringLiteral("the file could not be encoded")});
    }
    // The registries below change only after this write has succeeded; otherwise they would treat
    // a file as unbound that still names the document.
    if (const auto written = AtomicFileWriter::write(path, *encoded); !written) {
        return std::unexpected(Failure{Kind::fileUnwritable, path, written.error().description});
    }
    // Forgetting comes before resolving, so the path gets its identity from the project id and not
    // from the binding just removed.
    forget(document.docId);
    if (m_c.refreshLocalIdentity) {
        m_c.refreshLocalIdentity(decoded->metadata.projectId, path);
    }
    // Recorded only now that the file holds no binding; startThroughCommitter takes the path off
    // the list again once a commit succeeds.
    if (m_c.recordOptOut) {
        m_c.recordOptOut(path);
    }
    // An open window still holds the old metadata in memory. It reloads last, when the file and
    // the registries already agree.
    if (handle && handle->reloadFromDisk) {
        handle->reloadFromDisk();
    }
    return {};
}

// ---- the model

DocumentRemovalModel::DocumentRemovalModel(RemovableDocument document, bool isSyncOn,
                                           Effect stopSyncing, Effect startSyncing,
                                           Purge purgeFromCloud, QObject* parent)
    : QObject(parent),
      m_document(std::move(document)),
      m_isSyncOn(isSyncOn),
      m_choices(DocumentRemovalPresentation::choices(m_document)),
      m_stopSyncing(std::move(stopSyncing)),
      m_startSyncing(std::move(startSyncing)),
      m_purgeFromCloud(std::move(purgeFromCloud)),
      m_capture([](bool on) {
          SyncTelemetry::shared().recordDocumentToggled(on, SyncTelemetry::Via::removal);
      }) {}

namespace {

// Run an effect or a purge while holding it (and what it holds) until it has finished: the model
// may be gone by then.
QCoro::Task<std::optional<DocumentRemovalModel::EffectError>> heldEffect(
    DocumentRemovalModel::Effect effect, RemovableDocument document) {
    // The function object is a parameter and so lives in this frame; the captures of the lambda
    // behind it stay valid until the awaited task has finished.
    co_return co_await effect(std::move(document));
}

QCoro::Task<std::expected<sync::PurgeDocumentResponse, QString>> heldPurge(
    DocumentRemovalModel::Purge purge, QString docId) {
    co_return co_await purge(std::move(docId));
}

}  // namespace

// Ends the runs so that an action still waiting does not come back to a destroyed model; the
// effect itself is held by its own coroutine and may finish.
DocumentRemovalModel::~DocumentRemovalModel() {
    m_runs.end();
}

// Like the other setters, it emits only on a real change. The view redraws on each signal and
// opens or closes its dialog by this value, so repeated equal values cause no extra work.
void DocumentRemovalModel::setConfirming(std::optional<DocumentRemovalPresentation> confirming) {
    if (!(confirming == m_confirming)) {
        m_confirming = std::move(confirming);
        emit changed();
    }
}

void DocumentRemovalModel::setWorking(bool working) {
    if (working != m_isWorking) {
        m_isWorking = working;
        emit changed();
    }
}

// A repeated equal outcome emits nothing, so a second press that gets the same busy message does
// not redraw the view.
void DocumentRemovalModel::setOutcome(std::optional<Outcome> outcome) {
    if (!(outcome == m_outcome)) {
        m_outcome = std::move(outcome);
        emit changed();
    }
}

void DocumentRemovalModel::setSyncOnValue(bool on) {
    if (on != m_isSyncOn) {
        m_isSyncOn = on;
        emit changed();
    }
}

// Returns a copy, so a caller can keep it across a wait. The fallback builds the same text from
// the document if the stored list lacks the choice.
DocumentRemovalPresentation DocumentRemovalModel::presentation(DocumentRemovalChoice choice) const {
    for (const DocumentRemovalPresentation& p : m_choices) {
        if (p.choice == choice) {
            return p;
        }
    }
    return DocumentRemovalPresentation::make(choice, m_document);
}

QString DocumentRemovalModel::busyMessage(const QString& name) {
    return QStringLiteral(
               "Vivevod is still finishing the last thing you asked for '%1'. That press "
               "did nothing — try it again in a moment.")
        .arg(name);
}

// A missing local file is tested first, then a locked vault; whatever else went wrong gets the
// general text. An empty commit reason compares unequal to vaultUnavailable and so falls through.
QString DocumentRemovalModel::startSyncingFailureMessage(const QString& name,
                                                         const EffectError& error) {
    if (error.noLocalFile) {
        return QStringLiteral(
                   "Couldn't start syncing '%1' — there's no copy of it on this "
                   "computer to sync. Everything on Vivevod's servers is still there.")
            .arg(name);
    }
    if (error.commit == DocumentBindingCommitting::Failure::vaultUnavailable) {
        return QStringLiteral(
                   "Couldn't start syncing '%1' — this computer's library isn't "
                   "unlocked, so Vivevod has no key to encrypt it with. Every word of "
                   "the script is intact. Unlock the library, then try the switch "
                   "again.")
            .arg(name);
    }
    return QStringLiteral(
               "Couldn't start syncing '%1' on this computer. Every word of it is intact "
               "and nothing was uploaded; check your connection and try the switch "
               "again.")
        .arg(name);
}

// The unsaved-edits reason is tested before the choice because it tells the user what to do next.
// Purge failures carry no unbind reason, so they skip it and reach the deletion text.
QString DocumentRemovalModel::removalFailureMessage(DocumentRemovalChoice choice,
                                                    const QString& name, const EffectError& error) {
    if (error.unbind == LocalSyncUnbinder::Failure::Kind::unsavedEditsInOpenWindow) {
        return QStringLiteral(
                   "Couldn't stop syncing '%1' on this computer yet — the document is "
                   "open with changes that aren't saved, and Vivevod won't rewrite the "
                   "file underneath them. Every word of it is intact and it's still "
                   "syncing. Save it, then ask again.")
            .arg(name);
    }
    if (choice == DocumentRemovalChoice::deleteFromCloud) {
        return QStringLiteral(
                   "Couldn't finish deleting '%1' from Vivevod's servers. The file on "
                   "your computer is untouched. Ask again and Vivevod finishes the job.")
            .arg(name);
    }
    return QStringLiteral(
               "Couldn't stop syncing '%1' on this computer — Vivevod couldn't update "
               "the file. Every word of it is intact and it's still syncing; check the "
               "disk has room and ask again.")
        .arg(name);
}

// For a purge that succeeded while the unbinding did not. It has to say that the deletion is
// final, and that only the local file still needs work.
QString DocumentRemovalModel::purgedWithLocalRemnantMessage(const QString& name) {
    return QStringLiteral(
               "Deleted '%1' from Vivevod's servers. Every version is destroyed, and that part is "
               "done — it can't be taken back and doesn't need asking for again.\n\nWhat didn't "
               "finish is on this computer: Vivevod couldn't update the file, so it still names "
               "the document that's gone and this computer will go on trying to send new "
               "versions of it. Every word of the screenplay is intact. Switch the sync toggle "
               "above off to finish the job.\n\nIf that can't finish it either, it's the file "
               "itself in the way: it's open with changes you haven't saved, it isn't where "
               "Vivevod expects it any more, or the disk won't take a write. Save it, check it's "
               "still there, then ask once more.")
        .arg(name);
}

// The value does not change here: turnSyncOn or perform sets it after its effect has succeeded.
// Asking for the value already held does nothing. Switching off uses the removal from sync, which
// has no confirmation and so runs at once.
void DocumentRemovalModel::setSyncOn(bool on) {
    if (on == m_isSyncOn) {
        return;
    }
    // The lambda captures nothing because its closure is gone after this statement, while the
    // coroutine may still be waiting. Parameters are copied into the coroutine's frame and stay
    // valid.
    [](DocumentRemovalModel* model, bool value) -> QCoro::Task<> {
        if (value) {
            co_await model->turnSyncOn();
        } else {
            DocumentRemovalPresentation removal =
                model->presentation(DocumentRemovalChoice::removeFromSync);
            co_await model->perform(std::move(removal));
        }
    }(this, on);
}

// A choice with a confirmation is only stored as pending and waits for confirm; one without it
// starts straight away.
void DocumentRemovalModel::choose(DocumentRemovalChoice choice) {
    DocumentRemovalPresentation chosen = presentation(choice);
    if (chosen.confirmation) {
        setConfirming(std::move(chosen));
        return;
    }
    [](DocumentRemovalModel* model, DocumentRemovalPresentation p) -> QCoro::Task<> {
        co_await model->perform(std::move(p));
    }(this, std::move(chosen));
}

// Does nothing when no choice is pending, so a second call cannot repeat the deletion.
QCoro::Task<> DocumentRemovalModel::confirm() {
    if (!m_confirming) {
        co_return;
    }
    // Copied before the pending choice is cleared, because clearing destroys the stored one.
    // Clearing it first also lets the view close its dialog before the work starts.
    DocumentRemovalPresentation pending = *m_confirming;
    setConfirming(std::nullopt);
    co_await perform(std::move(pending));
}

QCoro::Task<> DocumentRemovalModel::turnSyncOn() {
    // Only one action runs at a time. The later press is answered with a message and leaves the
    // running action alone, which sets its own outcome when it ends.
    if (m_isWorking) {
        setOutcome(Outcome{Outcome::Kind::failed, busyMessage(m_document.name)});
        co_return;
    }
    setWorking(true);
    setOutcome(std::nullopt);
    // The effect and the document are copied into this frame, so the steps after the wait do not
    // depend on the members for them.
    const Effect start = m_startSyncing;
    const RemovableDocument document = m_document;
    // No co_await inside a conditional expression: GCC 12 destroys its temporary twice.
    std::optional<EffectError> error =
        EffectError{{}, {}, false, QStringLiteral("no effect wired")};
    // The error starts out filled in, and an effect has to replace it with none to count as
    // success. A missing effect is thus reported as a failure instead of passing silently.
    if (start) {
        auto settled = co_await m_runs.settle(heldEffect(start, document));
        // Nothing settled means the run was ended. The model may no longer exist, so not even the
        // working flag is reset.
        if (!settled) {
            co_return;
        }
        error = std::move(*settled);
    }
    if (error) {
        qCCritical(lcRemoval, "could not start syncing %s: %s", qUtf8Printable(document.docId),
                   qUtf8Printable(error->description));
        setOutcome(
            Outcome{Outcome::Kind::failed, startSyncingFailureMessage(document.name, *error)});
    } else {
        // The switch value and the telemetry follow the successful effect, so a failed attempt
        // neither moves the switch nor is recorded.
        setSyncOnValue(true);
        if (m_capture) {
            m_capture(true);
        }
        const auto path = document.localPath();
        setOutcome(Outcome{
            Outcome::Kind::succeeded,
            path ? QStringLiteral("Syncing '%1' from this computer again. The file "
                                  "stays at %2.")
                       .arg(document.name, *path)
                 : QStringLiteral("Syncing '%1' from this computer again.").arg(document.name)});
    }
    setWorking(false);
}

// Runs a removal or a deletion from start to finish. Taking the presentation by value keeps its
// texts alive across the waits, whatever happens to the pending choice meanwhile.
QCoro::Task<> DocumentRemovalModel::perform(DocumentRemovalPresentation presentation) {
    if (m_isWorking) {
        setOutcome(Outcome{Outcome::Kind::failed, busyMessage(m_document.name)});
        co_return;
    }
    setWorking(true);
    setOutcome(std::nullopt);
    const RemovableDocument document = m_document;
    const Effect stop = m_stopSyncing;
    // The references point into this coroutine's frame, which outlives each wait. Both branches
    // fail through here, so the log, the outcome and the working flag are handled alike.
    auto failed = [&](const EffectError& error) {
        qCCritical(lcRemoval, "%s failed for %s: %s", qUtf8Printable(rawValue(presentation.choice)),
                   qUtf8Printable(document.docId), qUtf8Printable(error.description));
        setOutcome(Outcome{Outcome::Kind::failed,
                           removalFailureMessage(presentation.choice, document.name, error)});
        setWorking(false);
    };
    if (presentation.choice == DocumentRemovalChoice::removeFromSync) {
        // As in turnSyncOn, the error is preset so that an unwired effect ends as a failure.
        std::optional<EffectError> error =
            EffectError{{}, {}, false, QStringLiteral("no effect wired")};
        if (stop) {
            auto settled = co_await m_runs.settle(heldEffect(stop, document));
            if (!settled) {
                co_return;
            }
            error = std::move(*settled);
        }
        if (error) {
            failed(*error);
            co_return;
        }
        setSyncOnValue(false);
        if (m_capture) {
            m_capture(false);
        }
        setOutcome(Outcome{Outcome::Kind::succeeded, presentation.completionMessage});
        setWorking(false);
        co_return;
    }
    const Purge purge = m_purgeFromCloud;
    if (!purge) {
        // Without a purge the deletion stops before the local file is touched.
        failed(EffectError{{}, {}, false, QStringLiteral("no purge wired")});
        co_return;
    }
    // The purge goes first: if it fails, the file keeps its binding and the whole deletion can be
    // asked for again.
    const auto purged = co_await m_runs.settle(heldPurge(purge, document.docId));
    if (!purged) {
        co_return;
    }
    const auto& receipt = *purged;
    if (!receipt) {
        failed(EffectError{{}, {}, false, receipt.error()});
        co_return;
    }
    // The receipt is stored and announced before the local step, so observers learn of the
    // finished purge even when the unbinding fails.
    m_lastPurgeReceipt = *receipt;
    emit changed();
    qCCritical(lcRemoval, "purged %s versions=%lld bytes=%lld devices=%lld",
               qUtf8Printable(receipt->docId), static_cast<long long>(receipt->versionsDeleted),
               static_cast<long long>(receipt->bytesDeleted),
               static_cast<long long>(receipt->deviceIds.size()));
    // From here the copy on the service is gone, so a local failure may no longer be reported as a
    // failed deletion. It is kept apart in its own variable and leads to the remnant outcome.
    std::optional<EffectError> local =
        EffectError{{}, {}, false, QStringLiteral("no effect wired")};
    if (stop) {
        auto settled = co_await m_runs.settle(heldEffect(stop, document));
        if (!settled) {
            co_return;
        }
        local = std::move(*settled);
    }
    if (local) {
        qCCritical(lcRemoval, "purged %s but the local unbind failed: %s",
                   qUtf8Printable(document.docId), qUtf8Printable(local->description));
        // For example, when the file is open with unsaved edits, the purge has gone through,
        // unbind refuses, and the user gets the remnant message instead of the plain success text.
        setOutcome(Outcome{Outcome::Kind::succeededWithLocalRemnant,
                           purgedWithLocalRemnantMessage(document.name)});
    } else {
        setOutcome(Outcome{Outcome::Kind::succeeded, presentation.completionMessage});
    }
    setWorking(false);
}

namespace {

// Adapts the synchronous unbinder to the effect type. An empty result stands for success; a
// failure carries its kind, from which removalFailureMessage recognises unsaved edits.
QCoro::Task<std::optional<DocumentRemovalModel::EffectError>> stopThroughUnbinder(
    LocalSyncUnbinder unbinder, RemovableDocument document) {
    const auto unbound = unbinder.unbind(document);
    if (unbound) {
        co_return std::nullopt;
    }
    co_return DocumentRemovalModel::EffectError{
        unbound.error().kind, {}, false, unbound.error().description()};
}

QCoro::Task<std::optional<DocumentRemovalModel::EffectError>> startThroughCommitter(
    std::shared_ptr<DocumentBindingCommitting> committer, RemovableDocument document) {
    // Tested before the committer, so a document that is not on this computer gets the message
    // about the missing file even when no committer exists either.
    if (!document.localFilePath) {
        co_return DocumentRemovalModel::EffectError{{}, {}, true, QStringLiteral("noLocalFile")};
    }
    if (!committer) {
        co_return DocumentRemovalModel::EffectError{
            {}, {}, false, QStringLiteral("no binding committer on this computer")};
    }
    const auto committed = co_await committer->commit(*document.localFilePath);
    // The pair's first part is the reason that startSyncingFailureMessage tests; the second is the
    // text for the log. A failed commit leaves the opt-out in place.
    if (!committed) {
        co_return DocumentRemovalModel::EffectError{
            {}, committed.error().first, false, committed.error().second};
    }
    // The file leaves the opt-out list only once it is bound again.
    SyncDocumentSyncOptOut::remove(*document.localFilePath, UserDefaults::standard());
    co_return std::nullopt;
}

// The client is taken by value so that it stays alive in this frame during the request. The
// service's error is reduced to its text, the only part the model uses.
QCoro::Task<std::expected<sync::PurgeDocumentResponse, QString>> purgeThroughClient(
    sync::SyncClient client, QString docId) {
    auto purged = co_await client.purgeDocument(docId);
    if (!purged) {
        co_return std::unexpected(purged.error().description());
    }
    co_return *purged;
}

}  // namespace

DocumentRemovalModel::Effect DocumentRemovalModel::standardStopSyncing() {
    return stopSyncingThrough(LocalSyncUnbinder(LocalSyncUnbinder::standard()));
}

// The lambda is no coroutine itself: it passes copies to one, so the running task does not depend
// on the lambda's captures.
DocumentRemovalModel::Effect DocumentRemovalModel::stopSyncingThrough(LocalSyncUnbinder unbinder) {
    return [unbinder](RemovableDocument document) {
        return stopThroughUnbinder(unbinder, std::move(document));
    };
}

DocumentRemovalModel::Effect DocumentRemovalModel::standardStartSyncing(
    std::shared_ptr<DocumentBindingCommitting> committer) {
    // The live committer is looked up once, when the effect is made, and not on each press. If
    // there is none then either, startThroughCommitter reports it.
    if (!committer) {
        committer = SyncBindingCommitterBinding::live();
    }
    return [committer](RemovableDocument document) {
        return startThroughCommitter(committer, std::move(document));
    };
}

DocumentRemovalModel::Purge DocumentRemovalModel::standardPurge(sync::SyncClient client) {
    return [client](QString docId) { return purgeThroughClient(client, std::move(docId)); };
}

// ---- the view

DocumentRemovalView::DocumentRemovalView(DocumentRemovalModel* model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    // The document supplies the fixed texts below, which are built once; what can change is left
    // empty here and filled in by refresh.
    const RemovableDocument& document = model->document();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    auto* header = new QVBoxLayout;
    header->setSpacing(3);
    QLabel* name = syncui::scaledText(document.name, 1.35, QFont::Normal, this);
    QFont serif = name->font();
    serif.setFamilies({QStringLiteral("serif")});
    name->setFont(serif);
    header->addWidget(name);
    header->addWidget(syncui::secondaryText(document.hasLocalFile()
                                                ? QStringLiteral("On this computer")
                                                : QStringLiteral("Not on this computer"),
                                            0.95, this));
    layout->addLayout(header);

    auto* switchBlock = new QVBoxLayout;
    switchBlock->setSpacing(4);
    m_switch = new QCheckBox(this);
    m_switch->setObjectName(QStringLiteral("syncSwitch"));
    QFont medium = m_switch->font();
    medium.setWeight(QFont::Medium);
    m_switch->setFont(medium);
    switchBlock->addWidget(m_switch);
    m_caption = syncui::secondaryText(QString(), 0.85, this);
    m_caption->setObjectName(QStringLiteral("caption"));
    switchBlock->addWidget(m_caption);
    layout->addLayout(switchBlock);
    // The switch shows the model's value: a click asks the model, which changes it only when
    // the action succeeds.
    connect(m_switch, &QCheckBox::clicked, this, [this](bool checked) {
        // A click has already flipped the box, so it is set back before the model is asked. With
        // sync on, a click unchecks it, this line checks it again, and setSyncOn(false) begins the
        // removal. setChecked does not emit clicked, so this does not call itself.
        if (m_model) {
            m_switch->setChecked(m_model->isSyncOn());
            m_model->setSyncOn(checked);
        }
    });

    auto* zoneFrame = new QFrame(this);
    zoneFrame->setObjectName(QStringLiteral("dangerZone"));
    zoneFrame->setStyleSheet(QStringLiteral(
        "#dangerZone { border: 1px solid rgba(255, 149, 0, 0.28); border-radius: 8px; "
        "background: rgba(128, 128, 128, 0.08); }"));
    auto* zone = new QVBoxLayout(zoneFrame);
    zone->setContentsMargins(12, 12, 12, 12);
    m_disclosure = new QToolButton(zoneFrame);
    m_disclosure->setText(QStringLiteral("Danger zone"));
    m_disclosure->setCheckable(true);
    m_disclosure->setChecked(false);
    m_disclosure->setArrowType(Qt::RightArrow);
    m_disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_disclosure->setAutoRaise(true);
    m_disclosure->setAccessibleDescription(
        QStringLiteral("Contains permanent deletion from Vivevod's servers"));
    zone->addWidget(m_disclosure);
    m_zone = new QWidget(zoneFrame);
    auto* option = new QVBoxLayout(m_zone);
    option->setContentsMargins(0, 8, 0, 4);
    option->setSpacing(6);
    // Taken once, since the model's document stays the same; the wording already reflects whether
    // a local path exists.
    const DocumentRemovalPresentation deletion =
        model->presentation(DocumentRemovalChoice::deleteFromCloud);
    if (deletion.warningLine) {
        QLabel* warning = syncui::scaledText(QStringLiteral("⚠ ") + *deletion.warningLine, 1.0,
                                             QFont::Medium, m_zone);
        warning->setObjectName(QStringLiteral("warning"));
        QPalette orange = warning->palette();
        orange.setColor(QPalette::WindowText, QColor(0xe0, 0x7a, 0x00));
        warning->setPalette(orange);
        option->addWidget(warning);
    }
    option->addWidget(syncui::secondaryText(deletion.message, 1.0, m_zone));
    QPushButton* deleteButton = syncui::rowButton(deletion.title, false, m_zone);
    deleteButton->setObjectName(QStringLiteral("deleteFromCloud"));
    m_deleteButton = deleteButton;
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(deleteButton);
    buttonRow->addStretch(1);
    option->addLayout(buttonRow);
    zone->addWidget(m_zone);
    // Starts hidden to match the unchecked disclosure button; after that the toggled handler keeps
    // the arrow and the visibility in step.
    m_zone->setVisible(false);
    layout->addWidget(zoneFrame);
    connect(m_disclosure, &QToolButton::toggled, this, [this](bool open) {
        m_disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_zone->setVisible(open);
    });
    connect(deleteButton, &QPushButton::clicked, this, [this] {
        if (m_model) {
            // This only makes the deletion pending, since both of its forms carry a confirmation.
            // The dialog follows through the changed signal and refresh.
            m_model->choose(DocumentRemovalChoice::deleteFromCloud);
        }
    });

    m_outcome = syncui::scaledText(QString(), 1.0, QFont::Normal, this);
    m_outcome->setObjectName(QStringLiteral("outcome"));
    layout->addWidget(m_outcome);
    layout->addStretch(1);
    setMinimumWidth(360);
    setMaximumWidth(420);
    setAccessibleName(QStringLiteral("Sync options for %1").arg(document.name));

    // Connected before the first refresh, which fills the switch, the caption and the outcome left
    // empty above.
    connect(model, &DocumentRemovalModel::changed, this, &DocumentRemovalView::refresh);
    refresh();
}

// Rebuilds the visible state wholly from the model, so it can run after any change and in any
// order. It also keeps the dialog matched to the pending choice.
void DocumentRemovalView::refresh() {
    if (!m_model) {
        return;
    }
    const auto toggle =
        DocumentSyncTogglePresentation::make(m_model->document(), m_model->isSyncOn());
    m_switch->setText(toggle.label);
    m_switch->setChecked(toggle.isOn);
    // Disabled during an action as well, so that a press does not just produce the busy message.
    m_switch->setEnabled(toggle.isEnabled && !m_model->isWorking());
    m_caption->setText(toggle.caption);
    m_deleteButton->setEnabled(!m_model->isWorking());
    if (const auto& outcome = m_model->outcome()) {
        using Kind = DocumentRemovalModel::Outcome::Kind;
        // Only a full success gets the tick; a purge that left a local remnant gets the warning
        // sign like a failure, because the user still has something to do.
        const QString mark =
            outcome->kind == Kind::succeeded ? QStringLiteral("✓ ") : QStringLiteral("⚠ ");
        m_outcome->setText(mark + outcome->sentence);
        m_outcome->setVisible(true);
    } else {
        m_outcome->clear();
        m_outcome->setVisible(false);
    }
    const auto& pending = m_model->confirming();
    // Refresh runs on each change, so an existing dialog must stop a second one from opening for
    // the same pending choice.
    if (pending && pending->confirmation && !m_dialog) {
        auto* dialog = new QMessageBox(QMessageBox::Warning, QString(),
                                       pending->confirmation->prompt, QMessageBox::NoButton, this);
        dialog->setInformativeText(pending->message);
        QPushButton* destroy = dialog->addButton(pending->confirmation->confirmButtonTitle,
                                                 QMessageBox::DestructiveRole);
        destroy->setObjectName(QStringLiteral("confirmDestructive"));
        QPushButton* cancel =
            dialog->addButton(pending->confirmation->dismissButtonTitle, QMessageBox::RejectRole);
        // Cancel is both the default and the Escape button, so pressing Enter or Escape does not
        // delete anything.
        dialog->setDefaultButton(cancel);
        dialog->setEscapeButton(cancel);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QMessageBox::buttonClicked, this,
                [this, destroy](QAbstractButton* button) {
                    if (!m_model) {
                        return;
                    }
                    // Only the destructive button confirms; any other one clears the pending
                    // choice, which brings refresh round to close the dialog.
                    if (button == destroy) {
                        m_model->confirm();
                    } else {
                        m_model->setConfirming(std::nullopt);
                    }
                });
        connect(dialog, &QDialog::rejected, this, [this] {
            // Covers a dialog dismissed without a button press. If the button handler has already
            // cleared the pending choice, nothing is left to do here.
            if (m_model && m_model->confirming()) {
                m_model->setConfirming(std::nullopt);
            }
        });
        m_dialog = dialog;
        // open returns at once instead of running a nested event loop, so the answer arrives
        // through the handlers connected above.
        dialog->open();
    } else if (!pending && m_dialog) {
        // The pending choice was confirmed or withdrawn, so a dialog still on screen no longer has
        // a question to ask.
        m_dialog->close();
    }
}

}  // namespace vivevod
