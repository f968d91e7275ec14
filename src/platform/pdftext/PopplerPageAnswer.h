#pragma once

#include <string>

namespace poppler {
class document;
}

// What the PDF text helper answers, written without Qt so that the helper loads no more than
// poppler: each helper the import starts pays for every library it links before it reads a page.
// The bytes are those of PdfTextProtocol (the application decodes them with it): a QDataStream
// encoding, big-endian, in frames of a 4-byte big-endian length and the payload.
namespace vivevod::pdftext {

// A frame around a payload.
std::string framedAnswer(const std::string& payload);
// The answer to opening the document: its page count (negative when it cannot be opened).
std::string openedAnswer(int pageCount);
// The answer for the page at a 0-based index: its words as poppler extracts them (in poppler's
// reading order, with their glyph boxes and font names), or the absent page when the document
// cannot produce it.
//
// Boxes are given in points with y growing upwards, on the page as its text reads: a page whose
// text runs down, up or upside down as displayed (a rotated page, or text drawn turned) is
// turned back so that most of its words run left to right, and the media box is that of the
// page so turned.
std::string popplerPageAnswer(const poppler::document& document, int index);

}  // namespace vivevod::pdftext
