/*
 * Runs background update checks on a single-shot timer, provided the build has a signing key. The
 * constructor hands the updater a user driver and sets m_started; it does not arm the timer, so a
 * first call to scheduleNext() or checkInBackground() begins the cycle. Each timeout then checks
 * if allowed and arms the timer again with the interval currently stored.
 */
#include "settings/SoftwareUpdates.h"

#include "platform/AppUpdater.h"
#include "platform/UserDefaults.h"

#include <QLoggingCategory>
#include <QTimer>

namespace vivevod {

namespace {
// The threshold is warning, so the debug line about a missing key shows only when logging rules
// turn it on.
Q_LOGGING_CATEGORY(lcUpdates, "ziri.roredodaz.vivevod.settings.softwareUpdates", QtWarningMsg)

constexpr std::int64_t defaultInterval = 3600;
constexpr std::int64_t shortestInterval = 60;
}  // namespace

SoftwareUpdates& SoftwareUpdates::shared() {
    // A function-local static: one creation, other first accesses wait for it.
    static SoftwareUpdates* instance =
        new SoftwareUpdates(AppUpdater::shared(), UserDefaults::standard());
    return *instance;
}

std::optional<QString> SoftwareUpdates::startFailure(const AppUpdater& updater) {
    if (!updater.hasSigningKey()) {
        return QStringLiteral("this build carries no update signing key");
    }
    return std::nullopt;
}

SoftwareUpdates::SoftwareUpdates(AppUpdater& updater, UserDefaults& defaults, QObject* parent)
    : QObject(parent),
      m_updater(updater),
      m_defaults(defaults),
      m_driver(std::make_unique<VivevodUserDriver>(m_state,
                                                   std::make_shared<UpdatePromptSuppression>())),
      m_schedule(new QTimer(this)) {
    m_updater.setUserDriver(m_driver.get());
    m_schedule->setSingleShot(true);
    connect(m_schedule, &QTimer::timeout, this, &SoftwareUpdates::checkInBackground);
    if (const std::optional<QString> failure = startFailure(updater)) {
        // An ordinary build without an update key, not a fault: one debug line. Logged
        // verbatim: the description is an argument, never a format.
        qCDebug(lcUpdates, "updater not started: %s", qUtf8Printable(*failure));
        return;
    }
    m_started = true;
}

// The body runs before the members are destroyed, so the updater lets go of m_driver while it
// still exists.
SoftwareUpdates::~SoftwareUpdates() {
    m_updater.setUserDriver(nullptr);
}

bool SoftwareUpdates::updatesAvailable() const {
    return m_updater.updatesAvailable();
}

bool SoftwareUpdates::automaticChecksEnabled() const {
    if (!updatesAvailable()) {
        return false;
    }
    const QString key = QString::fromLatin1(AppUpdater::automaticChecksKey);
    return m_defaults.objectForKey(key) ? m_defaults.boolForKey(key) : true;
}

// With nothing stored the result is 3600; a stored 10, 0 or negative number becomes 60, and 7200
// stays.
std::int64_t SoftwareUpdates::checkIntervalSeconds() const {
    const QString key = QString::fromLatin1(AppUpdater::checkIntervalKey);
    const std::int64_t stored =
        m_defaults.objectForKey(key) ? m_defaults.integerForKey(key) : defaultInterval;
    return std::max(stored, shortestInterval);
}

bool SoftwareUpdates::canCheckInBackground() const {
    return m_started && automaticChecksEnabled() && m_updater.canCheckForUpdates();
}

void SoftwareUpdates::checkInBackground() {
    if (canCheckInBackground()) {
        m_updater.checkForUpdatesInBackground();
    }
    // Armed even when the check was skipped, so automatic checks switched on later resume at a
    // following timeout.
    scheduleNext();
}

void SoftwareUpdates::scheduleNext() {
    if (!m_started) {
        return;
    }
    m_schedule->start(std::chrono::seconds(checkIntervalSeconds()));
}

}  // namespace vivevod
