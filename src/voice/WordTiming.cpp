/*
 * Finds the word spoken at a given time and fits raw timings to a line's length.
 */
#include "WordTiming.h"

#include <algorithm>
#include <cmath>

namespace vivevod {

std::optional<std::size_t> word_timings::index(const std::vector<WordTiming>& timings,
                                               double time) {
    if (timings.empty() || std::isnan(time)) {
        return std::nullopt;
    }
    const double end = timings.back().start + timings.back().duration;
    if (time >= end) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < timings.size(); ++i) {
        // A pause yields the word after it: with words at 0-1 s and 2-3 s, time 1.5 skips the
        // first and returns index 1.
        if (timings[i].start + timings[i].duration > time) {
            return i;
        }
    }
    return std::nullopt;
}

std::vector<WordTiming> word_timings::clamped(std::vector<WordTiming> timings,
                                              std::int64_t utf16Length) {
    const std::int64_t length = std::max<std::int64_t>(utf16Length, 0);
    std::erase_if(timings, [](const WordTiming& word) {
        return !std::isfinite(word.start) || !std::isfinite(word.duration) || word.start < 0 ||
               word.duration < 0;
    });
    for (WordTiming& word : timings) {
        word.location = std::clamp<std::int64_t>(word.location, 0, length);
        // The location is clamped first because the room left depends on it: in a line of 10,
        // location 8 with length 5 becomes 8 with 2.
        word.length = std::clamp<std::int64_t>(word.length, 0, length - word.location);
    }
    return timings;
}

}  // namespace vivevod
