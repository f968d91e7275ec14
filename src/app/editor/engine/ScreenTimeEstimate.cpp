/*
 * Turns page counts into whole seconds and seconds into clock text: 1.5 pages give 90 seconds,
 * shown as "1:30".
 */
#include "editor/engine/ScreenTimeEstimate.h"

#include <cmath>
#include <limits>

namespace vivevod {

std::int64_t ScreenTimeEstimate::seconds(double forPages) {
    if (!std::isfinite(forPages) || forPages <= 0) {
        return 0;
    }
    const double value = std::round(forPages * secondsPerPage);
    // As a double the limit rounds up to 2^63, which the integer cannot hold, so the equal case
    // must saturate too.
    if (value >= double(std::numeric_limits<std::int64_t>::max())) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return std::int64_t(value);
}

QString ScreenTimeEstimate::format(std::int64_t seconds) {
    const std::int64_t s = seconds < 0 ? 0 : seconds;
    if (s < 3600) {
        return QString::asprintf("%d:%02d", int(s / 60), int(s % 60));
    }
    return QString::asprintf("%lld:%02d:%02d", static_cast<long long>(s / 3600),
                             int((s % 3600) / 60), int(s % 60));
}

}  // namespace vivevod
