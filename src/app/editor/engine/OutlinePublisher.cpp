/*
 * Keeps the controller's outline, page figures and counts in step with the editor text, at two
 * speeds. A pagination pass leads through paginationDidUpdate() to a full publication, which
 * digests the text and replaces the rows. Between passes recordEdit() logs the edits, and
 * scheduleRefresh() has refreshOutlineY() carry the published rows through that log without a new
 * digest. The log and m_lastProcessedEditCount belong together, so publishOutline() and reset()
 * clear both.
 */
#include "editor/engine/OutlinePublisher.h"

#include "PerfInterval.h"
#include "editor/engine/AuthorshipStatsPublisher.h"
#include "editor/engine/CompletionListSink.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/EditorViewHooks.h"
#include "editor/engine/LivePagination.h"
#include "editor/engine/OutlineRowMapping.h"
#include "editor/engine/OutlineTreeBuilder.h"
#include "editor/engine/Pagination.h"
#include "renderkit/ScreenplayLayout.h"

#include <QTimer>

#include <cmath>

namespace vivevod {

namespace {

// Beyond this many unpublished edits the interim outline refresh waits for the next
// publication instead.
constexpr std::size_t kMaxOutlineEditLog = 65536;

}  // namespace

OutlinePublisher::OutlinePublisher(EditorEngine& engine) : m_engine(engine) {}

void OutlinePublisher::reset() {
    m_heightCache.clear();
    m_lastProcessedEditCount = 0;
    m_editLog.clear();
    m_editLogOverflowed = false;
}

// The log holds up to 65536 edits. The next one empties it and sets the overflow flag, after which
// edits are ignored until a publication or reset(), since rows mapped through a log with gaps
// would land at wrong offsets.
void OutlinePublisher::recordEdit(const PendingDigestEdit& edit) {
    if (!m_engine.attachments().controller() || m_editLogOverflowed) {
        return;
    }
    if (m_editLog.size() >= kMaxOutlineEditLog) {
        m_editLog.clear();
        m_editLogOverflowed = true;
    } else {
        m_editLog.push_back(edit);
    }
}

double OutlinePublisher::heightOfParagraph(TextRange paragraph) const {
    EditorViewHooks* view = m_engine.attachments().layoutView();
    return view ? view->glyphBoundingRect(paragraph).height() : 0.0;
}

void OutlinePublisher::publishOutline() {
    EditorController* controller = m_engine.attachments().controller();
    if (!controller) {
        return;
    }
    PerfRecorder* perfRecorder = m_engine.attachments().perfRecorder();
    LivePagination* pagination = m_engine.attachments().pagination();
    // The kept lists are taken for this publication and given back at its end (a publication
    // started from one of its own signals fills fresh ones).
    DigestSummary summary = std::move(m_summary);
    std::vector<OutlineEntry> measured = std::move(m_measured);
    {
        PerfInterval perf("publishOutline.extractDigest", perfRecorder);
        m_engine.digests().updateParagraphDigests(summary);
    }
    // Positions are written into copies: the tree below is built from summary.outline, whose rows
    // this method leaves as the digest gave them. outlineParagraphs must run parallel to outline,
    // as one index reads both.
    measured.assign(summary.outline.begin(), summary.outline.end());
    EditorViewHooks* view = m_engine.attachments().layoutView();
    for (std::size_t i = 0; i < measured.size(); ++i) {
        OutlineEntry& row = measured[i];
        const std::optional<double> top =
            view ? view->paragraphTop(qsizetype(summary.outlineParagraphs[i])) : std::nullopt;
        row.yPosition =
            top ? *top : m_engine.digests().paragraphTopY(qsizetype(row.paragraphLocation));
    }
    controller->setOutline(measured);
    // The rows just published match the current text, so edits logged before them must not be
    // applied a second time.
    m_editLog.clear();
    m_editLogOverflowed = false;
    m_lastProcessedEditCount = 0;
    {
        PerfInterval perf("publishOutline.outlineTreeBuild", perfRecorder);
        controller->setOutlineTree(m_treeBuilder ? m_treeBuilder->build(summary.outline)
                                                 : std::vector<OutlineNode>{});
    }
    controller->setPageBreaks(pagination ? pagination->pageBreaks() : std::vector<PageBreak>{});
    controller->setDocumentEndY(pagination ? pagination->documentEndY() : 0.0);
    controller->setSceneCount(summary.sceneCount);
    controller->setCharacterCount(qint64(summary.characterCues.size()));
    controller->setWordCount(summary.wordCount);
    {
        PerfInterval perf("publishOutline.authorshipStats", perfRecorder);
        if (AuthorshipStatsPublisher* stats =
                m_engine.attachments().first(&EditorMarkHooks::authorshipStats)) {
            stats->publishAuthorshipStats(m_engine);
        }
    }
    {
        PerfInterval perf("publishOutline.updateCurrentOutlineIndex", perfRecorder);
        updateCurrentOutlineIndex();
    }
    if (m_completion) {
        m_completion->setCharacterCues(summary.characterCues);
        m_completion->setLocations(summary.locations);
    }
    m_summary = std::move(summary);
    m_measured = std::move(measured);
}

void OutlinePublisher::updateCurrentOutlineIndex() {
    EditorController* controller = m_engine.attachments().controller();
    if (!controller) {
        return;
    }
    const std::vector<OutlineEntry>& outline = controller->outline();
    if (outline.empty()) {
        controller->setCurrentOutlineIndex(std::nullopt);
        return;
    }
    const std::int64_t caret = m_engine.selection().range().end();
    qint64 current = 0;
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const OutlineEntry& row = outline[i];
        if (row.kind != OutlineEntry::Kind::sceneHeading &&
            row.kind != OutlineEntry::Kind::section) {
            continue;
        }
        // Relies on rows in text order. With headings at 0, 120 and 300 and a note at 150, a caret
        // at 200 passes rows 0 and 1, skips the note and stops at the heading at 300, giving index
        // 1. A caret before the first heading leaves 0.
        if (row.paragraphLocation > caret) {
            break;
        }
        current = qint64(i);
    }
    controller->setCurrentOutlineIndex(current);
}

// The signal comes last, so its receivers find the page figures and the outline already published.
void OutlinePublisher::paginationDidUpdate(bool breaksChanged) {
    {
        PerfInterval perf("onUpdate.publishPageInfo", m_engine.attachments().perfRecorder());
        publishPageInfo();
    }
    {
        PerfInterval perf("onUpdate.publishOutline", m_engine.attachments().perfRecorder());
        publishOutline();
    }
    emit m_engine.pagesPublished(breaksChanged);
}

void OutlinePublisher::publishPageInfo() {
    EditorController* controller = m_engine.attachments().controller();
    if (!controller) {
        return;
    }
    LivePagination* pagination = m_engine.attachments().pagination();
    const std::vector<PageBreak> breaks =
        pagination ? pagination->pageBreaks() : std::vector<PageBreak>{};
    controller->setPageCount(qint64(breaks.size()) + 1);
    const double endY = pagination ? pagination->documentEndY() : 0.0;
    controller->setDocumentEndY(endY);
    double pages = double(breaks.size());
    // Where the text does not reach past the last break, the number of breaks is the length in
    // pages. With no breaks and an end of 0 that gives 0, although the page count above is 1.
    const bool pastLastBreak = breaks.empty() ? endY > 0 : endY > breaks.back().yPosition;
    if (pastLastBreak) {
        pages = Pagination::pagePosition(endY, breaks, ScreenplayLayout::contentHeightPoints);
    }
    controller->setDocumentPages(pages);
    // The page follows the top of the paragraph at the selection's end, not the caret's own line.
    // With breaks at y 700 (page 2) and 1400 (page 3), a top at 900 or exactly 700 gives page 2.
    const double y = m_engine.digests().paragraphTopY(m_engine.selection().range().end());
    qint64 page = 1;
    for (const PageBreak& b : breaks) {
        if (y < b.yPosition) {
            break;
        }
        page = b.pageNumber;
    }
    controller->setCurrentPage(page);
}

void OutlinePublisher::refreshOutlineY() {
    EditorController* controller = m_engine.attachments().controller();
    if (!controller) {
        return;
    }
    const std::vector<OutlineEntry>& outline = controller->outline();
    if (outline.empty()) {
        return;
    }
    EditorViewHooks* view = m_engine.attachments().layoutView();
    const double width = view ? view->containerWidth() : 0.0;
    // Heights depend on where lines wrap, so a new container width voids them; differences of up
    // to half a unit are ignored.
    if (std::abs(width - m_heightCacheContainerWidth) > 0.5) {
        m_heightCache.clear();
        m_heightCacheContainerWidth = width;
    }
    if (m_editLogOverflowed) {
        return;  // the rows wait for the next publication
    }
    const std::int64_t count = std::int64_t(m_editLog.size());
    // A log shorter than the processed count has been restarted, so its edits all count as new.
    if (count < m_lastProcessedEditCount) {
        m_lastProcessedEditCount = 0;
    }
    const qsizetype total = m_engine.textStorage().length();
    // An edit at the end of the text, at offset total, is clamped to the last unit and so finds
    // the last paragraph. The callers check first that total is above 0.
    const auto paragraphAt = [&](std::int64_t location) {
        return m_engine.textStorage().paragraphRange(
            std::max<qsizetype>(0, std::min<qsizetype>(total - 1, qsizetype(location))));
    };
    // Looks through the whole log, processed edits included: after one newline the fast path stays
    // shut until the log is cleared.
    bool anyNewline = false;
    for (const PendingDigestEdit& e : m_editLog) {
        anyNewline = anyNewline || e.containedNewline;
    }

    // Fast path: exactly one new in-paragraph edit of a paragraph whose height is cached.
    if (count > 0 && !anyNewline && count - m_lastProcessedEditCount == 1 && view && total > 0) {
        const PendingDigestEdit& e = m_editLog.back();
        const TextRange paragraph = paragraphAt(e.location);
        const auto cached = m_heightCache.constFind(paragraph.location);
        if (cached != m_heightCache.constEnd()) {
            PerfInterval perf("refreshOutlineY.fast", m_engine.attachments().perfRecorder());
            // Layout has to be current before the height is read. A cached height of 12 and a new
            // one of 24 give a dh of 12, which is handed on for moving the rows.
            view->ensureLayout(paragraph);
            const double height = heightOfParagraph(paragraph);
            const double dh = height - cached.value();
            m_heightCache.insert(paragraph.location, height);
            bool changed = false;
            std::vector<OutlineEntry> patched = OutlineRowMapping::afterInParagraphEdit(
                outline, e, paragraph.location, dh, changed);
            if (changed) {
                // Only the rows moved: the page repaints what the edit moved through the layout.
                controller->setOutline(patched);
            }
            m_lastProcessedEditCount = count;
            return;
        }
    }

    // Slow path.
    PerfInterval perf("refreshOutlineY.slow", m_engine.attachments().perfRecorder());
    // Starts at the first unprocessed edit, as the controller's rows already reflect the earlier
    // ones.
    const OutlineRowMapping::Result mapping =
        OutlineRowMapping::map(outline, m_editLog, std::size_t(m_lastProcessedEditCount));
    const std::optional<std::int64_t> minLoc = mapping.earliestEdit;
    if (anyNewline) {
        if (total > 0) {
            // A newline changes which paragraphs start where, so cached heights from the edited
            // paragraph on may no longer belong to their keys; those before it stay.
            const qsizetype from = paragraphAt(*minLoc).location;
            for (auto it = m_heightCache.begin(); it != m_heightCache.end();) {
                it = it.key() >= from ? m_heightCache.erase(it) : std::next(it);
            }
        } else {
            m_heightCache.clear();
        }
    }
    if (total > 0 && view) {
        const qsizetype start =
            minLoc ? std::clamp<qsizetype>(qsizetype(*minLoc), 0, total) : qsizetype(0);
        view->ensureLayout(TextRange{start, total - start});
    }
    if (mapping.firstAffected < outline.size()) {
        // Only the anchor row's position is looked up here, at its mapped location; moved()
        // receives it along with the mapping.
        const double anchorY =
            mapping.anchor
                ? m_engine.digests().paragraphTopY(qsizetype(mapping.locations[*mapping.anchor]))
                : 0.0;
        bool changed = false;
        // Written into the kept rows of the publications (taken while in use here).
        std::vector<OutlineEntry> patched = std::move(m_measured);
        OutlineRowMapping::moved(outline, mapping, anchorY, patched, changed);
        if (changed) {
            controller->setOutline(patched);
        }
        m_measured = std::move(patched);
    }
    if (minLoc && view && total > 0) {
        TextRange paragraph = paragraphAt(*minLoc);
        // Fills the cache for the edited paragraph and up to four after it, so that a following
        // single edit there can take the fast path. The loop ends early at the end of the text or
        // if a range does not advance.
        for (int i = 0; i < 5; ++i) {
            m_heightCache.insert(paragraph.location, heightOfParagraph(paragraph));
            const qsizetype next = paragraph.end();
            if (next <= paragraph.location || next >= total) {
                break;
            }
            paragraph = m_engine.textStorage().paragraphRange(next);
        }
    }
    m_lastProcessedEditCount = count;
}

void OutlinePublisher::scheduleRefresh(const InputAction& action) {
    using K = InputAction::Kind;
    bool immediate = false;
    // Typed text refreshes at once only when it holds a line feed; other typing, and the kinds
    // left to default, wait for the event loop.
    switch (action.kind) {
        case K::forceType:
        case K::splitParagraph:
        case K::splitParagraphWithSpacer:
        case K::unwrapParenthetical:
        case K::wrapInParenthetical:
        case K::exitToAction:
        case K::endCentring:
        case K::deleteBackward:
        case K::revertParagraphType:
            immediate = true;
            break;
        case K::insertText:
            immediate = action.text.contains(QLatin1Char('\n'));
            break;
        default:
            break;
    }
    if (immediate) {
        m_pendingRefresh = false;
        refreshOutlineY();
        return;
    }
    if (m_pendingRefresh) {
        return;
    }
    m_pendingRefresh = true;
    // A zero timeout runs once control is back in the event loop, so several keystrokes handled
    // before then share one refresh. With m_engine as context the call is dropped if the engine is
    // destroyed first; the lambda uses this, so the publisher must not go before the engine while
    // a call is pending.
    QTimer::singleShot(0, &m_engine, [this] {
        m_pendingRefresh = false;
        refreshOutlineY();
    });
}

}  // namespace vivevod
