#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace vivevod {

// A rectangle on a PDF page in points of the media box, origin at the bottom left, y growing
// upwards: `x` is the left edge and `y` the bottom edge. The zero rectangle (all four 0) stands
// for "no box".
struct PdfRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool isZero() const { return x == 0 && y == 0 && width == 0 && height == 0; }
    friend bool operator==(const PdfRect&, const PdfRect&) = default;
};

// A run of the page's attributed text set in one font: a UTF-16 range of the page string and the
// font's name as the PDF gives it (subset prefixes such as "ABCDEF+" included).
struct PdfFontRun {
    qsizetype start = 0;
    qsizetype length = 0;
    QString fontName;

    friend bool operator==(const PdfFontRun&, const PdfFontRun&) = default;
};

// The page's text with its fonts: its length in UTF-16 units and its font runs in ascending,
// non-overlapping order. Positions outside every run carry no font.
struct PdfAttributedText {
    qsizetype length = 0;
    std::vector<PdfFontRun> fontRuns;
};

// What the PDF importer reads of one page: the page's text as one UTF-16 string, its lines
// separated by line feeds (blanks stand for the gaps between words), and the box of every UTF-16
// position. The importer lives in the core and knows no PDF library; the platform layer
// implements this over one (see PdfPageText).
//
// An instance is used by one thread at a time.
class PdfPageSource {
  public:
    virtual ~PdfPageSource() = default;

    // The page's plain text; empty for a page without text.
    virtual QString string() const = 0;
    // The number of characters the page reports; positions at or beyond it are ignored.
    virtual qsizetype characterCount() const = 0;
    // The page's media box; only its width and height are read.
    virtual PdfRect mediaBox() const = 0;
    // The box of the character at a UTF-16 position, or the zero rectangle when it has none
    // (line feeds, positions out of range, characters the PDF gives no box).
    virtual PdfRect characterBounds(qsizetype index) const = 0;
    // The bounds of a selection of the UTF-16 range [start, end) on the page, or nothing when no
    // selection can be made of it. A selection of characters without boxes has the zero
    // rectangle as its bounds.
    virtual std::optional<PdfRect> selectionBounds(qsizetype start, qsizetype end) const = 0;
    // The page's attributed text (for the fonts of its characters), or nothing when the page
    // has none.
    virtual std::optional<PdfAttributedText> attributedText() const = 0;
};

}  // namespace vivevod
