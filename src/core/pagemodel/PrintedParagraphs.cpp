/*
 * Sorts each paragraph into printed, empty or left out, then walks the kinds run by run to mark
 * the paragraphs that take no room. The marks keep the indices of the kinds, so both lists must
 * follow text order.
 */
#include "pagemodel/PrintedParagraphs.h"

#include <algorithm>

namespace vivevod {

PrintedParagraphs::Kind PrintedParagraphs::kind(ElementType type, bool empty,
                                                const PDFExportOptions& options) {
    if (type == ElementType::pageBreak) {
        return Kind::printed;  // it forces its page, text or none
    }
    // Tested before the options, so a section without text counts as an empty line even when
    // sections are left out.
    if (empty) {
        return Kind::empty;
    }
    if ((type == ElementType::section && !options.includeSections) ||
        (type == ElementType::synopsis && !options.includeSynopsis)) {
        return Kind::leftOut;
    }
    return Kind::printed;
}

std::vector<bool> PrintedParagraphs::withoutRoom(const std::vector<Kind>& kinds) {
    const std::size_t count = kinds.size();
    std::vector<bool> out(count, false);
    std::size_t i = 0;
    while (i < count) {
        if (kinds[i] == Kind::printed) {
            ++i;
            continue;
        }
        // The run [i, end) of empty and left-out paragraphs.
        std::size_t end = i;
        bool leftOut = false;
        std::size_t longest = 0;
        std::size_t stretch = 0;
        for (; end < count && kinds[end] != Kind::printed; ++end) {
            if (kinds[end] == Kind::leftOut) {
                leftOut = true;
                stretch = 0;
            } else {
                longest = std::max(longest, ++stretch);
            }
        }
        if (leftOut) {
            const bool between = i > 0 && end < count;
            // For printed, empty, leftOut, empty, empty, printed the longest stretch is 2: the
            // first two empties stay, and the left-out paragraph and third empty are marked.
            std::size_t keep = between ? longest : 0;
            for (std::size_t k = i; k < end; ++k) {
                if (kinds[k] == Kind::empty && keep > 0) {
                    --keep;
                } else {
                    out[k] = true;
                }
            }
        }
        i = end;
    }
    return out;
}

}  // namespace vivevod
