#include "window/PdfScreenplayImporter.h"

#include "pdfimport/PDFImporter.h"
#include "platform/PdfDocumentText.h"

namespace vivevod {

PdfScreenplayImporter& PdfScreenplayImporter::shared() {
    static PdfScreenplayImporter importer;
    return importer;
}

std::expected<PdfScreenplayImport::Result, PdfScreenplayImport::Failure> PdfScreenplayImporter::run(
    const QString& path, const std::function<void(const Progress&)>& onProgress,
    const std::function<bool()>& isCancelled) {
    PDFImporter::ProgressHandler progress;
    if (onProgress) {
        progress = [&onProgress](const PDFImporter::ImportProgress& report) {
            Progress out;
            out.phase = PDFImporter::ImportProgress::rawValue(report.phase);
            out.fractionCompleted = report.fractionCompleted;
            out.currentPage = report.currentPage;
            out.pageCount = report.pageCount;
            out.description = report.localizedDescription();
            onProgress(out);
        };
    }
    // Pages are read on several threads (each with a text helper of its own) when the
    // document is long enough to pay for them.
    auto imported =
        PDFImporter::importFileFull(path, PdfDocumentText::opener(), progress, isCancelled, 0);
    if (!imported) {
        switch (imported.error()) {
            case PDFImporter::ImportError::cancelled:
                return std::unexpected(Failure{true, QStringLiteral("cancelled"), {}});
            case PDFImporter::ImportError::empty:
                return std::unexpected(
                    Failure{false, QStringLiteral("empty"),
                            QStringLiteral("the PDF holds no text to import (a scanned PDF "
                                           "needs text recognition first)")});
            case PDFImporter::ImportError::unreadable:
                break;
        }
        return std::unexpected(Failure{false, QStringLiteral("unreadable"),
                                       QStringLiteral("the file could not be read as a PDF")});
    }
    return Result{std::move(imported->elements), std::move(imported->metadata)};
}

}  // namespace vivevod
