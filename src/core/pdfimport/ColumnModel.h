#pragma once

#include "pdfimport/Token.h"

#include <optional>
#include <vector>

namespace vivevod {

// The indent columns of a screenplay PDF, learnt once per import from the left edges and shapes
// of all tokens of the body pages, with the document's line pitch. Positions are points from the
// left edge of the page's media box. The line classifier and the element assembly compare each
// row's position with these columns; an absent column is never near a row.
//
// A plain value, immutable once built; safe to share between threads.
struct ColumnModel {
    double actionX = 108;
    std::optional<double> dialogueX;
    std::optional<double> cueX;
    std::optional<double> parentheticalX;
    std::optional<double> sceneNumberX;
    // The distance between consecutive baselines of single-spaced text.
    double linePitch = 14;

    // Learns the columns from the body pages (in page order). Never fails: without usable tokens
    // the action column is 108, every optional column is absent and the pitch falls back to
    // the document's line pitch.
    explicit ColumnModel(const std::vector<PageTokens>& pages);
    // A model with the given columns, for callers that know them.
    ColumnModel() = default;

    friend bool operator==(const ColumnModel&, const ColumnModel&) = default;
};

}  // namespace vivevod
