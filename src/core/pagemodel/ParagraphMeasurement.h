#pragma once

#include "model/ElementType.h"

#include <QString>

#include <vector>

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
    // The bottom of each of its lines, in points below yStart, top to bottom: the places where a
    // page may cut it (the last is its height). Empty for a unit that is never cut (a
    // dual-dialogue pair) or whose lines the measuring side does not know.
    std::vector<double> lineBottoms;

    friend bool operator==(const ParagraphMeasurement&, const ParagraphMeasurement&) = default;
};

}  // namespace vivevod
