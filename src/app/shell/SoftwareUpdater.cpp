#include "shell/SoftwareUpdater.h"

#include "AppUpdater.h"

#include <QLoggingCategory>

namespace vivevod {

namespace {
Q_LOGGING_CATEGORY(lcUpdater, "ziri.roredodaz.vivevod.shell.softwareUpdater", QtWarningMsg)
}  // namespace

SoftwareUpdater& SoftwareUpdater::shared() {
    // A function-local static: one creation, other first accesses wait for it.
    static SoftwareUpdater instance(AppUpdater::shared());
    return instance;
}

std::optional<QString> SoftwareUpdater::startFailure(const AppUpdater& updater) {
    if (!updater.hasSigningKey()) {
        return QStringLiteral("this build carries no update signing key");
    }
    return std::nullopt;
}

SoftwareUpdater::SoftwareUpdater(AppUpdater& updater) : m_updater(updater) {
    bindDriver();
    if (const std::optional<QString> failure = startFailure(updater)) {
        // An ordinary build without an update key, not a fault: one debug line (the shared
        // updater is made once a process). Logged verbatim: the description is an argument,
        // never a format.
        qCDebug(lcUpdater, "updater not started: %s", qUtf8Printable(*failure));
        return;
    }
    m_started = true;
}

SoftwareUpdater::~SoftwareUpdater() = default;

void SoftwareUpdater::bindDriver() {
    using Phase = UpdaterViewState::Phase;
    QObject* context = &m_viewState;
    QObject::connect(
        &m_updater, &AppUpdater::updateAvailable, context,
        [this](const AppUpdater::Release& release) {
            if (m_dismissedVersion == release.version && !m_viewState.revealIsUserInitiated()) {
                return;
            }
            m_viewState.setRelease(release);
            m_viewState.setPhase(Phase::updateAvailable);
        });
    QObject::connect(&m_updater, &AppUpdater::noUpdateAvailable, context,
                     [this] { m_viewState.setPhase(Phase::upToDate); });
    QObject::connect(&m_updater, &AppUpdater::checkFailed, context, [this](const QString& message) {
        m_viewState.setPhase(Phase::failed, message);
    });
    QObject::connect(&m_updater, &AppUpdater::verified, context,
                     [this](const QString& path) { m_viewState.setPhase(Phase::verified, path); });
    QObject::connect(
        &m_updater, &AppUpdater::verificationFailed, context,
        [this](const QString& message) { m_viewState.setPhase(Phase::failed, message); });
}

}  // namespace vivevod
