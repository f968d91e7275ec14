#pragma once

#include <string>

namespace poppler {
class document;
}

namespace vivevod::pdftext::oracle {

// The page answer of the PDF text helper (PopplerPageAnswer.h) read through poppler's C++ layer
// (poppler::page::text_list with fonts): the same bytes, by a slower road.
std::string textListPageAnswer(const poppler::document& document, int index);

}  // namespace vivevod::pdftext::oracle
