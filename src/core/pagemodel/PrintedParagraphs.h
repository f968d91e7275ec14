#pragma once

#include "model/ElementType.h"
#include "pagemodel/PDFExportOptions.h"

#include <cstdint>
#include <vector>

namespace vivevod {

// Which paragraphs of a script take room on a printed page: one rule for the PDF and for every
// page count that follows the PDF's pages (the editor's live pages count those of a print with
// the default options). What is not printed takes no room. A section or synopsis that the print
// leaves out takes none, and neither do the empty lines that only set it apart from its
// neighbours: of a run of empty lines and left-out paragraphs between two printed paragraphs, as
// many empty lines stay as the longest unbroken stretch of empty lines in the run holds (the space
// the writer put between the printed paragraphs), and none stay before the first printed paragraph
// or after the last. A run without a left-out paragraph is left alone.
//
// Pure; any thread.
struct PrintedParagraphs {
    PrintedParagraphs() = delete;

    enum class Kind : std::uint8_t {
        printed,
        empty,    // an empty line (no text to show; never a page-break paragraph)
        leftOut,  // text the print leaves out
    };

    // The kind of a paragraph of `type` in a print made with `options`; `empty` when it has no
    // text to show.
    static Kind kind(ElementType type, bool empty, const PDFExportOptions& options);

    // For each paragraph of `kinds` (in text order), whether it takes no room on the page.
    static std::vector<bool> withoutRoom(const std::vector<Kind>& kinds);
};

}  // namespace vivevod
