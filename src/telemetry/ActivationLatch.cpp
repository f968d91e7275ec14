/*
 * Keeps the first-launch time and one flag per key in the user defaults, so that an event fires
 * once per key and carries the time since that launch. The stamp has to be stored before
 * fireOnce() runs, or the age is sent as 0.
 */
#include "ActivationLatch.h"

#include "TelemetryClient.h"
#include "platform/UserDefaults.h"

#include <QDateTime>

namespace vivevod {

void ActivationLatch::stampFirstLaunchIfNeeded(UserDefaults& defaults, double now) {
    if (!defaults.objectForKey(QString::fromLatin1(firstLaunchKey))) {
        defaults.setDouble(QString::fromLatin1(firstLaunchKey), now);
    }
}

bool ActivationLatch::fireOnce(const QString& key, TelemetryEvent event,
                               const QVariantMap& properties, UserDefaults& defaults,
                               TelemetryClient& client) {
    if (defaults.boolForKey(key)) {
        return false;
    }
    defaults.setBool(key, true);
    QVariantMap withAge = properties;
    withAge.insert(QStringLiteral("time_since_install_sec"),
                   qint64(secondsSinceFirstLaunch(
                       defaults, double(QDateTime::currentMSecsSinceEpoch()) / 1000.0)));
    client.capture(event, withAge);
    return true;
}

std::int64_t ActivationLatch::secondsSinceFirstLaunch(UserDefaults& defaults, double now) {
    const double first = defaults.doubleForKey(QString::fromLatin1(firstLaunchKey));
    if (!(first > 0)) {
        return 0;
    }
    const double elapsed = now - first;
    // A clock set back since the stamp gives a negative span, which counts as 0; 0.9 also gives 0,
    // and 12.7 gives 12.
    if (!(elapsed >= 1)) {
        return 0;
    }
    return std::int64_t(elapsed);
}

}  // namespace vivevod
