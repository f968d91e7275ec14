#pragma once

#include <cstdint>

namespace vivevod::pdftext {

// The tags that open the PDF text helper's two answers: the helper writes them, the application
// reads them (PdfTextProtocol).
inline constexpr std::int32_t kOpenedTag = 0x50444f31;  // "PDO1"
inline constexpr std::int32_t kPageTag = 0x50445031;    // "PDP1"

}  // namespace vivevod::pdftext
