#pragma once

#include "PdfTextProtocol.h"

#include <optional>

class PDFDoc;

namespace vivevod {

// The words poppler extracts from the page at a 0-based index, or nothing when the document
// cannot produce the page: the helper's answer (popplerPageAnswer, which says how the boxes are
// turned) as the application decodes it.
std::optional<PdfPageWords> popplerPageWords(PDFDoc& document, int index);

}  // namespace vivevod
