#pragma once

#include "platform/PdfPageText.h"

#include <QByteArray>

#include <optional>
#include <vector>

namespace vivevod {

// The words of one page as the PDF text helper reads them, in points of the page's media box
// with y growing upwards, the page turned so that its text runs left to right.
struct PdfPageWords {
    PdfRect mediaBox;
    std::vector<PdfWord> words;
    // How many glyphs the helper left out of the words because they were drawn so that the words
    // cannot hold them in reading order (mirrored, upside down against the page, running
    // backwards, or with no size or advance).
    quint32 glyphsLeftOut = 0;
};

// What the PDF text helper ("vivevod-pdftext") and PdfDocumentText say to each other. The helper
// is started with the PDF's path; it answers first with the document's page count (a negative
// count when the file cannot be opened as a PDF), then with one page for every decimal page
// index (a line) it reads on its standard input, until that input ends; a page's answer ends
// with its count of glyphs left out (an answer without it counts none). Every answer is a
// frame:
// its payload's length (4 bytes, big-endian) and the payload. Payloads are QDataStream encodings,
// but for a glyph's font that repeats the font of the glyph before on the page, which is written
// as the length kSameFontAsBefore (PdfTextTags.h) alone.
namespace pdftext {

QByteArray framed(const QByteArray& payload);
// A whole frame taken from the front of `buffer`, when one is there. `oversized` is set when the
// frame announces a payload larger than `maximumPayload` (the caller then gives up on the
// stream).
std::optional<QByteArray> takeFrame(QByteArray& buffer, qint64 maximumPayload, bool& oversized);

QByteArray encodeOpened(int pageCount);
std::optional<int> decodeOpened(const QByteArray& payload);

// A page, or nothing for a page the document cannot produce.
QByteArray encodePage(const std::optional<PdfPageWords>& page);
// The page; a payload that does not decode gives nothing in the outer optional.
std::optional<std::optional<PdfPageWords>> decodePage(const QByteArray& payload);

}  // namespace pdftext

}  // namespace vivevod
