#pragma once

#include "platform/PdfDocumentText.h"
#include "window/WindowLinks.h"

namespace vivevod {

// The document window's PDF import: the screenplay importer (PDFImporter) reading the file's
// pages through poppler (PdfDocumentText). It keeps no state but the pages' budget, so one
// instance serves every window and any number of imports at once.
//
// Thread safety: run() may be called on any thread, several at once.
class PdfScreenplayImporter final : public PdfScreenplayImport {
  public:
    static PdfScreenplayImporter& shared();

    // An importer that gives each page `budget` (the shared one gives the default budget).
    explicit PdfScreenplayImporter(PdfPageBudget budget = {}) : m_budget(budget) {}

    std::expected<Result, Failure> run(const QString& path,
                                       const std::function<void(const Progress&)>& onProgress,
                                       const std::function<bool()>& isCancelled) override;

  private:
    PdfPageBudget m_budget;
};

}  // namespace vivevod
