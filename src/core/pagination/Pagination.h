#pragma once

#include "pagination/PageBreak.h"
#include "pagination/ParagraphMeasurement.h"

#include <vector>

namespace vivevod {

// The screenplay's pagination rules: the pure arithmetic that turns measured paragraphs into page
// breaks for a page body of a given height, and a vertical position into a fractional page
// number. Greedy: paragraphs fill the current page until one does not fit; then the keep-together
// rules decide which paragraph opens the next page (a cue moves with its speech, a heading with
// what follows it, a run of lyrics moves whole when it fits on a page). Paragraphs are never
// split; page-break paragraphs force a new page. Both operations allocate only their result and
// may run on any thread.
struct Pagination {
    Pagination() = delete;

    // Page breaks of `paragraphs` (document order) for pages `contentHeight` tall. yStart values
    // are only copied into the breaks. A keep-together rule that would open a page at the
    // paragraph that already opens the current page yields no second break there: the page
    // keeps its paragraphs and overflows, so no page is ever blank.
    static std::vector<PageBreak> computeBreaks(const std::vector<ParagraphMeasurement>& paragraphs,
                                                double contentHeight);

    // A fractional page position from 0: page 1 covers [0, 1), page 2 [1, 2) and so on. Counts
    // the breaks from the start while their yPosition is at most `of`, then adds the distance
    // from the last counted break (from 0 without one) over the content height, clamped to
    // 0 ... 1. 0 when the content height is not positive. `breaks` ascend in yPosition.
    static double pagePosition(double of, const std::vector<PageBreak>& breaks,
                               double contentHeight);

  private:
    // Where the next page begins when paragraph `i` overflows; never after `i`.
    static std::size_t breakIndex(const std::vector<ParagraphMeasurement>& paragraphs,
                                  std::size_t i, double contentHeight);
    // The speaker carried into a page that begins at paragraph `k`.
    static std::optional<QString> continuingCharacter(
        const std::vector<ParagraphMeasurement>& paragraphs, std::size_t k);
};

}  // namespace vivevod
