#pragma once

#include "pagemodel/PageBreak.h"
#include "pagemodel/ParagraphMeasurement.h"

#include <vector>

namespace vivevod {

// The one page model of the screenplay: the pure arithmetic that turns measured paragraphs into
// page breaks for a page body of a given height, and a vertical position into a fractional page
// number. The editor's live pages, the PDF export and the preview all take their pages from here,
// each with its page body (ScreenplayLayout).
//
// The cuts are greedy: paragraphs fill the current page until one does not fit, then the
// keep-together rules decide which paragraph opens the next page (a cue moves with its speech, a
// heading with what follows it, a run of lyrics moves whole when it fits on a page). A paragraph
// that fits on a page is never cut. One that no page can hold, or that overflows the page its
// kept-together group opens, is cut between lines (its lineBottoms): it begins on the current page
// when the rest of that page holds at least two of its lines, and every cut leaves at least two
// lines on either side when the paragraph has lines enough. A paragraph whose sentences are known
// (a long speech) is cut after a sentence where the page allows: after the last sentence that ends
// on the page, when two lines of the paragraph at least stay on the page and two go on; the rest of
// the paragraph then opens the next page laid out anew from its sentence's start
// (Sentence::lineBottoms). Only where no sentence ends on the page, or the sentence that would open
// the next page is longer than a page itself, is it cut between lines. A cut inside a speech
// carries its speaker, so the page before it ends with "(MORE)" and the next begins with the
// speaker's "(CONT'D)". A heading never ends a page: it moves with what follows it or keeps two of
// its lines. Page-break paragraphs force a new page.
//
// Both operations allocate only their result and may run on any thread.
struct Pagination {
    Pagination() = delete;

    // The least number of a cut paragraph's lines on either side of a page break, where it has
    // lines enough.
    static constexpr std::size_t minimumLinesAtACut = 2;

    // Page breaks of `paragraphs` (document order) for pages `contentHeight` tall. yStart values
    // and line bottoms are only copied into the breaks. A keep-together rule that would open a
    // page at the paragraph that already opens the current page yields no second break there:
    // the page keeps its paragraphs and cuts the one that overflows, or, when that one cannot be
    // cut (no known lines, or none fits), overflows; so no page is ever blank. A page that begins
    // after a sentence cut breaks at the top of the line that holds the sentence's start in the
    // paragraph's own lines; one that continues a sentence laid out anew breaks at the top of the
    // line that holds its first character.
    static std::vector<PageBreak> computeBreaks(const std::vector<ParagraphMeasurement>& paragraphs,
                                                double contentHeight);

    // Where a page begins: in paragraph `paragraph` (an index into the measurements), `offset`
    // points into the lines of its sentence `sentence` laid out anew (sentence 0: the paragraph's
    // own lines, which every page that does not continue a sentence cut uses).
    struct PageStart {
        std::size_t paragraph = 0;
        std::size_t sentence = 0;
        double offset = 0;
        friend bool operator==(const PageStart&, const PageStart&) = default;
    };
    struct Pages {
        std::vector<PageBreak> breaks;
        std::vector<PageStart> starts;  // one per break
    };
    // The cuts of computeBreaks(), with where each page begins: what a printer needs to print a
    // paragraph cut after a sentence as two paragraphs.
    static Pages computePages(const std::vector<ParagraphMeasurement>& paragraphs,
                              double contentHeight);

    // A fractional page position from 0: page 1 covers [0, 1), page 2 [1, 2) and so on. Counts
    // the breaks from the start while their yPosition is at most `of`, then adds the distance
    // from the last counted break (from 0 without one) over the content height, clamped to
    // 0 ... 1. 0 when the content height is not positive. `breaks` ascend in yPosition.
    static double pagePosition(double of, const std::vector<PageBreak>& breaks,
                               double contentHeight);

  private:
    // Where to cut a paragraph whose lines end at `bottoms` when its part below `offset` begins
    // `before` points down a page: the index of the last line to keep on that page, or nothing
    // when no line fits or all do.
    static std::optional<std::size_t> cutLine(const std::vector<double>& bottoms, double offset,
                                              double before, double contentHeight);
    // The sentence that opens the next page when the part below `offset` of `paragraph`'s
    // sentence `from` laid out anew begins `before` points down a page; nothing when the page is
    // to be cut between lines.
    static std::optional<std::size_t> cutSentence(const ParagraphMeasurement& paragraph,
                                                  std::size_t from, double offset, double before,
                                                  double contentHeight);
    // Where the next page begins when paragraph `i` overflows; never after `i`.
    static std::size_t breakIndex(const std::vector<ParagraphMeasurement>& paragraphs,
                                  std::size_t i, double contentHeight);
    // The speaker carried into a page that begins at paragraph `k`.
    static std::optional<QString> continuingCharacter(
        const std::vector<ParagraphMeasurement>& paragraphs, std::size_t k);
};

}  // namespace vivevod
