/*
 * Drives the sync status chip through scripted worlds. A scenario sets fields of ChipWorld, whose
 * closures answer the chip's model and log what the chip asks of its collaborators, and ChipRig
 * puts a visible chip over that model. The later tests replace parts of this with a session on a
 * fake service, a status bar and a document window. The closures point back into the world, so a
 * world is declared before its rig and outlives it. What the model shows follows a change with a
 * delay, so those checks wait, while the calls a click makes are compared at once.
 */
#include "SyncUiTestSupport.h"

#include "support/SessionWorld.h"
#include "support/TestRegistry.h"
#include "syncsession/SyncSessionTestSupport.h"

#include "syncui/DocumentRemoval.h"
#include "syncui/FailedUploads.h"
#include "syncui/LockedLibrary.h"
#include "syncui/RemoteMissing.h"
#include "syncui/SyncStatusChipHost.h"
#include "syncui/SyncStatusChipView.h"

#include "docsync/DocumentSyncCoordinator.h"
#include "docsync/SyncFirstSends.h"
#include "docsync/SyncSymbols.h"

#include "documents/DocumentIdentityRegistry.h"
#include "documents/OpenDocumentRegistry.h"
#include "editor/chrome/StatusBarView.h"
#include "editor/engine/EditorController.h"
#include "window/ActiveDocument.h"
#include "window/ContentView.h"
#include "window/DocumentSession.h"

#include "VaultKEKSource.h"
#include "platform/SyncSignals.h"
#include "platform/UserDefaults.h"
#include "project/FolFile.h"
#include "renderkit/widgets/ThemeStore.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace vivevod;
using namespace vivevod::test;
using ChipKind = SyncStatusChipKind::Case;
using SessionKind = SyncSessionState::Kind;
using Content = SyncChipPopoverContent;
using Card = SyncChipCard;

namespace {

// An outbox whose answers the test sets.
class ChipScriptedProbe final : public SyncStatusProbing {
  public:
    // The coroutines below await nothing, so each answers with the field's value at the moment its
    // body runs. They ignore the document id: one set of answers serves whatever script the chip
    // shows.
    std::int64_t pending = 0;
    bool failed = false;
    bool missing = false;
    bool corrupted = false;
    bool awaiting = false;
    bool retrying = false;
    // Empty means no known time. When aheadAfterAFailedSend sets it, the tooltip names the wait
    // instead of saying "in a moment".
    std::optional<QDateTime> retryAt;
    QCoro::Task<std::int64_t> pendingUploadCount(QString) override { co_return pending; }
    QCoro::Task<bool> hasFailedUploads() override { co_return failed; }
    QCoro::Task<bool> isRemoteMissing(QString) override { co_return missing; }
    QCoro::Task<bool> isOutboxCorrupted() override { co_return corrupted; }
    QCoro::Task<bool> isAwaitingRemoteVersion(QString) override { co_return awaiting; }
    QCoro::Task<bool> isWaitingToRetry(QString) override { co_return retrying; }
    QCoro::Task<std::optional<QDateTime>> nextRetryAt(QString) override { co_return retryAt; }
};

// What the chip's model reads, and what the chip's collaborators were asked to do.
struct ChipWorld {
    // The defaults describe a healthy account: session ready, sync on, signed in, online and
    // nothing pending. With a document id that gives the synced chip, so a scenario sets just the
    // fields in which it differs.
    SessionKind state = SessionKind::ready;
    std::function<SyncSessionState()> sessionState;  // overrides `state`
    SyncPreference preference = SyncPreference::on;
    // Shared because the model's input hands out a shared_ptr. The world keeps its own reference,
    // so a scenario can still change the answers through it.
    std::shared_ptr<ChipScriptedProbe> probe = std::make_shared<ChipScriptedProbe>();
    bool claim = false;
    bool optedOut = false;
    bool unsavedIntent = false;
    bool signedIn = true;
    bool online = true;
    bool draining = false;
    std::optional<SyncEnvironment> wrongEnv;
    // The coordinator the chip asks about a new script's binding; none: it is not asked.
    std::unique_ptr<QTemporaryDir> folder;
    // The coordinator holds a raw pointer to these defaults, and they keep their file in folder.
    // Declared in this order, the three go away in reverse: coordinator, then defaults, then the
    // directory.
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<DocumentSyncCoordinator> coordinator;

    bool liveSession = false;
    bool reduceMotion = false;
    std::optional<bool> rebindAnswer = false;  // none: never answers
    // When false, the failed-uploads and removal factories return null, and the chip then shows
    // its "unavailable" text. The missing-copy and wrong-environment factories do not look at it.
    bool makeModels = true;
    std::function<std::unique_ptr<LockedLibraryModel>()> lockedLibrary;
    QStringList calls;
    // Kept apart from calls because the two are checked separately: opting out fills both lists,
    // while the retry, sign-in and settings buttons must leave this one empty.
    QList<bool> toggles;

    SyncStatusChipModel::Inputs inputs() {
        SyncStatusChipModel::Inputs in;
        in.sessionState = [this] {
            // Evaluated at each request, so a test may change the state of a running model and
            // nudge it, as pulseAndPin does when it goes from preparing to ready.
            return sessionState ? sessionState() : SyncSessionState::of(state);
        };
        in.preference = [this] { return preference; };
        in.probe = [this]() -> std::shared_ptr<SyncStatusProbing> { return probe; };
        in.isOnline = [this] { return online; };
        in.isActivelyDraining = [this] { return draining; };
        // Does nothing, so no real network monitor can disturb the result: the online field alone
        // says whether there is a connection.
        in.startReachability = [] {};
        // No commit time is ever given, which is why the synced row expects its tooltip to end in
        // a plain "Synced." with no time after it.
        in.lastCommittedAt = [](const QString&) { return std::optional<QDateTime>(); };
        in.hasUnresolvedClaim = [this](const QString&) { return claim; };
        in.isOptedOut = [this](const QString&) { return optedOut; };
        in.unsavedOptOutIntent = [this] { return unsavedIntent; };
        in.isSignedIn = [this] { return signedIn; };
        in.hasUnsyncedLocalChanges = [] { return false; };
        in.wrongEnvironment = [this] { return wrongEnv; };
        in.now = [] { return QDateTime::currentDateTimeUtc(); };
        // Read once, here, unlike the closures above. gaveUpBinding therefore has to run before
        // the inputs are taken, or the model gets a null coordinator and does not ask about the
        // binding.
        in.coordinator = coordinator.get();
        return in;
    }

    // The binding of the new script at `path` was given up after a day of `error`.
    void gaveUpBinding(const QString& path, const QString& error) {
        folder = std::make_unique<QTemporaryDir>();
        defaults = std::make_unique<UserDefaults>(folder->filePath(QStringLiteral("d.json")));
        // One scope serves both sides: the entry is stored under it and the coordinator reports it
        // as the account's scope. That is how the coordinator's lookup meets the entry written
        // here.
        const QString scope = QStringLiteral("writer-1");
        SyncFirstSends::Entry stopped;
        stopped.failures = 8;
        stopped.error = error;
        stopped.stopped = true;
        // The store object is a temporary and the entry outlives it in the defaults, which the
        // coordinator below is pointed at. The path is normalised first, so the key has the
        // registry's form and not the caller's spelling.
        SyncFirstSends(defaults.get(), scope)
            .put(OpenDocumentRegistry::normalizedPath(path), stopped);
        coordinator = std::make_unique<DocumentSyncCoordinator>();
        coordinator->defaults = defaults.get();
        // The scope is captured by value because the closure lives on in the coordinator after
        // this function's local string is gone.
        coordinator->accountScope = [scope] { return std::optional(scope); };
    }

    // Each factory logs its call before it decides what to return, so a request that ends in null
    // still shows up in calls. The objects returned are real models over canned or null services.
    SyncStatusChipCollaborators collaborators() {
        SyncStatusChipCollaborators c;
        // The factories below take a copy of this lambda, since they are called long after this
        // function has returned.
        const auto document = [](const QString& docId, const std::optional<QString>& path) {
            return RemovableDocument{docId, QStringLiteral("Pilot"), path};
        };
        c.makeFailedUploadModel = [this]() -> std::unique_ptr<FailedUploadModel> {
            calls << QStringLiteral("failedUploads");
            if (!makeModels) {
                return nullptr;
            }
            FailedUploadModel::Inputs inputs;
            // One abandoned upload, given up 600 seconds, so ten minutes, ago. The lambda is a
            // coroutine without captures, so its frame needs nothing from the closure object once
            // the task has been started.
            inputs.loadAbandoned = []() -> QCoro::Task<std::vector<AbandonedUpload>> {
                co_return std::vector<AbandonedUpload>{
                    {QStringLiteral("doc-1"), QDateTime::currentDateTimeUtc().addSecs(-600), 8,
                     QStringLiteral("network(timeout)")}};
            };
            inputs.documentFor = [](const QString&) {
                return std::optional(FailedUploadDocument{QStringLiteral("Pilot"), std::nullopt});
            };
            inputs.now = [] { return QDateTime::currentDateTimeUtc(); };
            return std::make_unique<FailedUploadModel>(std::move(inputs));
        };
        c.makeLockedLibraryModel = [this]() -> std::unique_ptr<LockedLibraryModel> {
            calls << QStringLiteral("lockedLibrary");
            // With no factory set the answer is null, which leads to the "unavailable" text.
            // lockedLibraryOnTheService sets one that returns a model over a live session.
            return lockedLibrary ? lockedLibrary() : nullptr;
        };
        c.makeRemovalModel = [this, document](
                                 const QString& docId, const std::optional<QString>& path,
                                 bool isSyncOn) -> std::unique_ptr<DocumentRemovalModel> {
            // The log line carries all three arguments, with "-" for a script without a file. A
            // synced script at kPath gives "removal doc-1 /tmp/Pilot.fol on"; with the preference
            // off the last word is "off".
            calls << QStringLiteral("removal %1 %2 %3")
                         .arg(docId, path.value_or("-"), isSyncOn ? "on" : "off");
            if (!makeModels) {
                return nullptr;
            }
            // The services are null because the tests here read just isSyncOn from this model and
            // press none of its buttons.
            return std::make_unique<DocumentRemovalModel>(document(docId, path), isSyncOn, nullptr,
                                                          nullptr, nullptr);
        };
        c.makeRemoteMissingModel = [this, document](const QString& docId,
                                                    const std::optional<QString>& path) {
            calls << QStringLiteral("remoteMissing %1 %2").arg(docId, path.value_or("-"));
            return std::make_unique<RemoteMissingModel>(document(docId, path), nullptr, nullptr);
        };
        c.makeWrongEnvironmentModel = [this, document](const QString& docId,
                                                       const std::optional<QString>& path) {
            calls << QStringLiteral("wrongEnvironment %1 %2").arg(docId, path.value_or("-"));
            // The same model type as for a missing copy. The two cases are told apart by the
            // logged word and by the popover content the chip reports.
            return std::make_unique<RemoteMissingModel>(document(docId, path), nullptr, nullptr);
        };
        c.retrySession = [this] { calls << QStringLiteral("retry"); };
        c.recordDocumentOptOut = [this](const QString& path) {
            calls << QStringLiteral("optOut ") + path;
            // This is the field the model's isOptedOut input reads. The next refresh therefore
            // finds the script kept off, and the chip moves from "not syncing yet" to "not
            // syncing".
            optedOut = true;
        };
        c.setUnsavedSyncOptOut = [this](bool off) {
            // A bool passed to arg is formatted as a number, so the log reads "unsavedOptOut 1"
            // for off and "unsavedOptOut 0" for back on.
            calls << QStringLiteral("unsavedOptOut %1").arg(off);
            unsavedIntent = off;
        };
        c.isSignedIn = [this] { return signedIn; };
        c.beginSignIn = [this] { calls << QStringLiteral("signIn"); };
        c.hasLiveSyncSession = [this] { return liveSession; };
        c.rebindDocument = [this](const QString& path, std::function<void(bool)> done) {
            calls << QStringLiteral("rebind ") + path;
            // With an answer set, done runs inside this call, so a test can check the card
            // straight after its click. With none set, done is dropped uncalled and the request
            // stays open.
            if (rebindAnswer) {
                if (*rebindAnswer) {
                    // Cleared before done is called, so that a refresh set off by the callback
                    // already reads the script as no longer opted out.
                    optedOut = false;
                }
                done(*rebindAnswer);
            }
        };
        c.openSyncSettings = [this] { calls << QStringLiteral("settings"); };
        c.recordDocumentToggled = [this](bool on) { toggles << on; };
        c.reduceMotion = [this] { return reduceMotion; };
        return c;
    }
};

// No test creates this file. The path serves as an identity that the chip passes on, and the
// expected log lines spell it out in full, so changing it means changing those strings too.
const QString kPath = QStringLiteral("/tmp/Pilot.fol");

// A chip over a running model of `world`, showing its first presentation.
struct ChipRig {
    // The order of these members matters: the model points to the signals and the chip to the
    // model. Construction follows it, and destruction reverses it, so the chip goes before what it
    // reads.
    SyncSignals syncSignals;
    SyncStatusChipModel model;
    SyncStatusChipView chip;
    ChipRig(ChipWorld& world, std::optional<QString> docId, std::optional<QString> path)
        : model(world.inputs(), &syncSignals), chip(&model, world.collaborators()) {
        // Id and file are set before run() starts the model, so its first look is already about
        // this script and not about an empty window.
        model.setDocId(docId);
        model.setDocumentURL(path);
        model.run();
        chip.show();
    }
    // The first presentation arrives asynchronously, through the probe's coroutines. It is waited
    // for before the window because a chip with nothing to present hides itself, as pulseAndPin
    // shows. False means that one of the two waits timed out.
    bool settle() {
        return QTest::qWaitFor([this] { return model.presentation().has_value(); }) &&
               QTest::qWaitForWindowExposed(&chip);
    }
    void click() { QTest::mouseClick(&chip, Qt::LeftButton); }
    QStringList texts() const {
        QStringList all;
        // Empty content gives an empty list, so a check for a text then fails instead of following
        // a null pointer.
        if (QWidget* content = chip.popover()->content()) {
            for (QLabel* label : content->findChildren<QLabel*>()) {
                all << label->text();
            }
            // findChildren searches below the widget and leaves out the widget itself, so content
            // that is a bare label has to be looked at separately.
            if (auto* label = qobject_cast<QLabel*>(content)) {
                all << label->text();
            }
        }
        return all;
    }
    // Found by object name. Null means either that the popover has no content or that the card has
    // no button, so a test that expects no button also checks that the popover is open.
    QPushButton* cardButton() const {
        QWidget* content = chip.popover()->content();
        return content ? content->findChild<QPushButton*>(QStringLiteral("SyncChipCardButton"))
                       : nullptr;
    }
};

// Unscoped, so that a value converts to the int that the test table carries and setUp casts back.
// A new scenario needs a case in setUp, and a table row if its click is to be checked.
enum Scenario {
    offSignedIn,
    offSignedOut,
    offWithDocument,
    synced,
    syncing,
    waiting,
    sendFailed,
    ahead,
    aheadAfterAFailedSend,
    newerVersionWaiting,
    notSyncingYetSaved,
    notSyncingYetUnsaved,
    firstSendStopped,
    optedOutLive,
    optedOutNoSession,
    keptOffUnsaved,
    locked,
    sessionFailed,
    sessionFailedUnsaved,
    pausedCopy,
    remoteMissing,
    outboxCorrupted,
    failedUploads,
    failedUploadsUnavailable,
    wrongEnvironment
};

// Sets up the world of a scenario; answers the window's document id and file.
std::pair<std::optional<QString>, std::optional<QString>> setUp(ChipWorld& world, int scenario) {
    const std::optional<QString> doc = QStringLiteral("doc-1");
    // There is no default case, so a compiler with switch warnings can point out an enumerator
    // that was added without its setup.
    switch (Scenario(scenario)) {
        case offSignedIn:
            world.preference = SyncPreference::off;
            return {std::nullopt, kPath};
        case offSignedOut:
            // The preference stays on here. Being signed out is enough to turn the chip off, and
            // the card then offers the sign-in instead of the switch in settings.
            world.signedIn = false;
            return {std::nullopt, std::nullopt};
        case offWithDocument:
            // The same preference as offSignedIn, but with a document id. That alone changes what
            // a click opens: the removal panel instead of the card that offers to turn sync on.
            world.preference = SyncPreference::off;
            return {doc, kPath};
        case synced:
            return {doc, kPath};
        case syncing:
            // No upload is pending. The session still being prepared is by itself what makes the
            // chip show syncing and pulse.
            world.state = SessionKind::preparing;
            return {doc, kPath};
        case newerVersionWaiting:
            world.probe->awaiting = true;
            return {doc, kPath};
        case waiting:
            world.probe->pending = 2;
            // Being offline is what sets this apart from ahead, which also has uploads pending.
            // The tooltip then promises the backup for when the connection returns instead of "in
            // a moment".
            world.online = false;
            return {doc, kPath};
        case sendFailed:
            world.probe->pending = 1;
            // Still online, with one upload pending: the retry flag alone changes the tooltip to
            // say that the synced library could not be reached.
            world.probe->retrying = true;
            return {doc, kPath};
        case ahead:
            world.probe->pending = 1;
            return {doc, kPath};
        case aheadAfterAFailedSend:
            world.probe->pending = 1;
            // 4 * 60 is 240 seconds from now. A little less is left when the tooltip is built, and
            // the table still expects "in 4 minutes", so the remaining time must not be cut down
            // to 3.
            world.probe->retryAt = QDateTime::currentDateTimeUtc().addSecs(4 * 60);
            return {doc, kPath};
        case notSyncingYetSaved:
            return {std::nullopt, kPath};
        case notSyncingYetUnsaved:
            return {std::nullopt, std::nullopt};
        case firstSendStopped:
            // Stores the given-up entry for the same path that is returned below. The chip asks
            // about the window's file, so with another path the entry would not be found.
            world.gaveUpBinding(kPath, QStringLiteral("no answer"));
            return {std::nullopt, kPath};
        case optedOutLive:
            world.optedOut = true;
            // A live session is the one difference from optedOutNoSession. With it the card offers
            // to turn sync on for the script; without it the card explains the state and has no
            // button.
            world.liveSession = true;
            return {std::nullopt, kPath};
        case optedOutNoSession:
            world.optedOut = true;
            return {std::nullopt, kPath};
        case keptOffUnsaved:
            // An unsaved script has no path to record an opt-out for, so the choice is kept as an
            // intent and both id and file stay empty.
            world.unsavedIntent = true;
            return {std::nullopt, std::nullopt};
        case locked:
            world.state = SessionKind::locked;
            return {doc, kPath};
        case sessionFailed:
            world.state = SessionKind::failed;
            return {doc, kPath};
        case sessionFailedUnsaved:
            world.state = SessionKind::failed;
            // Without a file the chip still opens the same card with the same wording as
            // sessionFailed: a failed session does not depend on where the script is saved.
            return {doc, std::nullopt};
        case pausedCopy:
            world.claim = true;
            return {doc, kPath};
        case remoteMissing:
            world.probe->missing = true;
            return {doc, kPath};
        case outboxCorrupted:
            world.probe->corrupted = true;
            return {doc, kPath};
        case failedUploads:
            world.probe->failed = true;
            return {doc, kPath};
        case failedUploadsUnavailable:
            world.probe->failed = true;
            // The state is the same as failedUploads, and so are symbol and tooltip. Just the
            // popover differs, because the factory now returns null.
            world.makeModels = false;
            return {doc, kPath};
        case wrongEnvironment:
            // The script has no file here, which also covers the "-" that the log writes in place
            // of a path.
            world.wrongEnv = SyncEnvironment::prod;
            return {doc, std::nullopt};
    }
    // Each enumerator returns above, so this is reached just for an int that matches none of them.
    return {};
}

}  // namespace

// The status bar's sync chip: what it draws and says for each state, what a click opens, the
// cards' actions, and the chip in a status bar.
class SyncStatusChipTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this after each test function and after each data row, also when one failed. A
    // session left attached to the process-wide sync objects would otherwise still be there for
    // the next test.
    void cleanup() { SyncSession::standardDetach(); }

    void clickOpensTheStatesCardOrPanel_data() {
        QTest::addColumn<int>("scenario");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<int>("content");
        // The card's enum value as an int, or -1 when the click opens a panel or the "unavailable"
        // text and there is no card.
        QTest::addColumn<int>("card");
        QTest::addColumn<QString>("tooltip");
        // The complete log expected after one click, in order. An empty list says that a card
        // opens without a model being asked for.
        QTest::addColumn<QStringList>("calls");
        const QString noCard;
        QTest::newRow("off, signed in")
            << int(offSignedIn) << "icloud.slash" << int(Content::card) << int(Card::enableSync)
            << "Saved on this computer. This script isn't syncing — click to turn on sync."
            << QStringList{};
        QTest::newRow("off, signed out")
            << int(offSignedOut) << "icloud.slash" << int(Content::card) << int(Card::signIn)
            << "Saved on this computer. This script isn't syncing — click to sign in and set up "
               "sync."
            << QStringList{};
        // The word "off" at the end of the log is the isSyncOn argument. The panel is the one a
        // synced script gets, told to offer switching sync back on.
        QTest::newRow("off with a document")
            << int(offWithDocument) << "icloud.slash" << int(Content::removal) << -1
            << "This document isn't syncing. Click to switch syncing back on for it, or delete "
               "it from Vivevod's servers."
            << QStringList{"removal doc-1 /tmp/Pilot.fol off"};
        QTest::newRow("synced") << int(synced) << "checkmark.icloud.fill" << int(Content::removal)
                                << -1 << "Saved, and up to date on Vivevod's servers. Synced."
                                << QStringList{"removal doc-1 /tmp/Pilot.fol on"};
        QTest::newRow("syncing") << int(syncing) << "icloud.and.arrow.up" << int(Content::removal)
                                 << -1
                                 << "Saved. Uploading the encrypted copy to Vivevod's servers…"
                                 << QStringList{"removal doc-1 /tmp/Pilot.fol on"};
        QTest::newRow("waiting for the network")
            << int(waiting) << "icloud.and.arrow.up" << int(Content::removal) << -1
            << "Saved on this computer. It'll back up to Vivevod's servers once you're back "
               "online."
            << QStringList{"removal doc-1 /tmp/Pilot.fol on"};
        QTest::newRow("its send failed")
            << int(sendFailed) << "icloud.and.arrow.up" << int(Content::removal) << -1
            << "Saved on this computer. Vivevod couldn't reach your synced library just now, so "
               "your latest changes haven't backed up yet — it'll try again on its own."
            << QStringList{"removal doc-1 /tmp/Pilot.fol on"};
        QTest::newRow("ahead of the service")
            << int(ahead) << "icloud.and.arrow.up" << int(Content::removal) << -1
            << "Saved on this computer. Your latest changes will back up to Vivevod's servers "
               "automatically in a moment."
            << QStringList{"removal doc-1 /tmp/Pilot.fol on"};
        // The service answered its last send with a failure: it waits out its back-off.
        QTest::newRow("ahead, after a failed send")
            << int(aheadAfterAFailedSend) << "icloud.and.arrow.up" << int(Content::removal) << -1
            << "Saved on this computer. Your latest changes will back up to Vivevod's servers "
               "automatically in 4 minutes."
            << QStringList{"removal doc-1 /tmp/Pilot.fol on"};
        QTest::newRow("a newer version waiting")
            << int(newerVersionWaiting) << "icloud.and.arrow.down" << int(Content::removal) << -1
            << "Saved on this computer. A newer version of this script, saved on another "
               "computer, hasn't come through yet. Vivevod keeps trying on its own."
            << QStringList{"removal doc-1 /tmp/Pilot.fol on"};
        QTest::newRow("not syncing yet, saved")
            << int(notSyncingYetSaved) << "icloud" << int(Content::card)
            << int(Card::notSyncingYetWithFile)
            << "Saved on this computer. This script will start syncing to your other devices "
               "soon — click for details."
            << QStringList{};
        QTest::newRow("not syncing yet, unsaved")
            << int(notSyncingYetUnsaved) << "icloud" << int(Content::card)
            << int(Card::notSyncingYetUnsaved)
            << "Saved on this computer. This script will start syncing to your other devices "
               "soon — click for details."
            << QStringList{};
        // The card is that of a saved script that is not syncing yet; the symbol and the second
        // paragraph are what differ. The words in brackets are the error that setUp stored with
        // the entry, "no answer".
        QTest::newRow("not syncing yet, its binding given up")
            << int(firstSendStopped) << "exclamationmark.icloud.fill" << int(Content::card)
            << int(Card::notSyncingYetWithFile)
            << "Saved on this computer. This script isn't syncing yet — click for details.\n\n"
               "Vivevod tried for a day to start syncing this script and stopped (no answer). It "
               "tries again the next time you save it."
            << QStringList{};
        QTest::newRow("kept off, live session")
            << int(optedOutLive) << "icloud.slash" << int(Content::card) << int(Card::rebind)
            << "Saved on this computer. This script isn't syncing — click to turn it on."
            << QStringList{};
        QTest::newRow("kept off, no session")
            << int(optedOutNoSession) << "icloud.slash" << int(Content::card) << int(Card::optedOut)
            << "Saved on this computer. This script isn't syncing to your other devices."
            << QStringList{};
        QTest::newRow("unsaved, kept off")
            << int(keptOffUnsaved) << "icloud.slash" << int(Content::card)
            << int(Card::keptOffUnsaved)
            << "Saved on this computer. This script isn't syncing to your other devices."
            << QStringList{};
        // The world sets no locked-library factory in this row, so the model is asked for, as the
        // log shows, and the click ends at the "unavailable" text.
        QTest::newRow("locked, no model")
            << int(locked) << "lock.fill" << int(Content::unavailable) << -1
            << "Your library is locked on this computer. Click to unlock."
            << QStringList{"lockedLibrary"};
        QTest::newRow("session failed")
            << int(sessionFailed) << "exclamationmark.icloud.fill" << int(Content::card)
            << int(Card::sessionFailed)
            << "Your work is saved on this computer — nothing is lost. Sync couldn't start. "
               "Click to try again."
            << QStringList{};
        QTest::newRow("session failed, unsaved")
            << int(sessionFailedUnsaved) << "exclamationmark.icloud.fill" << int(Content::card)
            << int(Card::sessionFailed)
            << "Your work is saved on this computer — nothing is lost. Sync couldn't start. "
               "Click to try again."
            << QStringList{};
        QTest::newRow("paused copy")
            << int(pausedCopy) << "exclamationmark.icloud.fill" << int(Content::card)
            << int(Card::pausedCopy)
            << "Every word is in the file on this computer. This copy isn't uploading — click to "
               "see why."
            << QStringList{};
        QTest::newRow("remote missing")
            << int(remoteMissing) << "exclamationmark.icloud.fill" << int(Content::remoteMissing)
            << -1
            << "Your work is saved on this computer — nothing is lost. This script isn't in this "
               "account's cloud library. Click for options."
            << QStringList{"remoteMissing doc-1 /tmp/Pilot.fol"};
        QTest::newRow("outbox corrupted")
            << int(outboxCorrupted) << "exclamationmark.icloud.fill" << int(Content::card)
            << int(Card::outboxCorrupted)
            << "Your scripts on this computer are safe — nothing is lost. Some edits may not "
               "have finished uploading. Click to learn more."
            << QStringList{};
        QTest::newRow("failed uploads")
            << int(failedUploads) << "exclamationmark.icloud.fill" << int(Content::failedUploads)
            << -1
            << "Your work is saved on this computer — nothing is lost. The cloud copy is behind. "
               "Click to catch it up."
            << QStringList{"failedUploads"};
        QTest::newRow("failed uploads, no model")
            << int(failedUploadsUnavailable) << "exclamationmark.icloud.fill"
            << int(Content::unavailable) << -1
            << "Your work is saved on this computer — nothing is lost. The cloud copy is behind. "
               "Click to catch it up."
            << QStringList{"failedUploads"};
        QTest::newRow("wrong environment")
            << int(wrongEnvironment) << "exclamationmark.icloud.fill"
            << int(Content::wrongEnvironment) << -1
            << "Your work is saved on this computer — nothing is lost. The cloud copy is behind. "
               "Click to catch it up."
            << QStringList{"wrongEnvironment doc-1 -"};
    }
    void clickOpensTheStatesCardOrPanel() {
        QFETCH(int, scenario);
        QFETCH(QString, symbol);
        QFETCH(int, content);
        QFETCH(int, card);
        QFETCH(QString, tooltip);
        QFETCH(QStringList, calls);
        ChipWorld world;
        // setUp runs before the rig is built, because the rig takes the world's inputs and starts
        // the model in its constructor.
        const auto [docId, path] = setUp(world, scenario);
        ChipRig rig(world, docId, path);
        QVERIFY(rig.settle());
        // A copy, so that the checks after the click compare with what was on show before it, even
        // if the model refreshes in between.
        const SyncStatusChipPresentation shown = *rig.chip.shownPresentation();
        QCOMPARE(shown.systemImage, symbol);
        // The symbol's name must also have a drawing. A name without one would pass the comparison
        // above and leave the chip blank.
        QVERIFY(!sync_symbols::icon(symbol).isNull());
        QCOMPARE(rig.chip.toolTip(), tooltip);
        QCOMPARE(rig.chip.accessibleName(), QStringLiteral("Sync: ") + shown.label);
        const Theme& theme = ThemeStore::shared().current();
        // Two feelings have a colour of their own and the rest fall to the warning colour. It is
        // worked out from the feeling, so a row whose feeling and colour disagree fails without a
        // colour column in the table.
        const QColor expected =
            shown.feeling == SyncStatusChipFeeling::synced       ? QColor(theme.statusSuccess)
            : shown.feeling == SyncStatusChipFeeling::notSyncing ? QColor(theme.chromeMutedText)
                                                                 : QColor(theme.statusWarning);
        QCOMPARE(rig.chip.symbolColor(), expected);

        rig.click();
        QVERIFY(rig.chip.isPopoverVisible());
        QVERIFY(rig.chip.popover()->isVisible());
        QCOMPARE(int(*rig.chip.popoverContent()), content);
        QCOMPARE(rig.chip.card() ? int(*rig.chip.card()) : -1, card);
        // Compared after the first click and before the second, which asks for its model again. It
        // also shows that building and showing the chip asked for none.
        QCOMPARE(world.calls, calls);
        if (content == int(Content::unavailable)) {
            QVERIFY(rig.texts().contains(QStringLiteral("Sync isn't available right now.")));
        }
        // What happened is said above the card too.
        if (shown.attention && !shown.attention->sentence().isEmpty()) {
            QVERIFY(rig.texts().contains(shown.attention->sentence()));
        }
        if (content == int(Content::failedUploads)) {
            // The load has begun by the time the click returns, but its result comes through a
            // coroutine, so the presentation is waited for.
            QVERIFY(rig.chip.failedUploadModel()->didBeginInitialLoad());
            QTRY_VERIFY(rig.chip.failedUploadModel()->presentation().has_value());
        }
        if (content == int(Content::wrongEnvironment)) {
            QCOMPARE(rig.chip.wrongEnvironmentBoundEnv(), SyncEnvironment::prod);
        }
        if (content == int(Content::removal)) {
            // The expected state is read off the log line: "removal doc-1 /tmp/Pilot.fol off" ends
            // in "off", so the model must report sync as off.
            QCOMPARE(rig.chip.removalModel()->isSyncOn(), !calls.first().endsWith("off"));
        }
        // Escape closes the popover and forgets the card; the panel model stays until the next
        // click, which starts again from nothing.
        QTest::keyClick(rig.chip.popover(), Qt::Key_Escape);
        QTRY_VERIFY(!rig.chip.isPopoverVisible());
        QVERIFY(!rig.chip.card());
        QVERIFY(!rig.chip.popover()->isVisible());
        // A QPointer turns null when its object is destroyed, which lets the test see the old
        // model go. For the other panels and the cards it is null from the start, and the check
        // below is skipped.
        QPointer<QObject> first = rig.chip.failedUploadModel();
        rig.click();
        QCOMPARE(int(*rig.chip.popoverContent()), content);
        if (first) {
            QTRY_VERIFY(!first);  // dropped, not reused
        }
        rig.chip.dismiss();
    }

    // Each card's one button does its one thing and closes the popover; the cards without a
    // button have none.
    void cardActions() {
        {
            ChipWorld world;
            // The returned pair is ignored because the rig below is given the same values: no
            // document id, and kPath as the file.
            setUp(world, notSyncingYetSaved);
            ChipRig rig(world, std::nullopt, kPath);
            QVERIFY(rig.settle());
            rig.click();
            QCOMPARE(rig.cardButton()->text(), QStringLiteral("Don't sync this script"));
            // Taken just before the button is pressed, so that the later comparison shows a
            // refresh that came after the press and not the one that produced the first
            // presentation.
            const int refreshes = rig.model.refreshCount();
            QTest::mouseClick(rig.cardButton(), Qt::LeftButton);
            QCOMPARE(world.calls, QStringList{"optOut /tmp/Pilot.fol"});
            QCOMPARE(world.toggles, QList<bool>{false});
            QVERIFY(!rig.chip.isPopoverVisible());
            // The nudge makes the model look again at once: the file is now kept off sync.
            QTRY_VERIFY(rig.model.refreshCount() > refreshes);
            // The whole loop in one check: the button calls the opt-out collaborator, that sets
            // optedOut, and the refreshed model reads it back.
            QTRY_COMPARE(rig.model.presentation()->kind.kase, ChipKind::notSyncing);
        }
        {
            // No setUp is needed: the world's defaults with neither id nor file are already the
            // unsaved script that is not syncing yet.
            ChipWorld world;
            ChipRig rig(world, std::nullopt, std::nullopt);
            QVERIFY(rig.settle());
            rig.click();
            QCOMPARE(*rig.chip.card(), Card::notSyncingYetUnsaved);
            QTest::mouseClick(rig.cardButton(), Qt::LeftButton);
            QCOMPARE(world.calls, QStringList{"unsavedOptOut 1"});
            // The new state has to be waited for before the next click. A click that came earlier
            // could still open the card of the old state.
            QTRY_COMPARE(rig.model.presentation()->kind.kase, ChipKind::notSyncing);
            rig.click();
            QCOMPARE(*rig.chip.card(), Card::keptOffUnsaved);
            QCOMPARE(rig.cardButton()->text(), QStringLiteral("Sync this script"));
            QTest::mouseClick(rig.cardButton(), Qt::LeftButton);
            // The extra parentheses keep the comma inside the braces from being taken as the
            // separator between two macro arguments.
            QCOMPARE(world.calls, (QStringList{"unsavedOptOut 1", "unsavedOptOut 0"}));
            QCOMPARE(world.toggles, (QList<bool>{false, true}));
            QTRY_COMPARE(rig.model.presentation()->kind.kase, ChipKind::notSyncingYet);
        }
        // The buttons that concern the account or the session and not this one script. Each makes
        // a single call, named in the last field, and records no toggle.
        const QList<std::tuple<Scenario, QString, QString>> single = {
            {sessionFailed, "Try Again", "retry"},
            {offSignedOut, "Sign in", "signIn"},
            {offSignedIn, "Turn on sync", "settings"},
        };
        for (const auto& [scenario, title, call] : single) {
            ChipWorld world;
            const auto [docId, path] = setUp(world, scenario);
            ChipRig rig(world, docId, path);
            QVERIFY(rig.settle());
            rig.click();
            QCOMPARE(rig.cardButton()->text(), title);
            QTest::mouseClick(rig.cardButton(), Qt::LeftButton);
            QCOMPARE(world.calls, QStringList{call});
            QVERIFY(!rig.chip.isPopoverVisible());
            QVERIFY(world.toggles.isEmpty());
        }
        // These cards explain a state and leave nothing to press. The popover must still be open,
        // since cardButton also returns null when there is no content.
        for (const Scenario scenario : {pausedCopy, outboxCorrupted, optedOutNoSession}) {
            ChipWorld world;
            const auto [docId, path] = setUp(world, scenario);
            ChipRig rig(world, docId, path);
            QVERIFY(rig.settle());
            rig.click();
            QVERIFY(!rig.cardButton());
            QVERIFY(rig.chip.isPopoverVisible());
        }
    }

    // A refused rebind changes the card in place and keeps it open; closing and opening again
    // shows the first wording; a rebind that succeeds closes it and the chip looks again.
    void rebindCard() {
        ChipWorld world;
        setUp(world, optedOutLive);
        ChipRig rig(world, std::nullopt, kPath);
        QVERIFY(rig.settle());
        rig.click();
        QVERIFY(rig.texts().contains(QStringLiteral("You turned sync off for this script.")));
        // The world's default answer is a refusal, and it comes before the click returns. The
        // checks below can therefore look at the changed card without waiting.
        QTest::mouseClick(rig.cardButton(), Qt::LeftButton);
        QCOMPARE(world.calls, QStringList{"rebind /tmp/Pilot.fol"});
        QVERIFY(rig.chip.isPopoverVisible());
        QVERIFY(rig.chip.rebindFailed());
        QVERIFY(rig.texts().contains(QStringLiteral("Couldn't turn sync on yet.")));
        QVERIFY(rig.cardButton());
        QVERIFY(world.toggles.isEmpty());
        // Closing must drop the failure. Were it kept, the next opening would start with "Couldn't
        // turn sync on yet." before anything had been tried.
        rig.chip.dismiss();
        rig.click();
        QVERIFY(!rig.chip.rebindFailed());
        QVERIFY(rig.texts().contains(QStringLiteral("You turned sync off for this script.")));
        // The collaborator reads this field at each call, so the answer can be changed while the
        // chip is running. The same button now succeeds.
        world.rebindAnswer = true;
        QTest::mouseClick(rig.cardButton(), Qt::LeftButton);
        QVERIFY(!rig.chip.isPopoverVisible());
        QCOMPARE(world.toggles, QList<bool>{true});
        // The successful rebind cleared optedOut in the world. A script with a file and no
        // document id is then "not syncing yet", the state before it was switched off.
        QTRY_COMPARE(rig.model.presentation()->kind.kase, ChipKind::notSyncingYet);
    }

    // The chip pulses only while syncing and never when the desktop asks for reduced motion; a
    // presentation that goes away while the popover is open stays pinned until it closes.
    void pulseAndPin() {
        for (const bool reduce : {false, true}) {
            ChipWorld world;
            world.reduceMotion = reduce;
            setUp(world, syncing);
            ChipRig rig(world, QStringLiteral("doc-1"), kPath);
            QVERIFY(rig.settle());
            QCOMPARE(rig.chip.isPulsing(), !reduce);
            world.state = SessionKind::ready;
            // The model does not watch the world's fields, so it has to be told to look again. The
            // wait that follows covers the time its answers take.
            rig.model.nudge();
            QTRY_COMPARE(rig.model.presentation()->kind.kase, ChipKind::synced);
            QVERIFY(!rig.chip.isPulsing());
        }
        ChipWorld world;
        ChipRig rig(world, QStringLiteral("doc-1"), kPath);
        QVERIFY(rig.settle());
        rig.click();
        rig.model.stop();
        rig.model.setDocId(std::nullopt);  // clears the presentation; the stopped model waits
        QVERIFY(!rig.model.presentation());
        QVERIFY(rig.chip.isVisible());
        // The model has nothing to present any more, and what is read here is the chip's pinned
        // presentation. Without the pin the chip would vanish from under its open popover.
        QCOMPARE(rig.chip.shownPresentation()->kind.kase, ChipKind::synced);
        rig.chip.dismiss();
        // Closing releases the pin. With nothing from the model to replace it, the chip hides and
        // has no presentation left.
        QVERIFY(!rig.chip.isVisible());
        QVERIFY(!rig.chip.shownPresentation());
    }

    // A second home of an account on the fake service is locked out of the library: the chip
    // says so, and its click shows the locked-library panel over that session.
    void lockedLibraryOnTheService() {
        // One account for both homes: the first sets the library up, and the second then meets a
        // library it has no way to open.
        SyncAccount account;
        Home first;
        auto owner = first.session(account);
        QCoro::waitFor(owner->refresh());
        QCoro::waitFor(owner->enableSync({first.deviceSource(), first.registerPasskey()}));
        // The standard sync objects belong to the process, so the first home's session lets go of
        // them before the second home starts its own.
        SyncSession::standardDetach();
        Home second;
        // Without passkeys this home cannot open the library the first one set up, so its refresh
        // ends in locked. That is checked before the chip is built, to keep a wrong setup apart
        // from a wrong chip.
        second.usePasskeys = false;
        auto session = second.session(account);
        QCoro::waitFor(session->refresh());
        QCOMPARE(session->state().kind, SessionKind::locked);

        ChipWorld world;
        // Just the session state is real here. The preference, the probe and the other answers
        // still come from the scripted world.
        world.sessionState = [session] { return session->state(); };
        world.lockedLibrary = [session] {
            return std::make_unique<LockedLibraryModel>(session, [] {});
        };
        ChipRig rig(world, QStringLiteral("doc-1"), kPath);
        QVERIFY(rig.settle());
        QCOMPARE(rig.chip.shownPresentation()->kind.kase, ChipKind::locked);
        rig.click();
        QCOMPARE(*rig.chip.popoverContent(), Content::lockedLibrary);
        // The panel must work on the very session whose state the chip shows, or unlocking in the
        // panel would not change the chip.
        QCOMPARE(rig.chip.lockedLibraryModel()->session(), session);
        QTRY_VERIFY(rig.texts().contains(QStringLiteral("Your library is locked")));
        rig.chip.dismiss();
    }

    // The standard collaborators over the process's sync objects: a failed-uploads model while an
    // engine is attached (whose "Sign in again" starts the sign-in) and none once it is detached;
    // without a session no removal or locked-library model and no live session; a missing-copy
    // panel still gets a model for a file that is gone.
    void standardCollaborators() {
        SyncAccount account;
        Home home;
        auto session = home.session(account);
        QCoro::waitFor(session->refresh());
        QCoro::waitFor(session->enableSync({home.deviceSource(), home.registerPasskey()}));
        QCOMPARE(session->state().kind, SessionKind::ready);
        int signIns = 0;
        // The last argument is the sign-in callback, the one this test counts. The other three do
        // nothing or answer false.
        auto c = SyncStatusChipCollaborators::standard([](const QString&) {}, [](bool) {},
                                                       [] { return false; }, [&] { ++signIns; });
        const auto failed = c.makeFailedUploadModel();
        QVERIFY(failed);
        QVERIFY(failed->didBeginInitialLoad());
        // The sign-in callback runs within this call, so the counter can be compared on the next
        // line without waiting.
        failed->perform(FailedUploadAction::signInAgain);
        QCOMPARE(signIns, 1);
        SyncSession::standardDetach();
        // The same collaborators gave a model a few lines above. They look up the process's sync
        // objects at each call and do not hold on to the ones present when they were made.
        QVERIFY(!c.makeFailedUploadModel());

        QVERIFY(!c.hasLiveSyncSession());
        QVERIFY(!c.makeRemovalModel(QStringLiteral("doc-1"), kPath, true));
        QVERIFY(!c.makeLockedLibraryModel());
        QTemporaryDir folder;
        // The directory exists but no such file is written into it. The model must take its name
        // from the path, "Gone Draft" without the suffix, and report that there is no local file.
        const QString gone = folder.filePath(QStringLiteral("Gone Draft.fol"));
        const auto missing = c.makeRemoteMissingModel(QStringLiteral("doc-1"), gone);
        QVERIFY(missing);
        QCOMPARE(missing->document().name, QStringLiteral("Gone Draft"));
        QVERIFY(!missing->document().hasLocalFile());
        // With neither a file nor a known document there is nothing to name the script by, so
        // here, unlike for the missing file above, the answer is null.
        QVERIFY(!c.makeWrongEnvironmentModel(QStringLiteral("doc-unknown"), std::nullopt));
        // Starts empty so that "not answered yet" differs from a refusal. A plain bool set to
        // false would pass the check even if the callback had never run.
        std::optional<bool> answer;
        c.rebindDocument(gone, [&](bool bound) { answer = bound; });
        QTRY_COMPARE(answer, std::optional<bool>(false));
    }

    // In a status bar the chip reads the bar's probes and follows the bar's document.
    void chipInTheStatusBar() {
        ChipWorld world;
        SyncSignals syncSignals;
        EditorController controller;
        StatusBarView bar(&controller);
        // Declared after the world, the signals and the bar it works with, so it is destroyed
        // before them.
        SyncStatusChipHost host(world.inputs(), &syncSignals, world.collaborators());
        bar.setSyncChip(&host);
        bar.resize(900, 28);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        // The bar has no document yet, so the chip treats the window as an unsaved script that has
        // not begun to sync.
        QTRY_COMPARE(host.model().presentation()->kind.kase, ChipKind::notSyncingYet);
        QCOMPARE(host.view()->parentWidget()->parentWidget(), &bar);
        std::optional<SyncEnvironment> other;
        // The second question holds a reference to `other`, so the test changes the bar's answer
        // later by assigning to that variable.
        bar.setSyncQuestions([] { return false; }, [&] { return other; });
        // The bar is given a file URL, while the model works with plain paths. The comparison with
        // kPath below covers the conversion.
        bar.setDocument(SyncChipIdentity{QStringLiteral("doc-1"), QUrl::fromLocalFile(kPath)});
        QTRY_COMPARE(host.model().presentation()->kind.kase, ChipKind::synced);
        QCOMPARE(host.model().documentURL(), std::optional(kPath));
        // The world's own wrongEnv stays empty in this test, so the attention that follows has to
        // come from the bar's question and not from the scripted input.
        other = SyncEnvironment::dev;
        bar.refresh();
        host.model().nudge();
        QTRY_VERIFY(host.model().presentation()->attention.has_value());
        QCOMPARE(*host.model().presentation()->attention,
                 SyncStatusChipAttention::wrongEnvironment(SyncEnvironment::dev));
        QTest::mouseClick(host.view(), Qt::LeftButton);
        QCOMPARE(*host.view()->popoverContent(), Content::wrongEnvironment);
        QCOMPARE(host.view()->wrongEnvironmentBoundEnv(), SyncEnvironment::dev);
        host.view()->dismiss();
    }

    // A document window gets its chip in the status bar, pointed at the window's file and its sync
    // document; with sync not set up here the script's panel cannot be made.
    void chipInADocumentWindow() {
        testsupport::SessionWorld world;
        QTemporaryDir& dir = world.dir;
        auto view = std::make_unique<ContentView>(world.environment(), DocumentSession::Links{});
        SyncStatusChipHost* host = SyncStatusChipHost::attach(*view);
        view->resize(1100, 700);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        const QString path = dir.filePath(QStringLiteral("Pilot.fol"));
        // The window opens a copy in the test's own directory, so nothing it does to the file can
        // reach the shared fixture.
        QVERIFY(QFile::copy(QStringLiteral(VIVEVOD_FIXTURES_DIR "/project/kept-keys.fol"), path));
        view->session().openDocument(path);
        QTRY_COMPARE(host->model().documentURL(), std::optional(path));
        // Compared at once after waiting for the file: path and document id have to reach the
        // model together, or the chip would briefly describe the new file with the old document.
        QCOMPARE(host->model().docId(), std::optional(QStringLiteral("doc-1")));
        QVERIFY(view->statusBar()->isAncestorOf(host->view()));
        QTRY_VERIFY(host->view()->isVisible());
        QCOMPARE(host->model().presentation()->kind.kase, ChipKind::off);
        QCOMPARE(host->view()->toolTip(),
                 QStringLiteral("This document isn't syncing. Click to switch syncing back on for "
                                "it, or delete it from Vivevod's servers."));
        QTest::mouseClick(host->view(), Qt::LeftButton);
        QCOMPARE(*host->view()->popoverContent(), Content::unavailable);
        host->view()->dismiss();
    }

    // A script bound to sync while its window is open (its first save with sync on): the binding
    // handed to the window is the chip's document from then on, before any other save.
    void chipFollowsABindingHandedToTheWindow() {
        testsupport::SessionWorld world;
        auto view = std::make_unique<ContentView>(world.environment(), DocumentSession::Links{});
        SyncStatusChipHost* host = SyncStatusChipHost::attach(*view);
        view->resize(1100, 700);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        const QString path = world.dir.filePath(QStringLiteral("Wharf Night.fol"));
        CompleteScriptData current;
        current.script.id = QStringLiteral("S-1");
        FileMetadata metadata;
        metadata.projectId = QStringLiteral("P-1");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The byte count is checked so that a failed write shows up here and not later as a
        // puzzling failure to open the document.
        QVERIFY(file.write(FolFile(1, current, {}, metadata).encode().value()) > 0);
        // Closing flushes the buffered bytes to disk; without it the window could read a file that
        // is still incomplete.
        file.close();
        view->session().openDocument(path);
        QTRY_COMPARE(host->model().documentURL(), std::optional(path));
        // The metadata written above holds no binding, so the window starts without a document.
        // This makes the id that appears later attributable to the binding handed over below.
        QCOMPARE(host->model().docId(), std::optional<QString>());

        const SyncBinding bound{QStringLiteral("doc-new"), 1, QStringLiteral("v-1"), {}, {}};
        // Handed over through the registry of open documents by file path, with no save in
        // between. It has to reach both the chip's model and the window's session.
        world.openDocuments.applySyncBinding(bound, path);
        QTRY_COMPARE(host->model().docId(), std::optional(QStringLiteral("doc-new")));
        QCOMPARE(view->session().syncDocId(), std::optional(QStringLiteral("doc-new")));
        // Unbound again (the document was removed from sync elsewhere): no document.
        world.openDocuments.applySyncBinding(std::nullopt, path);
        QTRY_COMPARE(host->model().docId(), std::optional<QString>());
    }

    // The chip and its popover for each card and panel, light and dark (VIVEVOD_RENDER_DIR
    // keeps the images).
    void renders() {
        // The first field is the picture's name and the second the state to set up. A new picture
        // needs just a new pair here, as long as setUp knows its scenario.
        const QList<std::pair<QString, Scenario>> shots = {
            {"chip-enable-sync", offSignedIn},
            {"chip-sign-in", offSignedOut},
            {"chip-synced", synced},
            {"chip-newer-version-waiting", newerVersionWaiting},
            {"chip-session-failed", sessionFailed},
            {"chip-outbox", outboxCorrupted},
            {"chip-not-syncing-yet", notSyncingYetSaved},
            {"chip-binding-given-up", firstSendStopped},
            {"chip-rebind", optedOutLive},
            {"chip-failed-uploads", failedUploads},
            {"chip-locked-unavailable", locked},
            {"chip-remote-missing", remoteMissing},
        };
        for (const auto& [name, scenario] : shots) {
            // The function builds a fresh world and chip at each call, so nothing carries over
            // from one theme's picture to the next. The scenario is copied by an init-capture
            // because, before C++20, a lambda could not capture a structured binding directly.
            renderSyncUiBoth(name, [&, scenario = scenario]() -> std::unique_ptr<QWidget> {
                // The world outlives the chip that reads it.
                struct Shot {
                    ChipWorld world;
                    std::unique_ptr<ChipRig> rig;
                };
                auto shot = std::make_shared<Shot>();
                const auto [docId, path] = setUp(shot->world, scenario);
                shot->rig = std::make_unique<ChipRig>(shot->world, docId, path);
                ChipRig& rig = *shot->rig;
                // On failure QVERIFY executes a bare return, which does not compile in a lambda
                // that returns a pointer. The inner void lambda takes that return; the failure is
                // recorded and the outer one goes on.
                [&] { QVERIFY(rig.settle()); }();
                rig.click();
                // Gives the popover 50 milliseconds of running event loop to lay itself out and to
                // fill in content that arrives asynchronously, before it is grabbed.
                QTest::qWait(50);
                // The grabbed frame: the chip, enlarged, over its popover.
                auto frame = std::make_unique<QWidget>();
                auto* layout = new QVBoxLayout(frame.get());
                auto* chipImage = new QLabel(frame.get());
                chipImage->setPixmap(rig.chip.grab().scaled(rig.chip.size() * 2));
                layout->addWidget(chipImage);
                auto* popoverImage = new QLabel(frame.get());
                // The popover is grabbed on its own, as the chip was, and the two pictures are
                // stacked in one frame. This has to happen before the chip is dismissed, while the
                // popover is still showing its content.
                popoverImage->setPixmap(rig.chip.popover()->grab());
                layout->addWidget(popoverImage);
                rig.chip.dismiss();
                // The frame holds just the two pictures and no reference to the chip, so the rig
                // can go before the frame is returned. The world follows when shot goes out of
                // scope.
                shot->rig.reset();
                return frame;
            });
        }
    }
};

// Hands the class to the test registry. The moc output is included below because a class with
// Q_OBJECT that is declared in a .cpp file needs its generated code in the same translation unit.
VIVEVOD_REGISTER_TEST(SyncStatusChipTest);
#include "SyncStatusChipTest.moc"
