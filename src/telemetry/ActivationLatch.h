#pragma once

#include "TelemetryEvent.h"

#include <QString>
#include <QVariantMap>

#include <cstdint>

namespace vivevod {

class TelemetryClient;
class UserDefaults;

// One-shot activation events under a Boolean user default, and the first-launch stamp they
// measure from. Main thread (the user defaults).
struct ActivationLatch {
    static constexpr const char* firstLaunchKey = "vivevod.telemetry.firstLaunchTimestamp";

    // Stores the current time (seconds since 1970) under firstLaunchKey unless anything is
    // stored there.
    static void stampFirstLaunchIfNeeded(UserDefaults& defaults, double now);
    // False when the flag under `key` is already set. Otherwise sets it (before sending, so the
    // latch is spent even when the opt-in drops the event), adds "time_since_install_sec" to the
    // properties and captures the event through the ordinary path; true.
    static bool fireOnce(const QString& key, TelemetryEvent event, const QVariantMap& properties,
                         UserDefaults& defaults, TelemetryClient& client);
    // Whole seconds since the stored first launch; 0 when none is stored or under one second.
    static std::int64_t secondsSinceFirstLaunch(UserDefaults& defaults, double now);
};

}  // namespace vivevod
