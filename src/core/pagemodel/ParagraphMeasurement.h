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

    // A sentence of a paragraph that a page may cut after a sentence, with the lines of the
    // paragraph's text from the sentence's start to its end laid out alone, as they stand at the
    // top of a page when a page is cut after the sentence before it.
    struct Sentence {
        // Its first character, and one past its last before the white space after it, from the
        // paragraph's start.
        qsizetype start = 0;
        qsizetype end = 0;
        // The bottom of each line of the text from `start` on laid out alone, below its top (for
        // the first sentence, the paragraph's own lines), and the first character of each line,
        // from the paragraph's start.
        std::vector<double> lineBottoms;
        std::vector<qsizetype> lineStarts;

        friend bool operator==(const Sentence&, const Sentence&) = default;
    };
    // Its sentences, in order, where a page may cut it after a sentence (a long speech); empty
    // when it is cut between lines only.
    std::vector<Sentence> sentences;

    friend bool operator==(const ParagraphMeasurement&, const ParagraphMeasurement&) = default;
};

}  // namespace vivevod
