/*
 * Finds, removes and assigns scene numbers. Both extractForced() and stripForced() start from the
 * same pattern search, so they agree on where a forced number stands. The ownNumber() function
 * picks the stored or forced number of one heading, and resolve() turns the list of such numbers
 * into the ones to display, in document order.
 */
#include "model/SceneNumbering.h"

#include "fountain/FountainPatterns.h"
#include "text/ScreenplayText.h"

#include <unicode/uchar.h>

#include <cstdint>
#include <limits>
#include <memory>

namespace vivevod {

namespace {

// Half-open range in UTF-16 units, which ICU and QString both count in, so the offsets need no
// conversion.
struct MatchRange {
    qsizetype start = 0;
    qsizetype end = 0;
};

// The first (leftmost) match of the forced-number pattern in the whole text.
std::optional<MatchRange> firstForcedNumber(const QString& text) {
    // A forced number is held between two "#": a text without one is not matched.
    if (!text.contains(u'#') || !text::fitsIcu(text)) {
        return std::nullopt;
    }
    // The ICU matcher keeps a reference to its input, so this string must outlive it.
    const icu::UnicodeString input = text::icuAlias(text);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(
        FountainPatterns::sceneNumber().matcher(input, status));
    // The first status test keeps a matcher that could not be created from being used; the second
    // catches an error raised by the search itself.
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
        const QString forced = entry ? text::trimmedBlanks(*entry) : QString();
        if (!forced.isEmpty()) {
            result.push_back(forced);
            // Entries absent, "5", absent, "12A", absent give 1, 5, 6, 12A, 7. A smaller forced
            // number moves the counter back, so later numbers can repeat earlier ones.
            if (const std::optional<std::int64_t> value = text::parseDecimalInteger(forced);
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
    // A length of at least 2 makes the opening and closing signs two different characters. For
    // "#12A#" the length is 5 and the 3 characters between them are taken.
    if (length < 2 || from.at(match->start) != u'#' || from.at(match->end - 1) != u'#') {
        return std::nullopt;
    }
    return text::trimmedBlanks(from.mid(match->start + 1, length - 2));
}

std::optional<QString> SceneNumbering::ownNumber(const std::optional<QString>& stored,
                                                 QString headingText) {
    if (stored) {
        if (QString trimmed = text::trimmedBlanks(*stored); !trimmed.isEmpty()) {
            return trimmed;
        }
    }
    // Works on the by-value copy. Nothing replaces a line break, so the text on either side of it
    // is joined.
    headingText.remove(u'\n');
    std::optional<QString> forced = extractForced(text::trimmedBlanks(headingText));
    // A number that is blank between its signs counts as none.
    return forced && !forced->isEmpty() ? forced : std::nullopt;
}

QString SceneNumbering::stripForced(const QString& from) {
    const std::optional<MatchRange> match = firstForcedNumber(from);
    if (!match) {
        return from;
    }
    QString text = from;
    text.remove(match->start, match->end - match->start);
    // Unicode white space lies within single UTF-16 units, so chopping one unit at a time cannot
    // split a surrogate pair.
    while (!text.isEmpty() && u_isUWhiteSpace(text.back().unicode())) {
        text.chop(1);
    }
    return text;
}

}  // namespace vivevod
