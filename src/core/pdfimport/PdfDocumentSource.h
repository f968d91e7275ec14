#pragma once

#include "pdfimport/PdfPageSource.h"

#include <QString>

#include <functional>
#include <memory>

namespace vivevod {

// Why a document did not produce a page.
enum class PdfPageFault {
    unavailable,  // the document cannot produce it, or its reading was cancelled
    overTime,     // reading it took longer than the document allows one page
    overSize,     // its text is larger than the document allows one page
};

// An opened PDF document as the PDF importer reads it: its page count and its pages. The
// platform layer implements it over a PDF library (see PdfDocumentText).
//
// An instance is used by one thread at a time; the pages it hands out may outlive it.
class PdfDocumentSource {
  public:
    virtual ~PdfDocumentSource() = default;

    virtual int pageCount() const = 0;
    // The page at a 0-based index, or nothing when the document cannot produce it.
    virtual std::unique_ptr<PdfPageSource> page(int index) const = 0;
    // The same, asking `isCancelled` now and then while the page is read and giving up with
    // nothing once it answers true. A document whose pages are read at once does not need to ask.
    virtual std::unique_ptr<PdfPageSource> interruptiblePage(
        int index, const std::function<bool()>& isCancelled) const {
        (void)isCancelled;
        return page(index);
    }
    // Tells the document that the page at `index` will be asked for after the pages asked for
    // or announced before it, so that a document that reads its pages elsewhere can start on it
    // while the caller is busy. Pages asked for in another order are still produced, only without
    // that head start.
    virtual void announcePage(int index) const { (void)index; }
    // Tells the document that no page will be asked for for a while, so that a document that
    // reads its pages elsewhere can let that reader end now rather than when it is destroyed.
    // A page asked for afterwards is still produced.
    virtual void releaseReader() const {}
    // Why the last page asked for (page, interruptiblePage) came back as nothing; unavailable
    // for a document that sets its pages no budget.
    virtual PdfPageFault lastPageFault() const { return PdfPageFault::unavailable; }
};

// Opens the PDF file at a local path; nothing when it cannot be opened as a PDF document.
using PdfDocumentOpener = std::function<std::unique_ptr<PdfDocumentSource>(const QString& path)>;

}  // namespace vivevod
