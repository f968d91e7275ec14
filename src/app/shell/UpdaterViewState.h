#pragma once

#include "AppUpdater.h"

#include <QObject>
#include <QString>

#include <optional>

namespace vivevod {

// The observable state of the update window: where the current check or download stands, the
// release on offer and the last message. The update window is not built yet; the state is
// complete all the same, so that the window only has to observe it.
//
// Main thread only.
class UpdaterViewState : public QObject {
    Q_OBJECT
  public:
    enum class Phase { idle, checking, updateAvailable, upToDate, downloading, verified, failed };

    explicit UpdaterViewState(QObject* parent = nullptr) : QObject(parent) {}

    Phase phase() const { return m_phase; }
    const std::optional<AppUpdater::Release>& release() const { return m_release; }
    // The verified package (phase verified) or the failure (phase failed).
    const QString& message() const { return m_message; }
    // True while the writer asked for the check (the window then shows every outcome).
    bool revealIsUserInitiated() const { return m_revealIsUserInitiated; }

    void setPhase(Phase phase, const QString& message = {}) {
        m_phase = phase;
        m_message = message;
        emit changed();
    }
    void setRelease(const std::optional<AppUpdater::Release>& release) {
        m_release = release;
        emit changed();
    }
    void setRevealIsUserInitiated(bool userInitiated) { m_revealIsUserInitiated = userInitiated; }

  signals:
    void changed();

  private:
    Phase m_phase = Phase::idle;
    std::optional<AppUpdater::Release> m_release;
    QString m_message;
    bool m_revealIsUserInitiated = true;
};

}  // namespace vivevod
