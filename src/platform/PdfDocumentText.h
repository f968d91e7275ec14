#pragma once

#include "pdfimport/PdfDocumentSource.h"

#include <QString>

#include <memory>

namespace poppler {
class document;
}

namespace vivevod {

// A PDF document read through poppler, as the PDF importer reads documents: each page becomes a
// PdfPageText of the words poppler extracts from it (in poppler's reading order, with their
// glyph boxes and font names), in points of the page's media box with y growing upwards.
// Encrypted documents that do not open without a password count as unreadable. Poppler's own
// error messages go to the "ziri.roredodaz.vivevod.platform.pdf" log category at debug level.
//
// One instance is used by one thread at a time; separate instances may be used on separate
// threads. The pages it returns are self-contained values.
class PdfDocumentText final : public PdfDocumentSource {
  public:
    ~PdfDocumentText() override;

    // The document at a local path, or nothing when it cannot be opened as a PDF document.
    static std::unique_ptr<PdfDocumentSource> open(const QString& path);
    // `open` as the importer's opener (PDFImporter::importFileFull).
    static PdfDocumentOpener opener();

    int pageCount() const override;
    std::unique_ptr<PdfPageSource> page(int index) const override;

  private:
    explicit PdfDocumentText(std::unique_ptr<poppler::document> document);

    std::unique_ptr<poppler::document> m_document;
};

}  // namespace vivevod
