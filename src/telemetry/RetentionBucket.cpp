/*
 * Sorts elapsed time into named ranges for reporting, counted from the previous launch or from the
 * first. observeAndAdvance() reads and moves the stored launch time in one call, then leaves the
 * choice to classify().
 */
#include "RetentionBucket.h"

#include "platform/UserDefaults.h"

#include <cmath>

namespace vivevod {

QString RetentionBucket::rawValue(Bucket bucket) {
    switch (bucket) {
        case Bucket::firstLaunch:
            return QStringLiteral("first_launch");
        case Bucket::sameDay:
            return QStringLiteral("same_day");
        case Bucket::day1:
            return QStringLiteral("day_1");
        case Bucket::day2to7:
            return QStringLiteral("day_2_7");
        case Bucket::day8to14:
            return QStringLiteral("day_8_14");
        case Bucket::day15to30:
            return QStringLiteral("day_15_30");
        case Bucket::day30plus:
            return QStringLiteral("day_30_plus");
    }
    return {};
}

RetentionBucket::Bucket RetentionBucket::classify(double elapsed) {
    constexpr double day = 86400;
    if (std::isnan(elapsed)) {
        return Bucket::day30plus;
    }
    // A negative gap, from a clock set back between launches, lands here too.
    if (elapsed < day) {
        return Bucket::sameDay;
    }
    if (elapsed < 2 * day) {
        return Bucket::day1;
    }
    if (elapsed < 8 * day) {
        return Bucket::day2to7;
    }
    if (elapsed < 15 * day) {
        return Bucket::day8to14;
    }
    // Whole days decide: 30.5 days is still day15to30, and day30plus starts at 31 full days.
    if (elapsed < 31 * day) {
        return Bucket::day15to30;
    }
    return Bucket::day30plus;
}

RetentionBucket::Bucket RetentionBucket::observeAndAdvance(double now, UserDefaults& defaults) {
    const QString key = QString::fromLatin1(lastAppStartKey);
    const double previous = defaults.doubleForKey(key);
    // Overwritten before classifying, so a second call in the same launch would measure from the
    // first and give sameDay.
    defaults.setDouble(key, now);
    if (!(previous > 0)) {
        return Bucket::firstLaunch;
    }
    return classify(now - previous);
}

QString RetentionBucket::daysSinceInstallBucket(std::int64_t seconds) {
    if (seconds < 86400) {
        return QStringLiteral("0");
    }
    if (seconds < 172800) {
        return QStringLiteral("1");
    }
    // The division drops the part day: 700000 seconds is 8 days, so "8_30".
    const std::int64_t days = seconds / 86400;
    if (days < 8) {
        return QStringLiteral("2_7");
    }
    if (days < 31) {
        return QStringLiteral("8_30");
    }
    return QStringLiteral("30_plus");
}

}  // namespace vivevod
