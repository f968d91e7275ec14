#pragma once

#include "pdfimport/PdfDocumentSource.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <deque>
#include <memory>

class QProcess;

namespace vivevod {

// What reading one page of a PDF may take at most (PdfDocumentText).
struct PdfPageBudget {
    // The longest the helper may take to read one page.
    std::chrono::milliseconds time{20'000};
    // The longest the helper may take to start and open the document (before any page).
    std::chrono::milliseconds open{20'000};
    // The most bytes one page's words may take: some thirty thousand words, far more than any
    // printed page holds, and few enough for the import's later stages.
    qint64 bytes = qint64(8) << 20;
};

// A PDF document as the PDF importer reads it, read through poppler in a helper process
// ("vivevod-pdftext", beside the application or in its libexec folder): each page becomes a
// PdfPageText of the words poppler extracts from it (in poppler's reading order, with their glyph
// boxes and font names), in points of the page's media box with y growing upwards, the page
// turned so that its text reads left to right. Encrypted documents that do not open without a
// password count as unreadable.
//
// A hostile PDF can make poppler work without end or grow without bound on one page, so every
// page has a budget (Budget): when the helper has not answered in time, or answers with more
// than the size budget, or fails, the page counts as one the document cannot produce (with
// lastPageFault saying which budget it ran over) and the helper is started again for the next
// page. Glyphs the helper finds drawn so that they cannot be read in order (mirrored, upside
// down, backwards, with no size or advance) are left out of the page's words (PdfPageWords::
// glyphsLeftOut); the rest of the page is read. interruptiblePage() asks
// its cancellation test while it waits and stops the helper at once when it answers true. Pages
// announced ahead (announcePage) are queued with the helper, which answers them in turn: it reads
// the next page while the caller works on the last, and each page's time budget runs from when the
// caller starts to wait for it.
//
// One instance is used by one thread at a time (the helper process belongs to it); separate
// instances may be used on separate threads. The pages it returns are self-contained values.
class PdfDocumentText final : public PdfDocumentSource {
  public:
    using Budget = PdfPageBudget;

    ~PdfDocumentText() override;

    // The document at a local path, or nothing when it cannot be opened as a PDF document (or
    // the helper cannot be started, or does not answer within the budget).
    static std::unique_ptr<PdfDocumentSource> open(const QString& path, Budget budget = {});
    // `open` as the importer's opener (PDFImporter::importFileFull).
    static PdfDocumentOpener opener(Budget budget = {});
    // Where the helper is looked for: beside the application, in ../libexec/vivevod from it, and
    // where the build put it; empty when none of them holds it.
    static QString helperPath();

    int pageCount() const override;
    std::unique_ptr<PdfPageSource> page(int index) const override;
    std::unique_ptr<PdfPageSource> interruptiblePage(
        int index, const std::function<bool()>& isCancelled) const override;
    // Sends the helper the page's request at once, so that it reads the page while the caller
    // is busy with the ones before it.
    void announcePage(int index) const override;
    // Closes the helper's input, so that it ends while the caller does other work; a page asked
    // for later starts a new helper.
    void releaseReader() const override;
    PdfPageFault lastPageFault() const override { return m_lastFault; }

  private:
    PdfDocumentText(QString path, Budget budget);

    // Starts the helper and reads its page count; false when that fails.
    bool startHelper(const std::function<bool()>& isCancelled) const;
    void stopHelper() const;
    // The helper's next answer, or nothing when it does not come within `time` (or is too large,
    // or the helper ends or is cancelled first).
    std::optional<QByteArray> nextAnswer(const std::function<bool()>& isCancelled,
                                         std::chrono::milliseconds time) const;

    QString m_path;
    Budget m_budget;
    mutable int m_pageCount = -1;
    mutable std::unique_ptr<QProcess> m_helper;
    mutable QByteArray m_received;
    // Pages the running helper was asked for and has not been read back from it yet, in the
    // order it answers them.
    mutable std::deque<int> m_requested;
    // Set by releaseReader while the helper it let go has not been stopped yet.
    mutable bool m_released = false;
    // Why the last answer waited for did not come (nextAnswer).
    mutable PdfPageFault m_lastFault = PdfPageFault::unavailable;
};

}  // namespace vivevod
