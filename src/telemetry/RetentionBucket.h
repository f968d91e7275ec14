#pragma once

#include <QString>

#include <optional>

namespace vivevod {

class UserDefaults;

// How long it has been since the previous launch. Main thread.
struct RetentionBucket {
    enum class Bucket { firstLaunch, sameDay, day1, day2to7, day8to14, day15to30, day30plus };

    static constexpr const char* lastAppStartKey = "vivevod.telemetry.lastAppStartTimestamp";

    static QString rawValue(Bucket bucket);
    // The bucket of `elapsedSeconds` since the previous launch (each bound exclusive: exactly
    // one day is day1); not a number gives day30plus.
    static Bucket classify(double elapsedSeconds);
    // Reads the previous launch time, stores `now` (seconds since 1970) in its place and
    // classifies; firstLaunch when nothing above 0 was stored.
    static Bucket observeAndAdvance(double now, UserDefaults& defaults);
    // "0", "1", "2_7", "8_30" or "30_plus" for seconds since the first launch.
    static QString daysSinceInstallBucket(std::int64_t seconds);
};

}  // namespace vivevod
