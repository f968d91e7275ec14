#pragma once

#include "PdfTextProtocol.h"

#include <optional>

namespace poppler {
class document;
}

namespace vivevod {

// The words poppler extracts from the page at a 0-based index (in poppler's reading order, with
// their glyph boxes and font names), or nothing when the document cannot produce the page.
//
// Boxes are given in points with y growing upwards, on the page as its text reads: a page whose
// text runs down, up or upside down as displayed (a rotated page, or text drawn turned) is
// turned back so that most of its words run left to right, and the media box is that of the
// page so turned.
std::optional<PdfPageWords> popplerPageWords(const poppler::document& document, int index);

}  // namespace vivevod
