#pragma once

#include "model/ElementType.h"

#include <QString>

namespace vivevod {

// One measured paragraph handed to the pagination rules, in document order. A plain value.
struct ParagraphMeasurement {
    // Top of the paragraph's laid-out box, in points.
    double yStart = 0;
    // Height of that box, in points.
    double height = 0;
    ElementType elementType = ElementType::action;
    // For a character cue, the speaker's name as the measuring side supplies it; empty means
    // "no name" and is what every other paragraph carries.
    QString characterName;
    // An empty line (a paragraph with no text to show). It never opens a page: a page that would
    // begin with it begins at the next paragraph that is not blank, and a blank at the foot of a
    // page that does not fit stays below the last line.
    bool blank = false;

    friend bool operator==(const ParagraphMeasurement&, const ParagraphMeasurement&) = default;
};

}  // namespace vivevod
