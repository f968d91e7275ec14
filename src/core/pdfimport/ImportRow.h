#pragma once

#include "pdfimport/Token.h"

#include <QString>

#include <optional>
#include <vector>

namespace vivevod {

// One printed line of a page: the tokens that share a baseline band (and a dual-dialogue side),
// with its plain and styled text and its box. Positions are page points, y growing upwards. A
// plain value; makeRows is pure and callable from any thread.
struct ImportRow {
    std::vector<Token> tokens;  // ascending x
    QString text;               // plain text, trimmed of spaces and tabs
    QString styledText;         // the same with emphasis markup, trimmed of spaces and tabs
    double x = 0;               // left edge of the leftmost token
    double endX = 0;            // the largest right edge of its tokens
    double y = 0;               // y of the token that opened the row
    double height = 0;          // the tallest token's height
    int pageNumber = 0;
    double pageHeight = 0;
    double pageWidth = 612;  // set by the pipeline from the page's media box
    std::optional<int> dualGroup;
    std::optional<DualSide> dualSide;

    friend bool operator==(const ImportRow&, const ImportRow&) = default;

    // The rows of a page from its tokens in reading order. A token joins the open row when its y
    // lies within `tolerance` of the row's first y and it has the same dual group and side as the
    // row's first token; tokens made only of asterisks and spaces are left out. Pure.
    static std::vector<ImportRow> makeRows(int pageNumber, const std::vector<Token>& tokens,
                                           double pageHeight, double tolerance);
};

}  // namespace vivevod
