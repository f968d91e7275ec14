#pragma once

#include "shell/UpdaterViewState.h"

#include <QString>

#include <expected>
#include <optional>

namespace vivevod {

class AppUpdater;

// The one object that binds the update checker to the application: it owns the update window's
// state and the driver that turns the checker's reports into that state, and starts the checker
// once. Every update action of the application (the delayed background check at launch, the
// menu's "Check for Updates…") goes through `updater()`.
//
// Updates are checked and downloaded, never installed unverified: a package is offered only
// after its Ed25519 signature verifies against the key this build was made with, and on this
// platform installing means handing the verified file to the writer. A build without that key
// does not start the updater (the failure is logged); its checks still answer, through the same
// object, that no check is possible.
//
// Created on first use, on the main thread; main thread only.
class SoftwareUpdater {
  public:
    // The process-wide instance.
    static SoftwareUpdater& shared();

    // An updater over `updater` (tests make their own); starts it.
    explicit SoftwareUpdater(AppUpdater& updater);
    ~SoftwareUpdater();
    SoftwareUpdater(const SoftwareUpdater&) = delete;
    SoftwareUpdater& operator=(const SoftwareUpdater&) = delete;

    UpdaterViewState& viewState() { return m_viewState; }
    AppUpdater& updater() { return m_updater; }
    bool started() const { return m_started; }

    // The version the writer chose to skip: its offer is not shown again.
    const std::optional<QString>& dismissedVersion() const { return m_dismissedVersion; }
    void dismissVersion(const QString& version) { m_dismissedVersion = version; }

    // Why the updater cannot start, or nothing when it can.
    static std::optional<QString> startFailure(const AppUpdater& updater);

  private:
    void bindDriver();

    UpdaterViewState m_viewState;
    AppUpdater& m_updater;
    std::optional<QString> m_dismissedVersion;
    bool m_started = false;
};

}  // namespace vivevod
