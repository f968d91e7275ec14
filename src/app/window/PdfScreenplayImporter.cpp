/*
 * Runs one PDF import per call and translates between the importer's types and those of the
 * document window. Progress reports go out through the caller's handler while the import runs; its
 * outcome comes back as a Result, or as a Failure holding a short code and a message. The page
 * budget is the one member used, and run() only hands it on to the page opener.
 */
#include "window/PdfScreenplayImporter.h"

#include "pdfimport/PDFImporter.h"
#include "platform/PdfDocumentText.h"

namespace vivevod {

PdfScreenplayImporter& PdfScreenplayImporter::shared() {
    // Made on the first call; the language makes that initialization happen once even when several
    // threads arrive together.
    static PdfScreenplayImporter importer;
    return importer;
}

std::expected<PdfScreenplayImport::Result, PdfScreenplayImport::Failure> PdfScreenplayImporter::run(
    const QString& path, const std::function<void(const Progress&)>& onProgress,
    const std::function<bool()>& isCancelled) {
    // Stays empty when the caller gave no handler, since wrapping an empty std::function would
    // throw as soon as it was called.
    PDFImporter::ProgressHandler progress;
    if (onProgress) {
        // Holds the caller's handler by reference, so it may not be called once run() has
        // returned.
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
    auto imported = PDFImporter::importFileFull(path, PdfDocumentText::opener(m_budget), progress,
                                                isCancelled, 0);
    if (!imported) {
        const int page = imported.error().page;
        switch (imported.error().kind) {
            // The one failure whose first field is true, and it carries no message.
            case PDFImporter::ImportError::cancelled:
                return std::unexpected(Failure{true, QStringLiteral("cancelled"), {}});
            case PDFImporter::ImportError::empty:
                return std::unexpected(
                    Failure{false, QStringLiteral("empty"),
                            QStringLiteral("the PDF holds no text to import (a scanned PDF "
                                           "needs text recognition first)")});
            case PDFImporter::ImportError::pageOverTime:
                return std::unexpected(
                    Failure{false, QStringLiteral("pageOverTime"),
                            QStringLiteral("page %1 took too long to read").arg(page)});
            case PDFImporter::ImportError::pageOverSize:
                return std::unexpected(
                    Failure{false, QStringLiteral("pageOverSize"),
                            QStringLiteral("page %1 holds more text than a page can").arg(page)});
            // Leaves the switch for the return below it, which also catches a kind that has no
            // case here.
            case PDFImporter::ImportError::unreadable:
                break;
        }
        return std::unexpected(Failure{false, QStringLiteral("unreadable"),
                                       QStringLiteral("the file could not be read as a PDF")});
    }
    return Result{std::move(imported->elements), std::move(imported->metadata),
                  std::move(imported->pagesLeftOut)};
}

}  // namespace vivevod
