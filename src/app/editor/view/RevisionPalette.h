#pragma once

#include "editor/engine/RevisionGeneration.h"

#include <QColor>
#include <QImage>

#include <optional>
#include <vector>

namespace vivevod {

// The nine revision generations in level order and their look in menus: the default colour of
// each level and the small round swatch that lists a generation beside its name. The colour
// painted on marked text comes from the theme (Theme::revisionColor); the menus draw their
// swatches in that colour too.
//
// Pure functions; the swatch draws on any thread that may use QPainter on images.
struct RevisionPalette {
    RevisionPalette() = delete;

    // Levels 1 to 9 with their colour ids, in level order.
    static const std::vector<RevisionGeneration>& generations();
    // The row of a level from 1 to 9; none otherwise.
    static std::optional<RevisionGeneration> generation(std::int64_t level);
    // The name shown to the writer: the colour id with its first letter capitalised ("Goldenrod").
    static QString displayName(const RevisionGeneration& generation);
    // The default colour of a level (the built-in light palette); blue for any other level.
    static QColor defaultColor(std::int64_t level);
    // A 14 by 14 point swatch: the colour in the circle inset by 1 point, with a white checkmark
    // inside the square inset by 3 points when `checked`. `devicePixelRatio` gives the image's
    // pixels per point.
    static QImage swatch(const QColor& color, bool checked, qreal devicePixelRatio = 1.0);
};

}  // namespace vivevod
