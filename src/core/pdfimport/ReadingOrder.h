#pragma once

#include "pdfimport/OrderingContext.h"

#include <QString>

#include <optional>
#include <vector>

namespace vivevod {

// The cuts that put a page's tokens into reading order (see PDFImporter::orderTokens): rows of
// tokens that share a baseline band, blocks split at wide vertical gaps, and columns split at a
// gutter that both columns open with a character cue (side-by-side dialogue). All work on token
// indices into the context's tokens.
//
// Pure functions of their arguments; callable from any thread.
struct ReadingOrder {
    ReadingOrder() = delete;

    using Rows = std::vector<std::vector<int>>;

    // The indices grouped into rows from the top down: an index joins the current row while the
    // row's first y minus its y is at most the row tolerance.
    static Rows groupRows(const std::vector<int>& indices, const OrderingContext& context);
    // Two or more blocks of rows separated by gaps wider than 1.5 x `pitch`, or nothing.
    static std::optional<std::vector<std::vector<int>>> splitAtVerticalGaps(
        const std::vector<int>& indices, double pitch, const OrderingContext& context);

    struct Columns {
        std::vector<int> left;
        std::vector<int> right;
    };
    // A left and a right column of dialogue split at a gutter, or nothing.
    static std::optional<Columns> splitDualColumns(const std::vector<int>& indices,
                                                   const OrderingContext& context);
    // Whether both columns open with a cue (or their first rows read as one cue together).
    static bool columnsAreDialogue(const std::vector<int>& left, const std::vector<int>& right,
                                   const OrderingContext& context);
    // The texts of the top row, left to right, joined by spaces.
    static QString columnHeadText(const std::vector<int>& indices, const OrderingContext& context);
    // The indices row by row from the top, each row left to right.
    static std::vector<int> orderLeaf(const std::vector<int>& indices,
                                      const OrderingContext& context);
};

}  // namespace vivevod
