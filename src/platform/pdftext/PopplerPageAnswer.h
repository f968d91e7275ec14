#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

class PDFDoc;

// What the PDF text helper answers, written without Qt so that the helper loads no more than
// poppler: each helper the import starts pays for every library it links before it reads a page.
// The bytes are those of PdfTextProtocol (the application decodes them with it): a QDataStream
// encoding, big-endian, in frames of a 4-byte big-endian length and the payload.
namespace vivevod::pdftext {

// Appends a plain Unicode character in UTF-16 and says true: any Unicode scalar value but 0 (not
// a surrogate, nor beyond U+10FFFF). For these the UTF-16 is the one poppler's C++ layer makes of
// the character's UTF-8 (poppler::ustring::from_utf8, which ends a text at a 0); a word with any
// other character is left to that conversion (appendUtf16OfUtf8).
bool appendPlainUtf16(std::uint32_t u, std::u16string& out);
// Appends the UTF-16 that poppler's C++ layer makes of a text in UTF-8 (poppler::ustring::
// from_utf8 of a text that ends at its first 0): the text converted by iconv up to its end or to
// the first byte sequence that is not UTF-8. The helper does the conversion itself so that it
// does not load that layer's library for it.
void appendUtf16OfUtf8(const char* text, std::u16string& out);
// The 4 bytes that open the frame of a payload of this size.
std::string frameHeader(std::size_t payloadSize);
// The answer to opening the document: its page count (negative when it cannot be opened).
std::string openedAnswer(int pageCount);
// The names of one document's fonts as its pages ask for them, kept from page to page: poppler
// loads a font to learn whether it loads and its name once per document instead of once for every
// page that lists it. One object serves one document.
struct DocumentFonts {
    // By a font's reference (its number in the high half, its generation in the low): its name,
    // or nothing when poppler cannot load it as a font.
    std::unordered_map<std::uint64_t, std::optional<std::string>> names;
};

// How many glyphs of a page were left out of its words because they were drawn so that the words
// cannot hold them in reading order: mirrored, squeezed to no size or no advance, running
// backwards, or upside down against the page's reading direction (degenerate text states a PDF
// can set: a negative horizontal scaling, a mirrored text matrix, a font size or widths of 0 or
// below). Poppler's text output would order such glyphs by where they land, which reverses,
// stacks or drops them; leaving them out keeps the rest of the page readable. Blanks, control
// and format characters and combining marks are kept. A page that holds none gives the words
// poppler gives.
struct PageTextState {
    std::uint32_t glyphsLeftOut = 0;
};

// The answer for the page at a 0-based index: its words as poppler's text output extracts them
// (in poppler's reading order, with their glyph boxes and font names, as poppler's C++ layer
// gives them in poppler::page::text_list), or the absent page when the document cannot produce
// it. The document is read from one thread at a time.
//
// Boxes are given in points with y growing upwards, on the page as its text reads: a page whose
// text runs down, up or upside down as displayed (a rotated page, or text drawn turned) is
// turned back so that most of its words run left to right, and the media box is that of the
// page so turned.
std::string popplerPageAnswer(PDFDoc& document, int index, DocumentFonts& fonts);
// The same, read as the importer reads a page: the glyphs that cannot be read in order are left
// out of its words (PageTextState), and the answer ends with how many were (4 bytes). A page
// without such glyphs gives what poppler's C++ layer gives, and then that count.
std::string popplerPageAnswer(PDFDoc& document, int index, DocumentFonts& fonts,
                              PageTextState* state);
// The same with the document's fonts learnt afresh.
std::string popplerPageAnswer(PDFDoc& document, int index);

}  // namespace vivevod::pdftext
