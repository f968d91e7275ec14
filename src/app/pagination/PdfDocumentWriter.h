#pragma once

#include <QByteArray>
#include <QPaintDevice>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

namespace vivevod {

class PdfPageEngine;

// A paint device that writes what a QPainter draws on it as the pages of a PDF document, for the
// screenplay export: text in the fonts it is drawn with (each font embedded once as a TrueType
// CID font holding only the glyphs used, with a character map back to the text, so that the
// text copies and reads back as it was drawn), filled and stroked lines, rectangles and paths in
// solid colours with their opacity. The glyphs of a face without outlines (a colour bitmap face,
// as emoji come) are drawn as monochrome shapes in the text's colour, made from the glyph's image
// (its dark parts and its outline); they read back as no text. One point is one unit (72 dots per
// inch); all pages have one size. Images and gradients are not drawn: a document that draws one
// fails (finish()). The document carries no document information (no title, author, program or
// date): nothing about the writer or the file is published with the pages.
//
// Begin a painter on it, call newPage() between pages, end the painter, then take the document
// with finish().
class PdfDocumentWriter : public QPaintDevice {
  public:
    explicit PdfDocumentWriter(QSizeF pageSize);
    ~PdfDocumentWriter() override;
    PdfDocumentWriter(const PdfDocumentWriter&) = delete;
    PdfDocumentWriter& operator=(const PdfDocumentWriter&) = delete;

    // Ends the page being drawn and starts the next one.
    void newPage();

    // The whole document, after the painter has ended, or nothing with the reason in `error`
    // (a font that could not be read, something drawn that the writer does not draw).
    std::optional<QByteArray> finish(QString* error);

    QPaintEngine* paintEngine() const override;

  protected:
    int metric(PaintDeviceMetric metric) const override;

  private:
    std::unique_ptr<PdfPageEngine> m_engine;
    QSizeF m_pageSize;
};

}  // namespace vivevod
