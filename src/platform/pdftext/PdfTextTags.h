#pragma once

#include <cstdint>

namespace vivevod::pdftext {

// The tags that open the PDF text helper's two answers: the helper writes them, the application
// reads them (PdfTextProtocol).
inline constexpr std::int32_t kOpenedTag = 0x50444f31;  // "PDO1"
inline constexpr std::int32_t kPageTag = 0x50445031;    // "PDP1"

// In a page answer, a glyph's font is written as a string, or as this length alone when it is the
// font of the glyph before on the page (most glyphs of a page share one or two fonts, and their
// names would otherwise make up most of the answer). No string is this long.
inline constexpr std::uint32_t kSameFontAsBefore = 0xfffffffe;

}  // namespace vivevod::pdftext
