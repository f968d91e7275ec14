// The import pipeline: the order of the stages, the statistics between them, progress and
// cancellation.
#include "pdfimport/PDFImporter.h"

#include "pdfimport/PdfImportText.h"
#include "pdfimport/Shapes.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

namespace vivevod {

namespace {

Q_LOGGING_CATEGORY(lcPdfImport, "ziri.roredodaz.vivevod.pdfimport", QtWarningMsg)

thread_local bool debugTracing = false;

// The top band of a page, where running headers sit: its top 60 points.
constexpr double kTopBand = 60;

// A broken or hostile page tree can claim far more pages than the document holds: reading stops
// after this many pages in a row that cannot be produced, and no more room is set aside up front
// than this many pages take.
constexpr int kUnreadablePagesInARow = 100;
constexpr int kPagesReservedAtMost = 1000;

// Extraction on several threads: when the import chooses, at most this many threads and no more
// than one for every this many pages (each thread but the caller's starts a document of its own).
constexpr int kChosenThreadsAtMost = 4;
constexpr int kPagesPerThread = 30;
// The most threads an import uses when asked for more.
constexpr int kThreadsAtMost = 16;
// How far ahead of the first page the caller has not yet taken the threads may read.
constexpr int kReadAhead = 64;
// How often the caller looks at the cancellation test while it waits for another thread's page.
constexpr std::chrono::milliseconds kWaitSlice{20};

// A page's tokens as the import keeps them; the extraction shared by every thread.
PageTokens tokensOfPage(const PdfPageSource& page, int index) {
    const PdfRect box = page.mediaBox();
    return PageTokens{index + 1, box.width, box.height,
                      PDFImporter::extractTokens(page, true, true)};
}

// Reads a thread's claimed pages in claim order, keeping the first kPagesInFlight of them
// announced to the thread's document so that its reader is never idle while the thread works.
constexpr std::size_t kPagesInFlight = 3;

// Pages read on several threads: the caller's own and helpers that each open the document once
// more. The helpers start opening as soon as it is built, alongside the caller's own opening, and
// read pages once begin() gives the page count. Threads claim page indices in ascending order,
// never more than kReadAhead ahead of the first page the caller has not taken, and read their
// claims in order, holding at most kPagesInFlight of them; a thread waits for a new claim only
// when it holds none. So the page the caller waits for is always being read by its claimer, and
// the caller, which takes finished pages in page order and reads its own claims while none is
// ready, always gets the next one. Destroying it stops and joins the helpers.
class ParallelPageReading {
  public:
    // A page read, or null with the reason for a page the document could not produce.
    struct Finished {
        std::unique_ptr<PageTokens> page;
        PdfPageFault fault = PdfPageFault::unavailable;
    };
    // The pages one thread has claimed and not yet read, in claim order.
    using Claims = std::deque<int>;

    ParallelPageReading(QString at, PdfDocumentOpener opener, int helpers)
        : m_at(std::move(at)), m_opener(std::move(opener)) {
        start(helpers);
    }
    ~ParallelPageReading() {
        stop();
        for (std::thread& thread : m_threads) {
            thread.join();
        }
    }
    ParallelPageReading(const ParallelPageReading&) = delete;
    ParallelPageReading& operator=(const ParallelPageReading&) = delete;

    // Tells the helpers to stop without waiting for them: they end (closing their documents)
    // while the caller goes on; the destructor joins them.
    void stop() {
        {
            const std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
    }

    // The document's page count and how many helpers read its pages: helpers started beyond
    // that stop, and more start when fewer were started.
    void begin(int pageCount, int helpers) {
        {
            const std::lock_guard lock(m_mutex);
            m_pageCount = pageCount;
            m_helpers = helpers;
            m_begun = true;
        }
        m_changed.notify_all();
        start(helpers - int(m_threads.size()));
    }

    // Claims pages up to kPagesInFlight held (announcing each new one to `document`), then
    // reads and finishes the first claim held; false when none is held and none can be claimed
    // now.
    bool readClaim(const PdfDocumentSource& document, Claims& claims,
                   const std::function<bool()>& isCancelled) {
        const std::size_t held = claims.size();
        {
            const std::lock_guard lock(m_mutex);
            while (claims.size() < kPagesInFlight) {
                const std::optional<int> index = claimLocked();
                if (!index) {
                    break;
                }
                claims.push_back(*index);
            }
        }
        if (claims.empty()) {
            return false;
        }
        for (std::size_t c = held; c < claims.size(); ++c) {
            document.announcePage(claims[c]);
        }
        const int index = claims.front();
        claims.pop_front();
        const std::unique_ptr<PdfPageSource> page = document.interruptiblePage(index, isCancelled);
        finish(index, page ? Finished{std::make_unique<PageTokens>(tokensOfPage(*page, index))}
                           : Finished{nullptr, document.lastPageFault()});
        return true;
    }
    // The first page not yet taken, when it is finished within `wait`.
    std::optional<Finished> takeNext(std::chrono::milliseconds wait) {
        std::unique_lock lock(m_mutex);
        const auto ready = [this] {
            return !m_finished.empty() && m_finished.begin()->first == m_taken;
        };
        if (!ready() && (wait.count() == 0 || !m_changed.wait_for(lock, wait, ready))) {
            return std::nullopt;
        }
        Finished page = std::move(m_finished.begin()->second);
        m_finished.erase(m_finished.begin());
        ++m_taken;
        lock.unlock();
        m_changed.notify_all();  // the read-ahead moved on
        return page;
    }

  private:
    std::optional<int> claimLocked() {
        if (m_stopped || m_claimed >= m_pageCount || m_claimed >= m_taken + kReadAhead) {
            return std::nullopt;
        }
        return m_claimed++;
    }
    void finish(int index, Finished page) {
        {
            const std::lock_guard lock(m_mutex);
            m_finished.emplace(index, std::move(page));
        }
        m_changed.notify_all();
    }

    void start(int helpers) {
        const bool trace = PDFImporter::debugTrace();
        for (int i = 0; i < helpers; ++i) {
            const int slot = int(m_threads.size());
            m_threads.emplace_back([this, slot, trace] {
                const PDFImporter::DebugTraceScope scope(trace);
                work(slot);
            });
        }
    }

    void work(int slot) {
        const std::unique_ptr<PdfDocumentSource> document = m_opener(m_at);
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_begun || m_stopped; });
            if (m_stopped || slot >= m_helpers) {
                return;
            }
        }
        if (!document || document->pageCount() != m_pageCount) {
            return;  // the caller and the other threads read its share
        }
        const auto stopped = [this] {
            const std::lock_guard lock(m_mutex);
            return m_stopped;
        };
        Claims claims;
        while (true) {
            if (readClaim(*document, claims, stopped)) {
                continue;
            }
            // Nothing held and nothing to claim: every page is claimed, or the read-ahead is
            // used up until the caller takes more.
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] {
                return m_stopped || m_claimed >= m_pageCount || m_claimed < m_taken + kReadAhead;
            });
            if (m_stopped || m_claimed >= m_pageCount) {
                return;
            }
        }
    }

    const QString m_at;
    const PdfDocumentOpener m_opener;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Set by begin(), before which no page is claimed.
    int m_pageCount = 0;
    int m_helpers = 0;
    bool m_begun = false;
    bool m_stopped = false;
    int m_claimed = 0;  // pages claimed: [0, m_claimed)
    int m_taken = 0;    // pages the caller has taken: [0, m_taken)
    std::map<int, Finished> m_finished;
    std::vector<std::thread> m_threads;  // last: joined while the state above still lives
};

// The first page given up for running over the document's budget, by its 1-based number.
struct OverBudget {
    int page = 0;
    PdfPageFault fault = PdfPageFault::overTime;
};

void noteFault(std::optional<OverBudget>& first, int pageNumber, PdfPageFault fault) {
    if (!first && (fault == PdfPageFault::overTime || fault == PdfPageFault::overSize)) {
        qCWarning(lcPdfImport) << "import: page" << pageNumber << "skipped:"
                               << (fault == PdfPageFault::overTime ? "over its time"
                                                                   : "over its size");
        first = OverBudget{pageNumber, fault};
    }
}

// Adds the 1-based pages [first, last] to ranges kept in page order.
void leaveOut(std::vector<std::pair<int, int>>& ranges, int first, int last) {
    if (!ranges.empty() && ranges.back().second + 1 >= first) {
        ranges.back().second = std::max(ranges.back().second, last);
        return;
    }
    ranges.emplace_back(first, last);
}

PDFImporter::ImportError overBudgetError(const OverBudget& first) {
    return PDFImporter::ImportError(first.fault == PdfPageFault::overTime
                                        ? PDFImporter::ImportError::pageOverTime
                                        : PDFImporter::ImportError::pageOverSize,
                                    first.page);
}

// The most pages a file of its size may hold, going by the fewest bytes a page of printed text
// takes; 0 when it is not a file.
int pagesAtMost(const QString& path) {
    constexpr qint64 kBytesAPageAtLeast = 1024;
    return int(std::min<qint64>(QFileInfo(path).size() / kBytesAPageAtLeast,
                                std::numeric_limits<int>::max()));
}

}  // namespace

int PDFImporter::extractionThreads(int threads, int pageCount) {
    if (threads == 0) {
        threads = std::min({QThread::idealThreadCount(), kChosenThreadsAtMost,
                            std::max(pageCount / kPagesPerThread, 1)});
    }
    return std::clamp(std::min(threads, pageCount), 1, kThreadsAtMost);
}

QString PDFImporter::ImportProgress::rawValue(Phase phase) {
    switch (phase) {
        case Phase::extractingText:
            return QStringLiteral("extractingText");
        case Phase::analyzing:
            return QStringLiteral("analyzing");
        case Phase::classifying:
            return QStringLiteral("classifying");
        case Phase::finalizing:
            return QStringLiteral("finalizing");
    }
    return QString();
}

std::optional<PDFImporter::ImportProgress::Phase> PDFImporter::ImportProgress::phaseFromRawValue(
    QStringView raw) {
    for (const Phase phase :
         {Phase::extractingText, Phase::analyzing, Phase::classifying, Phase::finalizing}) {
        if (raw == rawValue(phase)) {
            return phase;
        }
    }
    return std::nullopt;
}

QString PDFImporter::ImportProgress::localizedDescription() const {
    switch (phase) {
        case Phase::extractingText:
            if (currentPage) {
                return QStringLiteral("Extracting text \u2014 page %1 of %2")
                    .arg(*currentPage)
                    .arg(pageCount);
            }
            return QStringLiteral("Extracting text");
        case Phase::analyzing:
            return QStringLiteral("Analyzing layout");
        case Phase::classifying:
            return QStringLiteral("Recognizing screenplay elements");
        case Phase::finalizing:
            return QStringLiteral("Finishing up");
    }
    return QString();
}

bool PDFImporter::debugTrace() {
    return debugTracing;
}

PDFImporter::DebugTraceScope::DebugTraceScope(bool on) : m_previous(debugTracing) {
    debugTracing = on;
}

PDFImporter::DebugTraceScope::~DebugTraceScope() {
    debugTracing = m_previous;
}

std::expected<std::vector<ScriptElement>, PDFImporter::ImportError> PDFImporter::importFile(
    const QString& at, const PdfDocumentOpener& opener) {
    std::expected<Result, ImportError> result = importFileFull(at, opener);
    if (!result) {
        return std::unexpected(result.error());
    }
    return std::move(result->elements);
}

std::expected<PDFImporter::Result, PDFImporter::ImportError> PDFImporter::importFileFull(
    const QString& at, const PdfDocumentOpener& opener, const ProgressHandler& onProgress,
    const CancellationTest& isCancelled, int threads) {
    using Phase = ImportProgress::Phase;
    QElapsedTimer timer;
    timer.start();
    const auto report = [&](Phase phase, double fraction, std::optional<int> page, int count) {
        if (onProgress) {
            onProgress(ImportProgress{phase, fraction, page, count});
        }
    };
    const auto cancelled = [&] { return isCancelled && isCancelled(); };

    // 1. Open the document. Extraction threads beyond the caller's start opening it at the same
    // time when the file is large enough to have the pages for them.
    std::optional<ParallelPageReading> reading;
    if (const int early =
            opener && threads != 1 ? extractionThreads(threads, pagesAtMost(at)) - 1 : 0;
        early > 0) {
        reading.emplace(at, opener, early);
    }
    const std::unique_ptr<PdfDocumentSource> document = opener ? opener(at) : nullptr;
    if (!document) {
        qCWarning(lcPdfImport) << "import: the file cannot be opened as a PDF document";
        return std::unexpected(ImportError::unreadable);
    }
    const int pageCount = document->pageCount();
    if (pageCount < 1) {
        qCWarning(lcPdfImport) << "import: the PDF has no pages";
        return std::unexpected(ImportError::empty);
    }
    report(Phase::extractingText, 0.0, 0, pageCount);

    // 3. Extraction, page by page.
    std::vector<PageTokens> pages;
    pages.reserve(std::size_t(std::min(pageCount, kPagesReservedAtMost)));
    int unreadableInARow = 0;
    std::optional<OverBudget> overBudget;
    std::vector<std::pair<int, int>> leftOut;
    const int extraction = extractionThreads(threads, pageCount);
    if (extraction > 1) {
        // Pages come in page order, whichever thread read them.
        if (!reading) {
            reading.emplace(at, opener, 0);
        }
        reading->begin(pageCount, extraction - 1);
        ParallelPageReading::Claims claims;
        const auto stop = [&] { return cancelled(); };
        for (int i = 0; i < pageCount;) {
            if (cancelled()) {
                qCInfo(lcPdfImport) << "import cancelled before page" << i + 1 << "of" << pageCount;
                return std::unexpected(ImportError::cancelled);
            }
            std::optional<ParallelPageReading::Finished> next =
                reading->takeNext(std::chrono::milliseconds(0));
            if (!next) {
                if (reading->readClaim(*document, claims, stop)) {
                    continue;
                }
                next = reading->takeNext(kWaitSlice);
                if (!next) {
                    continue;
                }
            }
            ++i;
            if (!next->page) {
                noteFault(overBudget, i, next->fault);
                leaveOut(leftOut, i, i);
                if (++unreadableInARow == kUnreadablePagesInARow) {
                    qCWarning(lcPdfImport)
                        << "import: stopped at page" << i << "of" << pageCount << "after"
                        << unreadableInARow << "pages in a row that could not be read";
                    if (i < pageCount) {
                        leaveOut(leftOut, i + 1, pageCount);
                    }
                    break;
                }
                continue;
            }
            unreadableInARow = 0;
            pages.push_back(std::move(*next->page));
            report(Phase::extractingText, double(i) / double(pageCount) * 0.9, i, pageCount);
        }
    }
    if (reading && extraction == 1) {
        reading->begin(pageCount, 0);  // the helpers started early are not needed
    }
    // One thread: the pages ahead are announced so that the document reads them meanwhile.
    int announced = 0;
    for (int i = 0; extraction == 1 && i < pageCount; ++i) {
        if (cancelled()) {
            qCInfo(lcPdfImport) << "import cancelled before page" << i + 1 << "of" << pageCount;
            return std::unexpected(ImportError::cancelled);
        }
        for (; announced < std::min(i + int(kPagesInFlight), pageCount); ++announced) {
            document->announcePage(announced);
        }
        const std::unique_ptr<PdfPageSource> page =
            document->interruptiblePage(i, [&] { return cancelled(); });
        if (!page) {
            if (cancelled()) {
                qCInfo(lcPdfImport) << "import cancelled in page" << i + 1 << "of" << pageCount;
                return std::unexpected(ImportError::cancelled);
            }
            noteFault(overBudget, i + 1, document->lastPageFault());
            leaveOut(leftOut, i + 1, i + 1);
            if (++unreadableInARow == kUnreadablePagesInARow) {
                qCWarning(lcPdfImport)
                    << "import: stopped at page" << i + 1 << "of" << pageCount << "after"
                    << unreadableInARow << "pages in a row that could not be read";
                if (i + 1 < pageCount) {
                    leaveOut(leftOut, i + 2, pageCount);
                }
                break;
            }
            continue;
        }
        unreadableInARow = 0;
        pages.push_back(tokensOfPage(*page, i));
        report(Phase::extractingText, double(i + 1) / double(pageCount) * 0.9, i + 1, pageCount);
    }
    // The extraction threads close their documents alongside the analysis; they are joined when
    // the import returns.
    if (reading) {
        reading->stop();
    }
    if (pages.empty()) {
        qCWarning(lcPdfImport) << "import: none of the" << pageCount << "pages could be read";
        return std::unexpected(overBudget ? overBudgetError(*overBudget) : ImportError::empty);
    }

    // 5. Title pages: at most the first three, up to the first screenplay page.
    Result result;
    result.pagesLeftOut = std::move(leftOut);
    std::size_t titlePages = 0;
    while (titlePages < 3 && titlePages < pages.size()) {
        const std::vector<Token>& tokens = pages[titlePages].tokens;
        const bool hasHeading = std::any_of(tokens.begin(), tokens.end(), [](const Token& token) {
            return Shapes::matches(Shapes::sceneHeadingShape(), token.text);
        });
        if (hasHeading || !looksLikeTitlePage(tokens)) {
            break;
        }
        // Read again in extraction order, without column splitting. The page is the one just
        // tested (its own number), which differs from the index when an earlier page could not
        // be produced.
        if (const std::unique_ptr<PdfPageSource> page = document->interruptiblePage(
                pages[titlePages].pageNumber - 1, [&] { return cancelled(); })) {
            readTitlePage(extractTokens(*page, false, true), result.metadata,
                          page->mediaBox().height);
        }
        ++titlePages;
    }
    pages.erase(pages.begin(), pages.begin() + std::ptrdiff_t(titlePages));
    // The document is read to the end: its reader ends alongside the analysis.
    document->releaseReader();
    if (pages.empty()) {
        qCInfo(lcPdfImport) << "import: only title pages," << result.metadata.size() << "fields";
        if (overBudget && result.metadata.empty()) {
            return std::unexpected(overBudgetError(*overBudget));
        }
        return result;
    }

    report(Phase::analyzing, 0.93, std::nullopt, pageCount);
    if (cancelled()) {
        return std::unexpected(ImportError::cancelled);
    }

    // 8-9. Watermarks and columns.
    pages = removeWatermarks(std::move(pages));
    LineClassifier classifier;
    classifier.model = ColumnModel(pages);

    // 10-11. Texts repeated in the top band of pages.
    for (const PageTokens& page : pages) {
        QSet<QString> keys;
        for (const Token& token : page.tokens) {
            if (token.y > page.height - kTopBand) {
                const QString key = furnitureKey(token.text);
                if (!key.isEmpty()) {
                    keys.insert(key);
                }
            }
        }
        for (const QString& key : keys) {
            classifier.topBandRepeats[key] += 1;
        }
    }
    classifier.topBandRepeatFloor = pages.size() > 2 ? int((pages.size() + 1) / 2) : 2;

    // 12. Row tolerance from the median token height.
    std::vector<double> heights;
    for (const PageTokens& page : pages) {
        for (const Token& token : page.tokens) {
            if (token.height > 0) {
                heights.push_back(token.height);
            }
        }
    }
    const double tolerance =
        heights.empty() ? 4.5 : std::max(0.5 * pdfimport::upperMedian(heights), 3.0);

    // 13-14. Classification, carrying the dialogue state over the whole document.
    DialogueContext context;
    std::vector<TypedLine> typed;
    for (const PageTokens& page : pages) {
        std::vector<ImportRow> rows;
        for (ImportRow& row :
             ImportRow::makeRows(page.pageNumber, page.tokens, page.height, tolerance)) {
            row.pageWidth = page.width;
            if (!row.text.isEmpty() && !classifier.isFurniture(row)) {
                rows.push_back(std::move(row));
            }
        }
        const ImportRow* previous = nullptr;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const ImportRow& row = rows[r];
            const ImportRow* next = r + 1 < rows.size() ? &rows[r + 1] : nullptr;
            const LineType type = classifier.classify(row, previous, next, context);
            switch (type.kind) {
                case LineType::Kind::character:
                    context.inDialogue = true;
                    context.cueY = row.y;
                    context.beforeFirstCue = false;
                    context.sawColumnDialogue = false;
                    break;
                case LineType::Kind::dialogue:
                    if ((classifier.model.dialogueX &&
                         std::abs(row.x - *classifier.model.dialogueX) <= 8) ||
                        row.dualSide) {
                        context.sawColumnDialogue = true;
                    }
                    break;
                case LineType::Kind::sceneHeading:
                case LineType::Kind::action:
                case LineType::Kind::transition:
                case LineType::Kind::lyric:
                    context.inDialogue = false;
                    break;
                case LineType::Kind::parenthetical:
                case LineType::Kind::furniture:
                case LineType::Kind::sceneNumber:
                    break;
            }
            typed.push_back(TypedLine{type, row});
            previous = &row;
        }
    }

    report(Phase::classifying, 0.95, std::nullopt, pageCount);
    if (cancelled()) {
        return std::unexpected(ImportError::cancelled);
    }

    // 16-17. Elements.
    result.elements = assembleElements(std::move(typed), classifier.model);
    if (overBudget && result.elements.empty() && result.metadata.empty()) {
        return std::unexpected(overBudgetError(*overBudget));
    }
    report(Phase::finalizing, 1.0, std::nullopt, pageCount);
    qCInfo(lcPdfImport) << "import:" << pageCount << "pages," << result.elements.size()
                        << "elements," << result.metadata.size() << "title fields in"
                        << timer.elapsed() << "ms";
    return result;
}

}  // namespace vivevod
