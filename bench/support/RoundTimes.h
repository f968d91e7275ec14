#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace vivevod::bench {

// The median and the 99th percentile (nearest rank) of a set of timings, for benchmarks that
// alternate their own runs with a peer's and print both.
struct RoundTimes {
    double median = 0;
    double p99 = 0;
};

inline RoundTimes roundTimes(std::vector<double> times) {
    if (times.empty()) {
        return {};
    }
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    const double middle = n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    const std::size_t rank = std::size_t(std::ceil(0.99 * double(n)));
    return {middle, times[std::clamp<std::size_t>(rank, 1, n) - 1]};
}

}  // namespace vivevod::bench
