#pragma once

#include "json/JsonRecord.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vivevod {

// Where one spoken word lies in the line (UTF-16 code units) and in the clip (seconds).
struct WordTiming {
    std::int64_t location = 0;
    std::int64_t length = 0;
    double start = 0;
    double duration = 0;

    static constexpr auto jsonFields() {
        return json::fields(json::field("location", &WordTiming::location),
                            json::field("length", &WordTiming::length),
                            json::field("start", &WordTiming::start),
                            json::field("duration", &WordTiming::duration));
    }
    static WordTiming fromJson(json::Ref value, json::DecodeContext& ctx) {
        return json::readRecord<WordTiming>(value, ctx);
    }
    void toJson(json::Writer& writer) const { json::writeRecord(writer, *this); }

    friend bool operator==(const WordTiming&, const WordTiming&) = default;
};

namespace word_timings {

// The index of the word spoken at `time` seconds: the first word, scanning from the front,
// whose end lies after `time`; nothing for an empty list, a time at or after the last word's
// end, or a time that is not a number.
std::optional<std::size_t> index(const std::vector<WordTiming>& timings, double time);

// The timings that can be trusted for a line of `utf16Length` code units: a word whose start or
// duration is not a finite number, or is negative, is dropped; ranges are clamped into the line.
std::vector<WordTiming> clamped(std::vector<WordTiming> timings, std::int64_t utf16Length);

}  // namespace word_timings

}  // namespace vivevod
