#pragma once

#include "pdfimport/PdfPageSource.h"

#include <QString>

#include <vector>

namespace vivevod {

// One word of a page as a PDF library reports it: its text in UTF-16, the box of each of its
// glyphs (one per Unicode scalar, in media-box points with y growing upwards; a glyph without a
// box has the zero rectangle), the font of each glyph (empty when unknown), and whether the
// library saw a space after it.
struct PdfWord {
    QString text;
    std::vector<PdfRect> glyphBoxes;
    std::vector<QString> glyphFonts;
    bool spaceAfter = false;
};

// The page text the PDF importer reads (PdfPageSource), built from the words a PDF library
// extracted from one page, in the library's reading order.
//
// Words follow each other on one text line while they sit on the same baseline band and run left
// to right; any other word begins a new line (a line feed in the string). Between two words of a
// line the gap is written as blanks, as many as the gap holds characters of the word before it
// (at least one when the library saw a space, none for a gap under half a character), so a wide
// gap reads as a long blank run; each synthesised blank gets an equal share of the gap as its
// box. Line feeds and blanks carry no font.
//
// An immutable value once built; its queries are cheap lookups. Safe to read from several
// threads.
class PdfPageText final : public PdfPageSource {
  public:
    // The most blanks one gap is written as.
    static constexpr int maximumGapBlanks = 200;

    PdfPageText(const std::vector<PdfWord>& words, PdfRect mediaBox);

    QString string() const override { return m_text; }
    qsizetype characterCount() const override { return m_text.size(); }
    PdfRect mediaBox() const override { return m_mediaBox; }
    PdfRect characterBounds(qsizetype index) const override;
    std::optional<PdfRect> selectionBounds(qsizetype start, qsizetype end) const override;
    std::optional<PdfAttributedText> attributedText() const override;

  private:
    void append(QChar c, const PdfRect& box, const QString& font);

    QString m_text;
    std::vector<PdfRect> m_boxes;  // one per UTF-16 unit of m_text
    std::vector<PdfFontRun> m_fontRuns;
    PdfRect m_mediaBox;
};

}  // namespace vivevod
