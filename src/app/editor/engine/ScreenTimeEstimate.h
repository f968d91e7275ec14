#pragma once

#include <QString>

#include <cstdint>

namespace vivevod {

// Screen time from page counts: one page is one minute.
struct ScreenTimeEstimate {
    ScreenTimeEstimate() = delete;

    static constexpr double secondsPerPage = 60;

    // Whole seconds for a page count, rounded half away from zero; 0 for a count that is zero,
    // negative, infinite or not a number.
    static std::int64_t seconds(double forPages);
    // "m:ss" under an hour, else "h:mm:ss"; a negative count gives zeros.
    static QString format(std::int64_t seconds);
};

}  // namespace vivevod
