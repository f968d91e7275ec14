#include "model/SceneNumbering.h"

#include "fountain/FountainPatterns.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <limits>
#include <memory>

namespace vivevod {

namespace {

bool isBlank(char16_t c) {
    return c == u'\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

QString trimmedBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin).unicode())) {
        ++begin;
    }
    while (end > begin && isBlank(text.at(end - 1).unicode())) {
        --end;
    }
    return (begin == 0 && end == text.size()) ? text : text.mid(begin, end - begin);
}

struct MatchRange {
    qsizetype start = 0;
    qsizetype end = 0;
};

// The first (leftmost) match of the forced-number pattern in the whole text.
std::optional<MatchRange> firstForcedNumber(const QString& text) {
    if (text.size() > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    const icu::UnicodeString input(false, reinterpret_cast<const UChar*>(text.utf16()),
                                   static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(
        FountainPatterns::sceneNumber().matcher(input, status));
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) {
        return std::nullopt;
    }
    const int32_t start = matcher->start(status);
    const int32_t end = matcher->end(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return MatchRange{start, end};
}

// A plain decimal integer: an optional "+" or "-", one or more ASCII digits and nothing else,
// within the signed 64-bit range.
std::optional<std::int64_t> plainInteger(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    const std::uint64_t limit =
        std::uint64_t(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        if (magnitude > (limit - (c - u'0')) / 10) {
            return std::nullopt;  // beyond the signed 64-bit range
        }
        magnitude = magnitude * 10 + (c - u'0');
    }
    if (!negative) {
        return std::int64_t(magnitude);
    }
    return magnitude == limit ? std::numeric_limits<std::int64_t>::min() : -std::int64_t(magnitude);
}

}  // namespace

std::vector<QString> SceneNumbering::resolve(
    const std::vector<std::optional<QString>>& forcedNumbers) {
    std::vector<QString> result;
    result.reserve(forcedNumbers.size());
    // Unsigned so that the value after the largest forced integer (2^63 - 1) is still counted
    // exactly; saturating so that it can never wrap around.
    std::uint64_t counter = 1;
    const auto advance = [](std::uint64_t value) {
        std::uint64_t next = 0;
        return __builtin_add_overflow(value, std::uint64_t(1), &next)
                   ? std::numeric_limits<std::uint64_t>::max()
                   : next;
    };
    for (const std::optional<QString>& entry : forcedNumbers) {
        const QString forced = entry ? trimmedBlanks(*entry) : QString();
        if (!forced.isEmpty()) {
            result.push_back(forced);
            if (const std::optional<std::int64_t> value = plainInteger(forced);
                value && *value >= 1) {
                counter = advance(std::uint64_t(*value));
            }
            continue;
        }
        result.push_back(QString::number(counter));
        counter = advance(counter);
    }
    return result;
}

std::optional<QString> SceneNumbering::extractForced(const QString& from) {
    const std::optional<MatchRange> match = firstForcedNumber(from);
    if (!match) {
        return std::nullopt;
    }
    const qsizetype length = match->end - match->start;
    if (length < 2 || from.at(match->start) != u'#' || from.at(match->end - 1) != u'#') {
        return std::nullopt;
    }
    return trimmedBlanks(from.mid(match->start + 1, length - 2));
}

QString SceneNumbering::stripForced(const QString& from) {
    const std::optional<MatchRange> match = firstForcedNumber(from);
    if (!match) {
        return from;
    }
    QString text = from;
    text.remove(match->start, match->end - match->start);
    while (!text.isEmpty() && u_isUWhiteSpace(text.back().unicode())) {
        text.chop(1);
    }
    return text;
}

}  // namespace vivevod
