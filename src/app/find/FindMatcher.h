#pragma once

#include "editor/engine/TextRange.h"

#include <QString>
#include <QStringView>

#include <expected>
#include <vector>

namespace vivevod {

// The matching rules of find and replace over one text, without any editor: literal search
// (case-insensitive on request, canonically equivalent sequences matching, overlapping
// occurrences each found), regular expressions (ICU, the case option only), the whole-word rule
// of both, and the replacement text of one match.
//
// Literal search compares a folded key of the text: every code point in its canonical
// decomposition, and case-folded when the search ignores case, with a map back to the UTF-16
// offsets of the text. An occurrence must start and end on user-perceived character boundaries
// (a base letter is never found without its combining marks).
//
// Regular expressions run time-bounded: every match attempt gives up after about a second of
// engine steps, and a whole search after `searchTimeLimitMs`; either reports an error instead of
// holding the interface.
//
// Pure and re-entrant; safe on any thread.
class FindMatcher {
  public:
    struct Options {
        QString query;
        bool caseInsensitive = true;
        bool wholeWord = false;
        bool useRegex = false;
    };

    // The engine steps (ICU time-limit units) one regular-expression match attempt may take.
    static constexpr int matchStepLimit = 1000;
    // The longest a whole regular-expression search may run.
    static constexpr int searchTimeLimitMs = 1500;

    // The matches over `text`, in ascending order of location; the error text of a pattern that
    // does not compile or runs too long. An empty query finds nothing.
    static std::expected<std::vector<TextRange>, QString> findMatches(QStringView text,
                                                                      const Options& options);

    // The text that replaces the match `range` of `text`: in regular-expression mode the
    // template `replacement` expanded against the pattern's first match inside the range alone
    // ("$1" inserts group 1, "\$" a dollar sign), or the template unchanged when the pattern
    // fails or finds nothing there; otherwise `replacement` with each backslash-n turned into a
    // line feed.
    static QString replacementText(QStringView text, TextRange range, const QString& replacement,
                                   const Options& options);

    // The literal pattern of a query: each backslash-n becomes a line feed.
    static QString literalPattern(const QString& query);
    // Word characters of the whole-word rule: letters, marks, digits (L, M, N) and "_"; a
    // surrogate code unit never is one.
    static bool isWordCharacter(char16_t c);
    // Whether `range` stands as a whole word in `text`.
    static bool passesWholeWord(QStringView text, TextRange range);
};

}  // namespace vivevod
