#pragma once

#include "window/WindowLinks.h"

namespace vivevod {

// The document window's PDF import: the screenplay importer (PDFImporter) reading the file's
// pages through poppler (PdfDocumentText). It keeps no state, so one instance serves every
// window and any number of imports at once.
//
// Thread safety: run() may be called on any thread, several at once.
class PdfScreenplayImporter final : public PdfScreenplayImport {
  public:
    static PdfScreenplayImporter& shared();

    std::expected<Result, Failure> run(const QString& path,
                                       const std::function<void(const Progress&)>& onProgress,
                                       const std::function<bool()>& isCancelled) override;
};

}  // namespace vivevod
