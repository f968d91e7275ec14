/*
 * Holds what the update window shows and translates the updater's calls into it. The driver's
 * methods call the state's show methods, which store the callbacks, set the phase (emitting
 * phaseChanged) and then reveal the window. Answers travel back through those callbacks: the
 * offer's reply, the cancellation or the pending acknowledgement, run by a button or by
 * windowDidClose(). Callbacks are copied or moved out before they run, since they can re-enter the
 * state. Quitting to install goes through the shared UpdaterQuitCoordinator, which the driver arms
 * and, at the end of a cycle, clears.
 */
#include "settings/UpdaterViewState.h"

#include "windowing/CommandNames.h"

#include <QPointer>
#include <QStringDecoder>

namespace vivevod {

using Kind = UpdaterViewState::Phase::Kind;

UpdaterViewState::UpdaterViewState(QObject* parent) : QObject(parent) {}

// Records whether the window is wanted; whether it is really on screen is the separate mounted
// flag. The signal fires on a change only, so clearing the flag twice does not queue two closes.
void UpdaterViewState::setWindowVisible(bool visible) {
    if (m_windowVisible != visible) {
        m_windowVisible = visible;
        emit windowVisibleChanged(visible);
    }
}

void UpdaterViewState::setWindowMounted(bool mounted) {
    if (m_windowMounted != mounted) {
        m_windowMounted = mounted;
        emit windowMountedChanged(mounted);
    }
}

void UpdaterViewState::setRevealIsUserInitiated(bool userInitiated) {
    m_revealIsUserInitiated = userInitiated;
}

void UpdaterViewState::setCancellation(std::function<void()> cancel) {
    m_cancellation = std::move(cancel);
}

// Emits even when the kind stays the same, which is how new download counts reach the window.
void UpdaterViewState::setPhase(Phase phase) {
    m_phase = std::move(phase);
    emit phaseChanged();
}

// Posts the command just on the step from unwanted to wanted, so a run of progress updates does
// not keep raising the window. The flag is set before the post, so a reveal() made while it is
// handled returns at once.
void UpdaterViewState::reveal() {
    if (!m_windowVisible) {
        setWindowVisible(true);
        CommandNames::post(CommandNames::showUpdates);
    }
}

// The focus flag has to be set before reveal(), because the window reads it as it opens.
void UpdaterViewState::beginUserInitiatedCheck(std::function<void()> cancel) {
    m_cancellation = std::move(cancel);
    m_revealIsUserInitiated = true;
    setPhase(Phase::of(Kind::checking));
    reveal();
}

void UpdaterViewState::showAvailable(AvailableInfo info, bool userInitiated) {
    m_cancellation = nullptr;
    m_revealIsUserInitiated = userInitiated;
    Phase phase = Phase::of(Kind::available);
    phase.info = std::move(info);
    setPhase(std::move(phase));
    reveal();
}

// The acknowledgement is stored before the phase is announced, so whoever reacts to phaseChanged
// can already run it.
void UpdaterViewState::showUpToDate(std::function<void()> acknowledge) {
    m_cancellation = nullptr;
    m_pendingAcknowledgement = std::move(acknowledge);
    setPhase(Phase::of(Kind::upToDate));
    reveal();
}

void UpdaterViewState::showError(const QString& message, std::function<void()> acknowledge) {
    m_cancellation = nullptr;
    m_pendingAcknowledgement = std::move(acknowledge);
    Phase phase = Phase::of(Kind::error);
    phase.message = message;
    setPhase(std::move(phase));
    reveal();
}

// Called again for each progress step, so callers must pass the cancellation along every time; an
// empty one would take Cancel's effect away. Without an expected size the window shows a busy
// indicator.
void UpdaterViewState::showDownloading(quint64 bytesReceived, std::optional<quint64> bytesExpected,
                                       std::function<void()> cancel) {
    m_cancellation = std::move(cancel);
    Phase phase = Phase::of(Kind::downloading);
    phase.bytesReceived = bytesReceived;
    phase.bytesExpected = bytesExpected;
    setPhase(std::move(phase));
    reveal();
}

void UpdaterViewState::showVerified(const QString& path, std::function<void()> acknowledge,
                                    std::function<void()> quitToInstall) {
    m_cancellation = nullptr;
    m_pendingAcknowledgement = std::move(acknowledge);
    Phase phase = Phase::of(Kind::verified);
    phase.packagePath = path;
    phase.retry = std::move(quitToInstall);
    setPhase(std::move(phase));
    reveal();
}

// Counts as asked for by the writer, whatever came before, so the window takes the focus.
void UpdaterViewState::showUnavailable(std::function<void()> acknowledge) {
    m_cancellation = nullptr;
    m_pendingAcknowledgement = std::move(acknowledge);
    m_revealIsUserInitiated = true;
    setPhase(Phase::of(Kind::unavailable));
    reveal();
}

void UpdaterViewState::showExtracting(double progress) {
    m_cancellation = nullptr;
    Phase phase = Phase::of(Kind::extracting);
    phase.progress = progress;
    setPhase(std::move(phase));
    reveal();
}

void UpdaterViewState::showInstalling() {
    m_cancellation = nullptr;
    setPhase(Phase::of(Kind::installing));
    reveal();
}

void UpdaterViewState::showInstalledAndRelaunching() {
    m_cancellation = nullptr;
    setPhase(Phase::of(Kind::installedAndRelaunching));
    reveal();
}

// Leaves the wanted flag and any pending acknowledgement alone: the window stays open with an
// empty block until something stops wanting it.
void UpdaterViewState::resetToIdle() {
    setPhase(Phase::of(Kind::idle));
    m_cancellation = nullptr;
}

// Runs the callback at most once. It is moved out and the slot emptied first, so a callback that
// leads to a new result can store the next acknowledgement without having it wiped afterwards.
void UpdaterViewState::acknowledge() {
    std::function<void()> taken = std::move(m_pendingAcknowledgement);
    m_pendingAcknowledgement = nullptr;
    if (taken) {
        taken();
    }
}

// Settles whatever the phase still owes the updater when the writer closes the window. The wanted
// flag tells the cases apart: the program clears it before closing, so finding it set means a
// close by hand. It is cleared before the callbacks run, so one that ends the cycle does not
// announce it again.
void UpdaterViewState::windowDidClose() {
    setWindowMounted(false);
    if (!m_windowVisible) {
        return;  // closed by the program
    }
    setWindowVisible(false);
    switch (m_phase.kind) {
        case Kind::available:
            // A copy, because the reply may set a new phase and so destroy the stored function
            // while it is running.
            if (std::function<void(Choice)> reply = m_phase.info.reply) {
                reply(Choice::dismiss);
            }
            break;
        case Kind::checking:
        case Kind::downloading:
            if (std::function<void()> cancel = std::move(m_cancellation)) {
                m_cancellation = nullptr;
                cancel();
            }
            break;
        case Kind::upToDate:
        case Kind::error:
        case Kind::verified:
        case Kind::unavailable:
            acknowledge();
            break;
        // Returns without going idle, so the pending installation and its retry survive the close
        // and can be revealed again.
        case Kind::installPending:
            return;
        // Nothing to call here: closing does not stop an extraction or installation, and the next
        // show method reveals the window again.
        case Kind::idle:
        case Kind::extracting:
        case Kind::installing:
        case Kind::installedAndRelaunching:
            break;
    }
    setPhase(Phase::of(Kind::idle));
}

VivevodUserDriver::VivevodUserDriver(UpdaterViewState& state,
                                     std::shared_ptr<UpdatePromptSuppression> suppression,
                                     QObject* parent)
    : QObject(parent), m_state(state), m_suppression(std::move(suppression)) {}

void VivevodUserDriver::showUserInitiatedUpdateCheck(std::function<void()> cancel) {
    m_state.beginUserInitiatedCheck(std::move(cancel));
}

// Suppression compares the item's version, not the display version, and applies to background
// checks alone. After "Not Now", a background check that finds the same version is answered with a
// dismissal and no window, while a check the writer asks for still shows it.
void VivevodUserDriver::showUpdateFound(const Item& item, bool userInitiated,
                                        std::function<void(Choice)> reply) {
    const QString version = item.version;
    if (!userInitiated && m_suppression->dismissedVersion == version) {
        reply(Choice::dismiss);
        return;
    }
    // The wrapper remembers a dismissal, forgets it on install, and passes every choice on.
    auto wrapper = [suppression = m_suppression, version, reply](Choice choice) {
        if (choice == Choice::install) {
            suppression->dismissedVersion.reset();
        } else {
            suppression->dismissedVersion = version;
        }
        reply(choice);
    };
    UpdaterViewState::AvailableInfo info{item.displayVersion, std::nullopt, item.critical,
                                         std::move(wrapper)};
    m_state.showAvailable(std::move(info), userInitiated);
}

// Notes that come after the offer has gone are dropped. Bytes that are not valid UTF-8 are read as
// Latin-1, where each byte is a character: a lone 0xE9 becomes "é". The offer is copied whole and
// shown again, which keeps its reply and its focus flag.
void VivevodUserDriver::showUpdateReleaseNotes(const QByteArray& notes) {
    if (m_state.kind() != UpdaterViewState::Phase::Kind::available) {
        return;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(notes);
    if (utf8.hasError()) {
        text = QString::fromLatin1(notes);
    }
    UpdaterViewState::AvailableInfo info = m_state.phase().info;
    info.releaseNotesText = text;
    m_state.showAvailable(std::move(info), m_state.revealIsUserInitiated());
}

void VivevodUserDriver::showUpdateNotFound(std::function<void()> acknowledge) {
    m_state.showUpToDate(std::move(acknowledge));
}

void VivevodUserDriver::showUpdaterError(const QString& message,
                                         std::function<void()> acknowledge) {
    m_state.showError(message, std::move(acknowledge));
}

void VivevodUserDriver::showUpdatesUnavailable(std::function<void()> acknowledge) {
    m_state.showUnavailable(std::move(acknowledge));
}

void VivevodUserDriver::showDownloadInitiated(std::function<void()> cancel) {
    m_state.showDownloading(0, std::nullopt, std::move(cancel));
}

// Passes the current cancellation back in, since showDownloading() replaces it.
void VivevodUserDriver::showDownloadDidReceiveExpectedContentLength(quint64 length) {
    m_lastExpected = length;
    m_state.showDownloading(m_lastReceived, length, m_state.cancellation());
}

// `length` is the size of this chunk, not a total: chunks of 400,000 and 600,000 bytes show as
// "1.0 MB". The sum is cleared in dismissUpdateInstallation().
void VivevodUserDriver::showDownloadDidReceiveData(quint64 length) {
    m_lastReceived += length;
    m_state.showDownloading(m_lastReceived, m_lastExpected, m_state.cancellation());
}

namespace {

// Asks for the quit again, as the updater's: `showsInstalling` when the updater installs while
// the application quits (the window then says so).
std::function<void()> quitAgain(QPointer<VivevodUserDriver> driver, bool showsInstalling) {
    return [driver, showsInstalling] {
        if (driver && showsInstalling) {
            driver->state().showInstalling();
        }
        UpdaterQuitCoordinator& quit = UpdaterQuitCoordinator::shared();
        // The handler is gone once the cycle is dismissed, and a late click then does nothing. The
        // quit is marked before the handler starts it, and the handler runs from a copy because it
        // may lead to a dismissal that clears the stored one.
        if (quit.retryHandler) {
            quit.isUpdaterInitiatedTermination = true;
            std::function<void()> handler = quit.retryHandler;
            handler();
        }
    };
}

}  // namespace

// Stores how to quit again and what to do if the quit is cancelled. The coordinator is shared and
// can outlive this driver, so the callback holds a guarded pointer and does nothing once the
// driver is destroyed.
void VivevodUserDriver::armQuitCoordination(std::function<void()> retry, bool showsInstalling) {
    UpdaterQuitCoordinator& coordinator = UpdaterQuitCoordinator::shared();
    coordinator.retryHandler = std::move(retry);
    QPointer<VivevodUserDriver> self(this);
    coordinator.onTerminationCancelled = [self, showsInstalling] {
        if (!self) {
            return;
        }
        // The quit was cancelled: the installation waits in the window.
        UpdaterViewState& state = self->m_state;
        state.setCancellation(nullptr);
        UpdaterViewState::Phase phase =
            UpdaterViewState::Phase::of(UpdaterViewState::Phase::Kind::installPending);
        // The retry goes through quitAgain(), not straight to the handler, so a repeated quit is
        // marked as the updater's too.
        phase.retry = quitAgain(self, showsInstalling);
        state.setPhase(std::move(phase));
        state.reveal();
    };
}

void VivevodUserDriver::showDownloadVerified(const QString& path,
                                             std::function<void()> acknowledge) {
    // The package is the writer's to install once Vivevod has quit: the quit the window offers
    // is the updater's.
    std::function<void()> quitToInstall;
    // Arming comes before the window is shown, so that its quit button finds a handler. Without a
    // quit request the function stays empty and the button is left out.
    if (m_requestQuit) {
        armQuitCoordination(m_requestQuit, false);
        quitToInstall = quitAgain(QPointer<VivevodUserDriver>(this), false);
    }
    m_state.showVerified(path, std::move(acknowledge), std::move(quitToInstall));
}

// Ends a cycle. Clearing the wanted flag here makes the close that follows count as the program's,
// so windowDidClose() runs no callbacks. The byte counts restart from zero for the next download,
// and the coordinator lets go of the quit handlers so that an ordinary quit is not taken for the
// updater's.
void VivevodUserDriver::dismissUpdateInstallation() {
    m_state.resetToIdle();
    m_state.setWindowVisible(false);
    m_lastReceived = 0;
    m_lastExpected.reset();
    UpdaterQuitCoordinator& coordinator = UpdaterQuitCoordinator::shared();
    coordinator.isUpdaterInitiatedTermination = false;
    coordinator.retryHandler = nullptr;
    coordinator.onTerminationCancelled = nullptr;
}

void VivevodUserDriver::showUpdateInFocus() {
    m_state.reveal();
}

void VivevodUserDriver::showExtractionStarted() {
    m_state.showExtracting(0);
}

void VivevodUserDriver::showExtractionProgress(double progress) {
    m_state.showExtracting(progress);
}

// With the application already terminated there is no quit left to coordinate. Otherwise the
// handlers are armed first, so a cancelled quit turns this phase into installPending.
void VivevodUserDriver::showInstallingUpdate(bool applicationTerminated,
                                             std::function<void()> retryTerminating) {
    if (!applicationTerminated) {
        armQuitCoordination(std::move(retryTerminating), true);
        UpdaterQuitCoordinator::shared().isUpdaterInitiatedTermination = true;
    }
    m_state.showInstalling();
}

// Acknowledged at once, without waiting for a click, as this phase has no buttons.
void VivevodUserDriver::showUpdateInstalledAndRelaunched(std::function<void()> acknowledge) {
    m_state.showInstalledAndRelaunching();
    if (acknowledge) {
        acknowledge();
    }
}

}  // namespace vivevod
