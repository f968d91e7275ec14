#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace vivevod {

// The column of a token inside a group of side-by-side (dual) dialogue.
enum class DualSide { left, right };

// One positioned fragment of a PDF page's text. Coordinates are points of the page's media box,
// origin at the bottom left, y growing upwards: a larger `y` is higher on the page. Tokens and
// pages are plain values, safe to copy between threads.
struct Token {
    // The fragment's characters, trimmed of white space and line ends, punctuation repaired;
    // never empty.
    QString text;
    // The fragment with emphasis markup ("**bold**", "*italic*", "***both***"): `styledText`
    // when it mixes emphasised and plain characters, `fullyStyledText` when every non-blank
    // character is emphasised. At most one of the two is present.
    std::optional<QString> styledText;
    std::optional<QString> fullyStyledText;
    double x = 0;       // left edge of the first non-blank character
    double y = 0;       // bottom edge of the first non-blank character
    double width = 0;   // from `x` to the right edge of the last non-blank character
    double height = 0;  // mean height of the measured characters
    int line = 0;       // 0-based index of the page text line the fragment was cut from
    // Set by the page's reading order for tokens of side-by-side dialogue; absent otherwise.
    std::optional<int> dualGroup;
    std::optional<DualSide> dualSide;

    friend bool operator==(const Token&, const Token&) = default;
};

// One page as the import keeps it: its 1-based number in the PDF, its media-box size in points
// and its tokens in the order the extraction returned them.
struct PageTokens {
    int pageNumber = 0;
    double width = 0;
    double height = 0;
    std::vector<Token> tokens;

    friend bool operator==(const PageTokens&, const PageTokens&) = default;
};

}  // namespace vivevod
