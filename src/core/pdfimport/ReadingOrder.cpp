/*
 * Puts a page's tokens into reading order by cutting the page recursively and sorting what can no
 * longer be cut. orderTokens moves the tokens into an OrderingContext and hands their indices to
 * orderIndices, which tries a cut at wide vertical gaps and a cut into two dialogue columns, and
 * recurses into the parts of the first that succeeds. The cuts only divide the indices into parts;
 * orderLeaf settles the order within a part. The context is shared by the whole recursion: column
 * cuts record a group and side per token there, and orderTokens copies them onto the tokens at the
 * end.
 */
#include "pdfimport/ReadingOrder.h"

#include "pdfimport/PDFImporter.h"
#include "pdfimport/PdfImportText.h"
#include "pdfimport/Shapes.h"

#include <algorithm>
#include <numeric>

namespace vivevod {

namespace {

// Parts this deep in the recursion are ordered as plain rows without further cuts, which bounds
// the stack.
constexpr int kMaximumDepth = 12;

// A horizontal stretch of a row; mergedSpans makes each at least 1 wide.
struct Span {
    double start = 0;
    double end = 0;
};

const Token& tokenAt(const OrderingContext& context, int index) {
    return context.tokens[std::size_t(index)];
}

// The merged horizontal spans covered by one row's tokens.
std::vector<Span> mergedSpans(const std::vector<int>& row, const OrderingContext& context) {
    std::vector<Span> spans;
    spans.reserve(row.size());
    for (const int index : row) {
        const Token& token = tokenAt(context, index);
        // The minimum width of 1 lets a token of zero width still cover ground, so it can border
        // or cross a gutter.
        spans.push_back({token.x, token.x + std::max(token.width, 1.0)});
    }
    std::stable_sort(spans.begin(), spans.end(),
                     [](const Span& a, const Span& b) { return a.start < b.start; });
    std::vector<Span> merged;
    // With the spans sorted by start, only the last merged one can overlap the next. Spans 10-50,
    // 40-80 and 200-260 become 10-80 and 200-260; spans that merely touch are merged too.
    for (const Span& span : spans) {
        if (!merged.empty() && span.start <= merged.back().end) {
            merged.back().end = std::max(merged.back().end, span.end);
        } else {
            merged.push_back(span);
        }
    }
    return merged;
}

// An empty side also gives true, so splitDualColumns tests for emptiness before asking.
bool allBareSceneNumbers(const std::vector<int>& side, const OrderingContext& context) {
    for (const int index : side) {
        if (!Shapes::matches(Shapes::bareSceneNumber(), tokenAt(context, index).text)) {
            return false;
        }
    }
    return true;
}

// The cue shape allows a single parenthetical, so "MARY (V.O.) (CONT'D)" fails the first test and
// passes the second as "MARY (V.O.)".
bool isCueLike(const QString& text) {
    if (Shapes::looksLikeCue(text)) {
        return true;
    }
    return Shapes::looksLikeCue(pdfimport::trimmedSpacesAndTabs(
        Shapes::removingAllMatches(Shapes::contdSuffixShape(), text)));
}

std::vector<int> concatenated(std::vector<int> first, const std::vector<int>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

}  // namespace

ReadingOrder::Rows ReadingOrder::groupRows(const std::vector<int>& indices,
                                           const OrderingContext& context) {
    Rows rows;
    double anchor = 0;
    // The anchor stays at the row's first y, so a row cannot drift downwards token by token. With
    // a tolerance of 3, tokens at 700, 698 and 696 give two rows: 698 is 2 below the anchor and
    // joins, 696 is 4 below and opens a new row. The descending order is what makes comparing with
    // the last row enough.
    for (const int index : PDFImporter::indicesByDescendingY(indices, context)) {
        const double y = tokenAt(context, index).y;
        if (!rows.empty() && anchor - y <= context.rowTolerance) {
            rows.back().push_back(index);
        } else {
            rows.push_back({index});
            anchor = y;
        }
    }
    return rows;
}

std::optional<std::vector<std::vector<int>>> ReadingOrder::splitAtVerticalGaps(
    const std::vector<int>& indices, double pitch, const OrderingContext& context) {
    const Rows rows = groupRows(indices, context);
    if (rows.size() < 2) {
        return std::nullopt;
    }
    const auto lowestY = [&](const std::vector<int>& row) {
        double y = tokenAt(context, row.front()).y;
        for (const int index : row) {
            y = std::min(y, tokenAt(context, index).y);
        }
        return y;
    };
    const auto highestY = [&](const std::vector<int>& row) {
        double y = tokenAt(context, row.front()).y;
        for (const int index : row) {
            y = std::max(y, tokenAt(context, index).y);
        }
        return y;
    };
    std::vector<std::vector<int>> blocks{rows.front()};
    for (std::size_t i = 1; i < rows.size(); ++i) {
        // The gap runs from the lowest token of the upper row to the highest of the lower one, so
        // uneven baselines within a row make it smaller. With a pitch of 12 the limit is 18: rows
        // at 700, 688 and 660 have gaps of 12 and 28 and give two blocks.
        const double gap = lowestY(rows[i - 1]) - highestY(rows[i]);
        if (gap > 1.5 * pitch) {
            blocks.push_back(rows[i]);
        } else {
            blocks.back().insert(blocks.back().end(), rows[i].begin(), rows[i].end());
        }
    }
    if (blocks.size() < 2) {
        return std::nullopt;
    }
    return blocks;
}

std::optional<ReadingOrder::Columns> ReadingOrder::splitDualColumns(
    const std::vector<int>& indices, const OrderingContext& context) {
    if (indices.size() < 2) {
        return std::nullopt;
    }
    const Rows rows = groupRows(indices, context);
    if (rows.size() < 2) {
        return std::nullopt;
    }
    // One row may run across the gutter once there are four or more rows; with two or three rows,
    // none may.
    const int allowedCrossed = rows.size() > 3 ? 1 : 0;
    std::vector<std::vector<Span>> rowSpans;
    rowSpans.reserve(rows.size());
    std::vector<double> candidates;
    for (const std::vector<int>& row : rows) {
        rowSpans.push_back(mergedSpans(row, context));
        const std::vector<Span>& spans = rowSpans.back();
        for (std::size_t i = 1; i < spans.size(); ++i) {
            if (spans[i].start - spans[i - 1].end > context.gapThreshold) {
                // A gutter candidate is the middle of a wide gap within one row: spans ending at
                // 250 and starting at 310 propose 280. Every row is then tested against it.
                candidates.push_back((spans[i - 1].end + spans[i].start) / 2);
            }
        }
    }
    if (candidates.empty()) {
        return std::nullopt;
    }
    // Equal candidates would be judged alike, so each value is tried once.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    // Candidates are tried from left to right, and the first that passes all tests wins.
    for (const double gutter : candidates) {
        int crossed = 0;
        int withLeft = 0;
        int withRight = 0;
        int withBoth = 0;
        for (const std::vector<Span>& spans : rowSpans) {
            bool isCrossed = false;
            bool hasLeft = false;
            bool hasRight = false;
            for (const Span& span : spans) {
                // Both comparisons are strict, so a span that only touches the gutter does not
                // cross it. A crossed row counts for neither side.
                if (span.start < gutter && gutter < span.end) {
                    isCrossed = true;
                    break;
                }
                hasLeft = hasLeft || span.end <= gutter;
                hasRight = hasRight || span.start >= gutter;
            }
            if (isCrossed) {
                ++crossed;
                continue;
            }
            withLeft += hasLeft ? 1 : 0;
            withRight += hasRight ? 1 : 0;
            withBoth += hasLeft && hasRight ? 1 : 0;
        }
        // At least two rows need text on both sides; a single such row is no evidence of columns.
        if (withRight < 1 || withLeft < 1 || withBoth < 2 || crossed > allowedCrossed) {
            continue;
        }
        std::vector<int> provisionalLeft;
        std::vector<int> provisionalRight;
        for (const int index : indices) {
            const Token& token = tokenAt(context, index);
            // For the tests below, a token belongs to the side its centre lies on, so one that
            // crosses the gutter is judged by where most of it sits.
            if (token.x + std::max(token.width, 1.0) / 2 < gutter) {
                provisionalLeft.push_back(index);
            } else {
                provisionalRight.push_back(index);
            }
        }
        // A side made up only of numbers such as "12" or "12A." is treated as scene numbering, not
        // as a column of dialogue, and the next gutter is tried.
        if (!provisionalLeft.empty() && allBareSceneNumbers(provisionalLeft, context)) {
            continue;
        }
        if (!provisionalRight.empty() && allBareSceneNumbers(provisionalRight, context)) {
            continue;
        }
        if (!columnsAreDialogue(provisionalLeft, provisionalRight, context)) {
            continue;
        }
        // The final division goes by the left edge instead of the centre. With a gutter at 280, a
        // token from 100 to 500 has its centre at 300 and was tested on the right, but is placed
        // in the left column.
        Columns columns;
        for (const int index : indices) {
            (tokenAt(context, index).x < gutter ? columns.left : columns.right).push_back(index);
        }
        if (columns.left.empty() || columns.right.empty()) {
            return std::nullopt;
        }
        return columns;
    }
    return std::nullopt;
}

// The joined test catches a single name that the gutter cuts in two: "MR." alone is no cue, while
// "MR. SMITH" is.
bool ReadingOrder::columnsAreDialogue(const std::vector<int>& left, const std::vector<int>& right,
                                      const OrderingContext& context) {
    const QString leftHead = columnHeadText(left, context);
    const QString rightHead = columnHeadText(right, context);
    if (isCueLike(leftHead) && isCueLike(rightHead)) {
        return true;
    }
    return isCueLike(pdfimport::trimmedSpacesAndTabs(leftHead + u' ' + rightHead));
}

// Rows are grouped from this column's tokens alone, so the two heads compared by
// columnsAreDialogue need not lie at the same height. An empty column gives an empty text, which
// is not a cue.
QString ReadingOrder::columnHeadText(const std::vector<int>& indices,
                                     const OrderingContext& context) {
    const Rows rows = groupRows(indices, context);
    if (rows.empty()) {
        return QString();
    }
    QString text;
    bool first = true;
    for (const int index : PDFImporter::indicesByX(rows.front(), context)) {
        if (!first) {
            text += u' ';
        }
        text += tokenAt(context, index).text;
        first = false;
    }
    return pdfimport::trimmedSpacesAndTabs(text);
}

// Ends every branch of the recursion, and serves as the fallback when no cut applies.
std::vector<int> ReadingOrder::orderLeaf(const std::vector<int>& indices,
                                         const OrderingContext& context) {
    std::vector<int> ordered;
    ordered.reserve(indices.size());
    for (const std::vector<int>& row : groupRows(indices, context)) {
        const std::vector<int> sorted = PDFImporter::indicesByXThenIndex(row, context);
        ordered.insert(ordered.end(), sorted.begin(), sorted.end());
    }
    return ordered;
}

std::vector<int> PDFImporter::orderIndices(std::vector<int> indices, bool gapsFirst, int depth,
                                           double inheritedPitch, bool defaultPitch,
                                           OrderingContext& context) {
    if (indices.size() < 2 || depth >= kMaximumDepth) {
        return ReadingOrder::orderLeaf(indices, context);
    }
    std::vector<double> rowTops;
    for (const std::vector<int>& row : ReadingOrder::groupRows(indices, context)) {
        double top = context.tokens[std::size_t(row.front())].y;
        for (const int index : row) {
            top = std::max(top, context.tokens[std::size_t(index)].y);
        }
        rowTops.push_back(top);
    }
    // The pitch measured from these rows comes first. Without one, the whole page falls back to 12
    // and a nested part to its parent's pitch, so a part too small to measure keeps the scale of
    // its surroundings.
    const double pitch = blockLinePitch(rowTops).value_or(defaultPitch ? 12.0 : inheritedPitch);

    // Blocks are visited from the top down and look for columns first, since they have just been
    // cut at their gaps.
    const auto orderBlocks = [&](const std::vector<std::vector<int>>& blocks) {
        std::vector<int> ordered;
        ordered.reserve(indices.size());
        for (const std::vector<int>& block : blocks) {
            const std::vector<int> part =
                orderIndices(block, false, depth + 1, pitch, false, context);
            ordered.insert(ordered.end(), part.begin(), part.end());
        }
        return ordered;
    };
    // A cut is accepted only when each part is smaller than the whole, so the recursion always
    // makes progress.
    const auto eachSmaller = [&](const std::vector<std::vector<int>>& blocks) {
        return std::all_of(blocks.begin(), blocks.end(), [&](const std::vector<int>& block) {
            return block.size() < indices.size();
        });
    };

    // The order of the two cuts matters. With gaps first, as for the page and for each column, the
    // parts are separated vertically before columns are sought; otherwise a column cut can keep
    // side-by-side speeches whole even when there are wide gaps inside them.
    if (gapsFirst) {
        if (const auto blocks = ReadingOrder::splitAtVerticalGaps(indices, pitch, context);
            blocks && eachSmaller(*blocks)) {
            return orderBlocks(*blocks);
        }
    }
    if (const auto columns = ReadingOrder::splitDualColumns(indices, context);
        columns && columns->left.size() < indices.size() &&
        columns->right.size() < indices.size()) {
        // The counter lives in the shared context, so each column cut gets its own group number.
        // The assignments are written before the recursion below, which lets a column cut nested
        // inside one of these columns overwrite them with its own group.
        const int group = context.dualGroupCounter++;
        for (const int index : columns->left) {
            context.dualAssignments[std::size_t(index)] = DualAssignment{group, DualSide::left};
        }
        for (const int index : columns->right) {
            context.dualAssignments[std::size_t(index)] = DualAssignment{group, DualSide::right};
        }
        // The left column is read to its end before the right one begins, and both look for
        // vertical gaps first.
        return concatenated(orderIndices(columns->left, true, depth + 1, pitch, false, context),
                            orderIndices(columns->right, true, depth + 1, pitch, false, context));
    }
    // A block without dialogue columns still gets its gap cut here, because the pitch measured
    // within it can be smaller than its parent's and reveal gaps that were too narrow before.
    if (!gapsFirst) {
        if (const auto blocks = ReadingOrder::splitAtVerticalGaps(indices, pitch, context);
            blocks && eachSmaller(*blocks)) {
            return orderBlocks(*blocks);
        }
    }
    return ReadingOrder::orderLeaf(indices, context);
}

std::vector<Token> PDFImporter::orderTokens(std::vector<Token> tokens) {
    if (tokens.size() < 2) {
        return tokens;
    }
    // The tokens are moved into the context, so from here on they are read through it, and the
    // indices refer to its order.
    OrderingContext context = orderingContext(std::move(tokens));
    std::vector<int> indices(context.tokens.size());
    std::iota(indices.begin(), indices.end(), 0);
    // The inherited pitch of 0 is never used, because the default pitch flag beside it selects 12.
    const std::vector<int> order = orderIndices(std::move(indices), true, 0, 0, true, context);
    std::vector<Token> ordered;
    ordered.reserve(order.size());
    for (const int index : order) {
        Token token = context.tokens[std::size_t(index)];
        // Assignments are looked up by the token's index in the context, not by its new position.
        // Tokens outside any column cut keep the dual fields they came with.
        if (const std::optional<DualAssignment>& assignment =
                context.dualAssignments[std::size_t(index)]) {
            token.dualGroup = assignment->group;
            token.dualSide = assignment->side;
        }
        ordered.push_back(std::move(token));
    }
    return ordered;
}

}  // namespace vivevod
