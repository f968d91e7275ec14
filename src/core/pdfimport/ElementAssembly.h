#pragma once

#include "model/ScriptElement.h"
#include "pdfimport/ColumnModel.h"
#include "pdfimport/LineClassifier.h"

#include <QString>

#include <optional>
#include <vector>

namespace vivevod {

// The pieces of the element assembly (see PDFImporter::assembleElements): joining the printed
// rows of one paragraph, and emitting a block of side-by-side dialogue.
//
// Pure functions; callable from any thread.
struct ElementAssembly {
    ElementAssembly() = delete;

    struct Paragraph {
        QString text;
        QString styledText;
        std::size_t next = 0;  // the index of the first line not taken
    };
    // The lines from `from` (below `end`) that continue line `from`'s paragraph: the same type,
    // and on the same page directly below (less than 1.6 line pitches; action also within 8
    // points of x), or on the next page unless the text so far ends a sentence and the line
    // does not begin in lower case.
    static Paragraph collectParagraph(const std::vector<TypedLine>& lines, std::size_t from,
                                      std::size_t end, const ColumnModel& model);
    // Whether `next` follows `prev` without a space (",", ";", ":" and words broken at a dash
    // or a hyphen).
    static bool joinsWithoutSpace(const QString& prev, const QString& next);
    // Whether every "(" of the text is closed.
    static bool parensBalanced(const QString& text);

    struct Block {
        std::vector<ScriptElement> elements;
        std::size_t next = 0;
    };
    // The elements of the dual-dialogue block that starts at `at` (its left run, then its right
    // run), or nothing when the line does not open one.
    static std::optional<Block> dualDialogueBlock(const std::vector<TypedLine>& lines,
                                                  std::size_t at, const ColumnModel& model);

    // A cue's content: carets removed, white space runs collapsed to one space, trimmed.
    static QString cleanedCue(const QString& text);
};

}  // namespace vivevod
