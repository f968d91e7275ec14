#pragma once

#include "RetentionBucket.h"
#include "TelemetryConfig.h"
#include "TelemetrySink.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace vivevod {

class UserDefaults;

// Launch telemetry, run once at launch (the application's telemetry step): reads the analytics
// configuration, establishes the install id and the first-launch time, configures the telemetry
// client with the analytics sink and the writer's opt-in ("vivevod.analyticsEnabled", absent
// or not a Boolean: off), and sends, in order: "app:version_install" when the version changed
// (with "prior_version", null when none was recorded), "app_start", "retention:returning_user"
// (not on the first launch) and "app:unclean_exit" when the previous run did not end normally.
// At quit (the application's aboutToQuit) it sends "app_quit" with "session_duration_ms" and
// records the clean exit. It follows the sign-in notifications: identify on a change of user,
// anonymous on sign-out, and the sign-in, sign-out and exchange-failure events. Finally it starts
// the performance aggregator's minute flush.
//
// The launch super properties travel only on "app_start", "app:version_install" and "app_quit":
// "app_version", "app_build", "platform" ("linux-native"), "os_version" (from /etc/os-release),
// "device_model" (/sys/class/dmi/id/product_name, else the device tree's model), "locale",
// "install_id", "retention_bucket". No event carries a path, a file name or script text.
//
// Main thread.
struct TelemetryBootstrap {
    static constexpr const char* analyticsEnabledDefaultsKey = "vivevod.analyticsEnabled";
    static constexpr const char* lastVersionDefaultsKey = "vivevod.telemetry.lastVersion";
    static constexpr const char* priorRunCleanExitKey = "vivevod.telemetry.priorRunCleanExit";

    struct Platform {
        QString name;
        QString osVersion;
        QString deviceModel;
        static const Platform& current();
        // The pieces, from files a test can name.
        static QString osVersionFrom(const QString& osReleasePath);
        static QString deviceModelFrom(const QString& dmiPath, const QString& deviceTreePath);
    };

    struct Inputs {
        std::optional<TelemetryConfig> config;
        QString version;  // "?" when empty
        QString build;    // "?" when empty
        // The sink made from the configuration (the analytics service sink when unset).
        std::function<std::shared_ptr<TelemetrySink>(const TelemetryConfig&)> makeSink;
        // Seconds since 1970 (the wall clock when unset).
        std::function<double()> now;
        // The quit handler's flush of the sink, in milliseconds.
        int quitFlushTimeoutMs = 1500;
    };

    // False when there is no configuration: then nothing is configured or sent.
    static bool start(UserDefaults& defaults, Inputs inputs);
    // The quit step (run by aboutToQuit; tests call it): "app_quit", then the clean-exit record
    // in `defaults`, then the sink's last batch.
    static void handleWillTerminate(UserDefaults& defaults);
    // The super properties of this launch (empty before start()).
    static QVariantMap superProperties();
};

}  // namespace vivevod
