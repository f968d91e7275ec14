#pragma once

#include "settings/UpdaterViewState.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>

class QTimer;

namespace vivevod {

class AppUpdater;
class UserDefaults;

// The process-wide owner of the update machinery: the update window's state, the user driver
// over it (with this run's prompt suppression) and the updater, kept for the life of the
// process. A build without the update signing key does not start the updater (one debug line
// says why). A build without the key or without a feed address offers no updates: its automatic
// checks are off, whatever the preference says, and a check the writer asks for says that
// updates are not available in this build.
//
// Background checks follow the Updates pane: while "vivevod.update.automaticChecks" is on
// (unset counts as on), one runs at the end of launch and then once per
// "vivevod.update.checkInterval" seconds (an hour while unset; at least a minute).
//
// Main thread only.
class SoftwareUpdates : public QObject {
    Q_OBJECT
  public:
    static SoftwareUpdates& shared();

    SoftwareUpdates(AppUpdater& updater, UserDefaults& defaults, QObject* parent = nullptr);
    ~SoftwareUpdates() override;

    UpdaterViewState& viewState() { return m_state; }
    VivevodUserDriver& driver() { return *m_driver; }
    AppUpdater& updater() { return m_updater; }
    bool started() const { return m_started; }

    // Why the updater cannot start, or nothing when it can.
    static std::optional<QString> startFailure(const AppUpdater& updater);

    // Whether this build offers updates at all (AppUpdater::updatesAvailable()).
    bool updatesAvailable() const;
    // Off in a build that offers no updates.
    bool automaticChecksEnabled() const;
    std::int64_t checkIntervalSeconds() const;
    // Whether a background check may run now: started, automatic checks on, nothing running.
    bool canCheckInBackground() const;
    // A background check now, and the next one after the interval.
    void checkInBackground();

  private:
    void scheduleNext();

    AppUpdater& m_updater;
    UserDefaults& m_defaults;
    UpdaterViewState m_state;
    std::unique_ptr<VivevodUserDriver> m_driver;
    QTimer* m_schedule;
    bool m_started = false;
};

}  // namespace vivevod
