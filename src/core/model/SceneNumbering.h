#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace vivevod {

// The rules of scene numbers. A writer forces the number of a heading by ending its text with
// the number between two "#" signs ("INT. HOUSE - DAY #12A#"); every other heading is numbered
// automatically. The forced-number pattern is FountainPatterns::sceneNumber(), the same object
// the Fountain vocabulary exposes.
//
// Pure functions without state; safe to call from any thread.
struct SceneNumbering {
    SceneNumbering() = delete;

    // The numbers to display, one per scene heading in document order. An absent entry, or one
    // that is empty once tabs and space separators are trimmed, gets the next automatic number.
    // A present entry is shown trimmed (line breaks kept); when it is a plain decimal integer of
    // 1 or more (optional sign, leading zeros allowed, within the signed 64-bit range) the
    // automatic numbering goes on from it, otherwise the automatic counter stays where it was.
    //
    // The automatic counter never wraps: it counts in unsigned 64-bit arithmetic, so after a
    // forced 9223372036854775807 the next automatic heading is 9223372036854775808, and it
    // stops rather than wraps at the unsigned limit.
    static std::vector<QString> resolve(const std::vector<std::optional<QString>>& forcedNumbers);

    // The forced number at the end of a heading text, trimmed of tabs and space separators; its
    // text is never empty. Nothing when the heading has none.
    static std::optional<QString> extractForced(const QString& from);

    // The number a heading has of its own, which resolve() takes in: `stored` (a locked number,
    // or one already taken out of the heading's text) trimmed of tabs and space separators, when
    // that leaves anything; else the number forced at the end of `headingText` (its line breaks
    // removed). Nothing without either.
    static std::optional<QString> ownNumber(const std::optional<QString>& stored,
                                            QString headingText);

    // The heading text without its forced number (from the opening to the closing "#") and
    // without the white space (line breaks included) then left at its end. A text without a
    // forced number comes back unchanged, not even trimmed.
    static QString stripForced(const QString& from);
};

}  // namespace vivevod
