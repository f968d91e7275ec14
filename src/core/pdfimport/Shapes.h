#pragma once

#include <QString>
#include <QStringView>

#include <unicode/regex.h>

#include <optional>
#include <utility>

namespace vivevod {

// The PDF importer's vocabulary of line shapes: the fixed regular expressions and the small
// predicates that say what a line of PDF text looks like (a scene heading, a transition, a
// character cue, a scene or page number, a date, a continuation marker, prose). Every stage of
// the importer asks these questions instead of carrying patterns of its own.
//
// Each pattern is an ICU expression compiled once per process on first use (thread-safe one-time
// initialisation), case-sensitive unless noted, with "^" and "$" anchoring at the whole string. A
// shape matches a text when it has a match anywhere in it. Every match is bounded in time: a
// match that runs beyond the limit (pathological input) counts as no match.
// The shapes the stages ask about most first run a few character checks that every match passes
// (a first character, a literal it must hold), so most lines never reach the engine.
//
// Everything here is a pure function of its arguments; callable from any thread (each thread
// keeps its own matchers, and its own table of the last few thousand cue answers).
struct Shapes {
    Shapes() = delete;

    // A slug line, optionally preceded by a scene number, an omitted-scene marker and a label.
    static const icu::RegexPattern& sceneHeadingShape();
    static const icu::RegexPattern& transitionShape();
    // An upper-case name of at most 31 characters with an optional upper-case extension in
    // parentheses and an optional trailing caret.
    static const icu::RegexPattern& cueShape();
    // A bare scene number: 12, 12A, 12., A12, 12.1.
    static const icu::RegexPattern& sceneNumberShape();
    // A bare page number, optionally after "p" or "page".
    static const icu::RegexPattern& pageNumberShape();
    // A numeric date anywhere in the text.
    static const icu::RegexPattern& dateShape();
    // Text that begins with "(".
    static const icu::RegexPattern& parentheticalOpenShape();
    // A whole-line (MORE) or (CONT'D) marker.
    static const icu::RegexPattern& continuationMarkerShape();
    // A continued extension anywhere in a cue: (CONT'D), (CONTINUED) and their spellings.
    static const icu::RegexPattern& contdSuffixShape();

    // The patterns the stages apply inline.
    // A trailing parenthetical (and caret), removed before the cue length test.
    static const icu::RegexPattern& trailingParenthetical();
    // A text made only of initials ("J.D.").
    static const icu::RegexPattern& initials();
    // A scene number at the start and at the end of a heading.
    static const icu::RegexPattern& leadingSceneNumber();
    static const icu::RegexPattern& trailingSceneNumber();
    // A cue extension that wrapped onto the line below the cue; case-insensitive.
    static const icu::RegexPattern& wrappedExtension();
    // A bare scene number as the reading order tests it.
    static const icu::RegexPattern& bareSceneNumber();

    // A match as a UTF-16 range of the text.
    struct Match {
        qsizetype start = 0;
        qsizetype end = 0;
    };

    static bool matches(const icu::RegexPattern& pattern, const QString& text);
    static std::optional<Match> firstMatch(const icu::RegexPattern& pattern, const QString& text);
    static QString removingFirstMatch(const icu::RegexPattern& pattern, const QString& text);
    static QString removingAllMatches(const icu::RegexPattern& pattern, const QString& text);

    // One of the 26 upper-case abbreviations a cue may contain ("MR", "DR", "SGT", ...).
    static bool isHonorific(QStringView word);

    // Whether the text has the shape of a character cue.
    static bool looksLikeCue(const QString& text);
    // Whether the text reads like prose: not empty, a letter first and some lower-case letter.
    static bool looksLikeProse(const QString& text);
    // The scene number printed at the start of a heading (absent when none) and the heading
    // without it; a trailing number equal to the leading one is removed too.
    static std::pair<std::optional<QString>, QString> splitSceneNumbers(const QString& text);
};

}  // namespace vivevod
