#pragma once

#include <QtGlobal>

namespace vivevod {

// How the read-only screenplay view fits its page column to the width it is given: the margin
// kept on each side of the column and the factor its rows apply to the element indents.
struct ResponsiveMetrics {
    qreal outerMargin = 108;
    qreal indentScale = 1;

    // For an available width in points: 612 or more keeps the page margins (108, scale 1);
    // narrower views keep 16 points and scale the indents with the column, down to 0.35.
    static ResponsiveMetrics forWidth(qreal width);

    friend bool operator==(const ResponsiveMetrics&, const ResponsiveMetrics&) = default;
};

}  // namespace vivevod
