#pragma once

#include "platform/AppUpdater.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vivevod {

// The observable state of the update window: what it shows (the phase with its payload), the
// updater's pending acknowledgement and cancellation, and whether the window is wanted and on
// screen. The user driver writes it; the update window draws it and calls back into it.
//
// Main thread only.
class UpdaterViewState : public QObject {
    Q_OBJECT
  public:
    using Choice = UpdateUserDriver::Choice;

    struct AvailableInfo {
        QString displayVersion;
        std::optional<QString> releaseNotesText;
        bool isCriticalUpdate = false;
        std::function<void(Choice)> reply;
    };

    struct Phase {
        enum class Kind {
            idle,
            checking,
            available,
            upToDate,
            downloading,
            // This platform's end of an accepted update: the package verified and shown; the
            // writer may quit so as to install it.
            verified,
            // A build without an update feed or signing key: updates are not available in it.
            unavailable,
            extracting,
            installPending,
            installing,
            installedAndRelaunching,
            error,
        };
        Kind kind = Kind::idle;
        AvailableInfo info;                    // available
        quint64 bytesReceived = 0;             // downloading
        std::optional<quint64> bytesExpected;  // downloading
        double progress = 0;                   // extracting
        std::function<void()> retry;           // installPending, verified: ask for the quit
        QString message;                       // error
        QString packagePath;                   // verified

        static Phase of(Kind kind) {
            Phase phase;
            phase.kind = kind;
            return phase;
        }
    };

    explicit UpdaterViewState(QObject* parent = nullptr);

    const Phase& phase() const { return m_phase; }
    Phase::Kind kind() const { return m_phase.kind; }
    bool hasPendingAcknowledgement() const { return bool(m_pendingAcknowledgement); }
    const std::function<void()>& cancellation() const { return m_cancellation; }
    bool isWindowVisible() const { return m_windowVisible; }
    bool isWindowMounted() const { return m_windowMounted; }
    bool revealIsUserInitiated() const { return m_revealIsUserInitiated; }

    // Each notifies only when the value changes.
    void setWindowVisible(bool visible);
    void setWindowMounted(bool mounted);
    void setRevealIsUserInitiated(bool userInitiated);
    void setCancellation(std::function<void()> cancel);
    void setPhase(Phase phase);

    // Shows the window: when it is not wanted yet, wants it and posts "vivevod.showUpdates".
    void reveal();
    void beginUserInitiatedCheck(std::function<void()> cancel);
    void showAvailable(AvailableInfo info, bool userInitiated);
    void showUpToDate(std::function<void()> acknowledge);
    void showError(const QString& message, std::function<void()> acknowledge);
    void showDownloading(quint64 bytesReceived, std::optional<quint64> bytesExpected,
                         std::function<void()> cancel);
    // `quitToInstall`: asks the application to quit so that the writer can install the
    // package; none when nothing can ask.
    void showVerified(const QString& path, std::function<void()> acknowledge,
                      std::function<void()> quitToInstall = {});
    void showUnavailable(std::function<void()> acknowledge);
    void showExtracting(double progress);
    void showInstalling();
    void showInstalledAndRelaunching();
    void resetToIdle();
    // Takes the pending acknowledgement and calls it.
    void acknowledge();
    // The window left the screen; when the writer closed it (it was still wanted), settles the
    // phase: an offer is dismissed, a check or download cancelled, a result acknowledged, a
    // pending installation kept.
    void windowDidClose();

  signals:
    void phaseChanged();
    void windowVisibleChanged(bool visible);
    void windowMountedChanged(bool mounted);

  private:
    Phase m_phase;
    std::function<void()> m_pendingAcknowledgement;
    std::function<void()> m_cancellation;
    bool m_windowVisible = false;
    bool m_windowMounted = false;
    bool m_revealIsUserInitiated = true;
};

// The version the writer last skipped or dismissed, kept in memory for this run only.
struct UpdatePromptSuppression {
    std::optional<QString> dismissedVersion;
};

// The application's user driver: every report of the updater becomes a change of the view
// state. A background check that finds the version the writer dismissed in this run is
// answered dismiss at once and shows nothing.
//
// This platform's updater does not install: it ends with the verified package handed to the
// writer, who installs it once Vivevod has quit. That hand-over stores the quit request in
// UpdaterQuitCoordinator; the window's "Quit to Install" marks the quit as the updater's (so it
// asks no confirmation, though unsaved scripts are still reviewed) and asks for it; a cancelled
// quit leaves the installation pending in the window, which offers the quit again.
//
// Main thread only.
class VivevodUserDriver : public QObject, public UpdateUserDriver {
    Q_OBJECT
  public:
    VivevodUserDriver(UpdaterViewState& state, std::shared_ptr<UpdatePromptSuppression> suppression,
                      QObject* parent = nullptr);

    UpdaterViewState& state() { return m_state; }
    const UpdatePromptSuppression& suppression() const { return *m_suppression; }
    // How the application is asked to quit (its quit path, with its review of unsaved
    // scripts); none: a verified package offers no quit.
    void setQuitRequest(std::function<void()> requestQuit) {
        m_requestQuit = std::move(requestQuit);
    }

    // -- UpdateUserDriver --
    void showUserInitiatedUpdateCheck(std::function<void()> cancel) override;
    void showUpdateFound(const Item& item, bool userInitiated,
                         std::function<void(Choice)> reply) override;
    void showUpdateReleaseNotes(const QByteArray& notes) override;
    void showUpdateNotFound(std::function<void()> acknowledge) override;
    void showUpdaterError(const QString& message, std::function<void()> acknowledge) override;
    void showUpdatesUnavailable(std::function<void()> acknowledge) override;
    void showDownloadInitiated(std::function<void()> cancel) override;
    void showDownloadDidReceiveExpectedContentLength(quint64 length) override;
    void showDownloadDidReceiveData(quint64 length) override;
    void showDownloadVerified(const QString& path, std::function<void()> acknowledge) override;
    void dismissUpdateInstallation() override;
    void showUpdateInFocus() override;

    // The steps of an installation that replaces the running application. This platform's
    // updater ends with the verified package and does not call them.
    void showExtractionStarted();
    void showExtractionProgress(double progress);
    void showInstallingUpdate(bool applicationTerminated, std::function<void()> retryTerminating);
    void showUpdateInstalledAndRelaunched(std::function<void()> acknowledge);

  private:
    // Stores `retry` as the coordinator's quit request and the hand-back of a cancelled quit.
    void armQuitCoordination(std::function<void()> retry, bool showsInstalling);

    UpdaterViewState& m_state;
    std::shared_ptr<UpdatePromptSuppression> m_suppression;
    std::function<void()> m_requestQuit;
    quint64 m_lastReceived = 0;
    std::optional<quint64> m_lastExpected;
};

}  // namespace vivevod
