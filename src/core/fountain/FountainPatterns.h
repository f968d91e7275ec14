#pragma once

#include <QString>

#include <unicode/regex.h>

namespace vivevod {

// The line-level vocabulary of the Fountain notation, shared by the editor, the Fountain reader
// and writer, scene numbering and PDF export.
//
// Every pattern is an ICU regular expression compiled once per process, on the first call of its
// accessor (thread-safe one-time initialisation), and shared read-only afterwards. Matching
// needs a matcher of its own per call: create it from the pattern (`pattern.matcher(...)`) and
// never share it between threads. Patterns are applied to the whole string and positions are
// UTF-16 offsets into the QString.
struct FountainPatterns {
    FountainPatterns() = delete;

    // A scene heading line: optional "OMIT", INT / EXT / EST / INT/EXT / I/E / E/I, then a bare
    // full stop or a location, with an optional forced scene number. Case-insensitive.
    static const icu::RegexPattern& sceneHeader();
    // A forced scene number "#...#" at the very end of a heading. Case-insensitive.
    static const icu::RegexPattern& sceneNumber();
    // "=" (not "==") followed by text.
    static const icu::RegexPattern& synopsis();
    // "... TO:", FADE IN/OUT/TO BLACK with ":" or ".", CUT/SMASH CUT/MATCH CUT/DISSOLVE/WIPE/
    // TRANSITION with ":". Case-insensitive.
    static const icu::RegexPattern& transition();
    // The shape of a character cue as the Fountain reader and writer see it.
    static const icu::RegexPattern& cueLineShape();
    // The character cue of the one-line classifier.
    static const icu::RegexPattern& character();
    // A caret at the end of the text (the right-hand cue of dual dialogue).
    static const icu::RegexPattern& dualDialog();
    // ">text<".
    static const icu::RegexPattern& center();
    // "(" with no closing parenthesis except, optionally, at the end.
    static const icu::RegexPattern& parenthetical();
    // Three or more "=" and nothing else.
    static const icu::RegexPattern& pageBreak();
    // "~" and anything.
    static const icu::RegexPattern& lyric();
    // "#" and anything.
    static const icu::RegexPattern& section();
    // A note "[[...]]", possibly over several lines; shortest match.
    static const icu::RegexPattern& noteFinder();
    // A boneyard "/*...*/", possibly over several lines; shortest match.
    static const icu::RegexPattern& boneyard();
    // An inline revision span "{{r id: X, type: add|remove}}...{{/r}}"; shortest match.
    static const icu::RegexPattern& revisionMarker();
    // Compiles every pattern above that is not compiled yet (on any thread: a worker can take
    // the cost off the first edit, which would otherwise compile the ones it needs).
    static void compileAll();

    // Removes every boneyard from the text. A "/*" without a later "*/" stays.
    static QString stripBoneyard(const QString& text);
};

// True when the pattern has at least one match anywhere in the text (patterns without "^" may
// match in the middle). A text longer than ICU can address (2^31 - 1 UTF-16 units) never
// matches.
bool matches(const icu::RegexPattern& pattern, const QString& text);

}  // namespace vivevod
