#pragma once

#include "model/ScriptElement.h"
#include "pdfimport/ColumnModel.h"
#include "pdfimport/LineClassifier.h"
#include "pdfimport/OrderingContext.h"
#include "pdfimport/PdfDocumentSource.h"
#include "pdfimport/Token.h"

#include <QString>
#include <QStringView>

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace vivevod {

// Recovers a screenplay's elements and title-page fields from a PDF that holds nothing but
// positioned text (typically printed by another screenwriting program). The import cuts every
// page into tokens and puts them into reading order (finding dual dialogue), sets title pages
// aside, removes watermarks, learns the document's indent columns, types every printed line and
// assembles the elements.
//
// The stages are static functions of this one caseless namespace, so that the pipeline and its
// tests see them under one name; each stage is implemented in a source file of its own
// (TokenExtraction, TokenText, ReadingOrder, LayoutStatistics, TitlePage, WatermarkCensus,
// ElementAssembly, PDFImporter for the pipeline).
//
// The import keeps no state between calls: everything is built for one call and dropped, and
// the compiled shapes are immutable, so imports may run on any thread and several at once. The
// PDF itself is read through PdfDocumentSource, which the platform layer implements.
struct PDFImporter {
    PDFImporter() = delete;

    // -- Progress, result and errors. --

    // A report of the import's progress, with the line shown under the progress bar.
    struct ImportProgress {
        enum class Phase { extractingText, analyzing, classifying, finalizing };

        Phase phase = Phase::extractingText;
        double fractionCompleted = 0;  // 0.0 to 1.0
        // While extracting text: the 1-based number of the page just extracted (0 in the first
        // report); absent in every other phase.
        std::optional<int> currentPage;
        int pageCount = 0;

        // "extractingText", "analyzing", "classifying", "finalizing".
        static QString rawValue(Phase phase);
        // Exact, case-sensitive comparison with the four raw values.
        static std::optional<Phase> phaseFromRawValue(QStringView raw);

        // "Extracting text — page 3 of 120", "Analyzing layout", ...
        QString localizedDescription() const;

        friend bool operator==(const ImportProgress&, const ImportProgress&) = default;
    };

    struct Result {
        // The screenplay paragraphs in reading order.
        std::vector<ScriptElement> elements;
        // Title-page fields ("title", "credit", "author", "source", "storyBy", "draftDate",
        // "contact", "copyright"); empty when no title page was found.
        std::map<QString, QString> metadata;
        // The pages the document could not produce and the import left out, as ranges of
        // 1-based page numbers (first, last) in page order; empty when every page was read.
        std::vector<std::pair<int, int>> pagesLeftOut;

        friend bool operator==(const Result&, const Result&) = default;
    };

    // The import's error. It carries no message; the caller composes what the user sees. Its
    // kinds convert to it, so `ImportError::empty` stands for the error of that kind.
    struct ImportError {
        enum Kind {
            unreadable,  // the file cannot be opened as a PDF document
            empty,       // the document has no pages, or none of them could be produced
            cancelled,   // the cancellation test answered true
            // The import found nothing, and a page was given up because reading it ran over
            // the time (or size) the document allows one page (PdfPageFault): a page the text
            // may be on, not a document without text.
            pageOverTime,
            pageOverSize,
        };
        Kind kind = unreadable;
        // pageOverTime, pageOverSize: the 1-based number of the first such page.
        int page = 0;

        ImportError(Kind errorKind, int pageNumber = 0) : kind(errorKind), page(pageNumber) {}
        friend bool operator==(const ImportError&, const ImportError&) = default;
    };

    // Called on the importing thread.
    using ProgressHandler = std::function<void(const ImportProgress&)>;
    using CancellationTest = std::function<bool()>;

    // -- Entry points. --

    // Imports the PDF at a local path, opened with `opener`. Runs synchronously on the caller's
    // thread and calls both callbacks there: progress once per extracted page and once per
    // later stage; cancellation is tested before every page and after the analysing and
    // classifying reports, so a cancelled import stops within one page. After an error nothing
    // more is reported and nothing partial is returned. Pages the document cannot produce are
    // skipped; after 100 of them in a row the import reads no further pages (a page tree that
    // claims far more pages than the file holds). The result names the pages left out. An import
    // that finds neither elements nor title-page fields after skipping a page whose reading ran
    // over the document's budget fails with pageOverTime or pageOverSize and that page's number,
    // not as a document without text. Text that cannot be read in order (drawn mirrored, upside
    // down, backwards, with no size or advance) is left out by the document (PdfDocumentText);
    // the rest of its page is imported.
    //
    // `threads` is how many threads extract pages: 1 reads them on the caller's thread alone; 0
    // lets the import choose by the machine and the page count. Extraction threads beyond the
    // caller's each open the document once more with `opener` (from their own thread, so the
    // opener must allow that); the result is the same as with one thread, and the callbacks
    // are still called on the caller's thread only, progress in page order.
    static std::expected<Result, ImportError> importFileFull(
        const QString& at, const PdfDocumentOpener& opener, const ProgressHandler& onProgress = {},
        const CancellationTest& isCancelled = {}, int threads = 1);
    // The number of extraction threads an import of `pageCount` pages uses when asked for
    // `threads` (see importFileFull).
    static int extractionThreads(int threads, int pageCount);
    // importFileFull without callbacks, its metadata discarded.
    static std::expected<std::vector<ScriptElement>, ImportError> importFile(
        const QString& at, const PdfDocumentOpener& opener);

    // While a DebugTraceScope(true) lives on a thread, the imports on that thread write
    // diagnostic lines beginning "[pdf] " to standard error. Nothing in the application turns
    // it on.
    static bool debugTrace();
    class DebugTraceScope {
      public:
        explicit DebugTraceScope(bool on);
        ~DebugTraceScope();
        DebugTraceScope(const DebugTraceScope&) = delete;
        DebugTraceScope& operator=(const DebugTraceScope&) = delete;

      private:
        bool m_previous;
    };

    // -- Page tokens. --

    // The page's tokens: its text lines cut into fragments at wide blank runs, baseline jumps
    // and (with `columnAware`) wide horizontal gaps, measured, with giant watermark lettering and
    // overprinted duplicates dropped. With `columnAware` the tokens come in reading order with
    // dual-dialogue groups; without, in extraction order. `selectionFirst` measures a character
    // by a selection of it before its character box. Never fails.
    static std::vector<Token> extractTokens(const PdfPageSource& from, bool columnAware,
                                            bool selectionFirst);
    // The tokens without those whose text and half-point rounded x, y and width repeat an
    // earlier token's.
    static std::vector<Token> dropOverprintedDuplicates(std::vector<Token> tokens);

    // -- Token text: emphasis markup and punctuation repair. --

    // Per UTF-16 position of the page's plain text: whether its font is bold, italic.
    struct EmphasisFlags {
        std::vector<char> bold;
        std::vector<char> italic;
    };
    struct FontEmphasis {
        bool bold = false;
        bool italic = false;
        friend bool operator==(const FontEmphasis&, const FontEmphasis&) = default;
    };
    // The page's flags, or nothing when its attributed text does not match its plain text in
    // length, or has no bold or italic run.
    static std::optional<EmphasisFlags> emphasisFlags(const PdfPageSource& of, const QString& text);
    // Bold when the lower-cased name contains "bold"; italic when it contains "italic" or
    // "oblique".
    static FontEmphasis fontEmphasis(const QString& fontName);
    // The range [start, end) of the page's code units with emphasis markup ("**", "*", "***"),
    // asterisks, underscores and backslashes escaped (but where a combining mark joins one: the
    // notation reads that cluster as it stands); nothing when no non-blank character of the range
    // is emphasised.
    static std::optional<QString> emphasisMarkup(QStringView codeUnits, qsizetype start,
                                                 qsizetype end, const EmphasisFlags& flags);
    // Curly quotes, dashes and ellipses that were encoded as UTF-8 and decoded as Windows-1252
    // ("â€™") turned back into themselves; the text itself when there is nothing to repair.
    static QString repairMisdecodedPunctuation(const QString& text);
    // The General Punctuation character whose UTF-8 bytes a three-character Windows-1252
    // reading shows, or nothing.
    static std::optional<QString> decodeMisreadPunctuation(const QString& candidate);

    // -- Reading order and layout statistics. --

    // A page's tokens in reading order, with dualGroup and dualSide set where the ordering paired
    // side-by-side dialogue.
    static std::vector<Token> orderTokens(std::vector<Token> tokens);
    // The indices in reading order, cutting the block alternately at wide vertical gaps and at a
    // gutter between two columns of dialogue (recorded in the context's dual assignments).
    static std::vector<int> orderIndices(std::vector<int> indices, bool gapsFirst, int depth,
                                         double inheritedPitch, bool defaultPitch,
                                         OrderingContext& context);
    static OrderingContext orderingContext(std::vector<Token> tokens);
    // The line spacing of a block from its rows' y values (top down); nothing with fewer than 3
    // values or no positive difference.
    static std::optional<double> blockLinePitch(const std::vector<double>& ys);
    static std::vector<int> indicesByDescendingY(std::vector<int> indices,
                                                 const OrderingContext& in);
    static std::vector<int> indicesByX(std::vector<int> indices, const OrderingContext& in);
    static std::vector<int> indicesByXThenIndex(std::vector<int> indices,
                                                const OrderingContext& in);
    // The typical distance between consecutive text lines over all pages; 14 when nothing
    // usable is found.
    static double documentLinePitch(const std::vector<PageTokens>& pages);
    // The text lower-cased, numbers dropped and white space collapsed, under which running
    // headers and footers are counted across pages.
    static QString furnitureKey(const QString& text);

    // -- Title pages. --

    static bool looksLikeTitlePage(const std::vector<Token>& tokens);
    // Adds the fields of a title page (tokens in extraction order) to `into`; a field already
    // present is kept.
    static void readTitlePage(const std::vector<Token>& tokens, std::map<QString, QString>& into,
                              double pageHeight);

    // -- Watermarks. --

    // The pages without the large occurrences of texts that recur on many pages in type much
    // larger than the body text.
    static std::vector<PageTokens> removeWatermarks(std::vector<PageTokens> pages);

    // -- Elements. --

    // The screenplay elements of the typed lines (in page and reading order), after the
    // continuation and blank-separator passes. The walk may retype a line below a cue (a
    // wrapped extension), so it takes the lines as its own.
    static std::vector<ScriptElement> assembleElements(std::vector<TypedLine> lines,
                                                       const ColumnModel& model);
};

// The second public name of the same importer.
using PDFImporterV2 = PDFImporter;

}  // namespace vivevod
