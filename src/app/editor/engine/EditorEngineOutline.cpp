// Outline and page information of the editor engine, published into the EditorController.
#include "editor/engine/EditorEngine.h"

#include "PerfInterval.h"
#include "editor/engine/CompletionListSink.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/EditorMarkHooks.h"
#include "editor/engine/EditorViewHooks.h"
#include "editor/engine/LivePagination.h"
#include "editor/engine/OutlineTreeBuilder.h"
#include "editor/engine/Pagination.h"

#include <cmath>

namespace vivevod {

// Digests the paragraphs and hands every derived figure to the controller: outline rows, tree,
// page breaks, counts and the current index. It also feeds character cues and locations to the
// completion list. The rows must be published before the current index is worked out, because that
// step reads them back from the controller.
void EditorEngine::publishOutline() {
    EditorController* controller = m_controller.data();
    if (!controller) {
        return;
    }
    DigestSummary summary;
    {
        PerfInterval perf("publishOutline.extractDigest", m_perf);
        summary = updateParagraphDigests();
    }
    // Positions are measured on a copy. The tree further down is built from the rows as the digest
    // gave them, without these measurements.
    std::vector<OutlineEntry> measured = summary.outline;
    for (OutlineEntry& row : measured) {
        row.yPosition = topOfParagraphContaining(qsizetype(row.paragraphLocation));
    }
    controller->setOutline(measured);
    // The rows just published match the current text, so edits logged earlier must not be applied
    // to them again. The log, its overflow flag and the processed count restart together.
    m_outlineEditLog.clear();
    m_outlineEditLogOverflowed = false;
    m_lastProcessedOutlineEditCount = 0;
    {
        PerfInterval perf("publishOutline.outlineTreeBuild", m_perf);
        controller->setOutlineTree(m_treeBuilder ? m_treeBuilder->build(summary.outline)
                                                 : std::vector<OutlineNode>{});
    }
    controller->setPageBreaks(m_pagination ? m_pagination->pageBreaks() : std::vector<PageBreak>{});
    controller->setDocumentEndY(m_pagination ? m_pagination->documentEndY() : 0.0);
    controller->setSceneCount(summary.sceneCount);
    controller->setCharacterCount(qint64(summary.characterCues.size()));
    controller->setWordCount(summary.wordCount);
    {
        PerfInterval perf("publishOutline.authorshipStats", m_perf);
        if (m_marks) {
            m_marks->publishAuthorshipStats(*this);
        }
    }
    {
        PerfInterval perf("publishOutline.updateCurrentOutlineIndex", m_perf);
        updateCurrentOutlineIndex();
    }
    if (m_completion) {
        m_completion->setCharacterCues(summary.characterCues);
        m_completion->setLocations(summary.locations);
    }
}

// Finds the last scene heading or section that starts at or before the end of the selection. With
// a section at 0, a synopsis at 40 and a scene heading at 60, a caret at 50 gives index 0 and one
// at 75 gives index 2. An empty outline publishes no index at all.
void EditorEngine::updateCurrentOutlineIndex() {
    EditorController* controller = m_controller.data();
    if (!controller) {
        return;
    }
    const std::vector<OutlineEntry>& outline = controller->outline();
    if (outline.empty()) {
        controller->setCurrentOutlineIndex(std::nullopt);
        return;
    }
    const std::int64_t caret = m_selection.end();
    // Row 0 stands when no heading starts at or before the caret.
    qint64 current = 0;
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const OutlineEntry& row = outline[i];
        if (row.kind != OutlineEntry::Kind::sceneHeading &&
            row.kind != OutlineEntry::Kind::section) {
            continue;
        }
        // Stopping here relies on the rows being in document order.
        if (row.paragraphLocation > caret) {
            break;
        }
        current = qint64(i);
    }
    controller->setCurrentOutlineIndex(current);
}

// Publishes page count, document end, length in pages and the caret's page. Without pagination
// these come out as 1 page, end 0, length 0 and current page 1.
void EditorEngine::publishPageInfo() {
    EditorController* controller = m_controller.data();
    if (!controller) {
        return;
    }
    const std::vector<PageBreak> breaks =
        m_pagination ? m_pagination->pageBreaks() : std::vector<PageBreak>{};
    // Each break begins another page, so two breaks make three pages.
    controller->setPageCount(qint64(breaks.size()) + 1);
    const double endY = m_pagination ? m_pagination->documentEndY() : 0.0;
    controller->setDocumentEndY(endY);
    double pages = double(breaks.size());
    // Only text reaching below the last break needs a computed position. Otherwise the length is
    // the plain number of breaks, for example 2 when the text ends exactly at the second break.
    const bool pastLastBreak = breaks.empty() ? endY > 0 : endY > breaks.back().yPosition;
    if (pastLastBreak) {
        pages = Pagination::pagePosition(endY, breaks, EditorController::pageContentHeight);
    }
    controller->setDocumentPages(pages);
    const double y = paragraphTopY(m_selection.end());
    qint64 page = 1;
    for (const PageBreak& b : breaks) {
        // The comparison is strict, so a caret level with a break already belongs to the page that
        // break starts.
        if (y < b.yPosition) {
            break;
        }
        page = b.pageNumber;
    }
    controller->setCurrentPage(page);
}

// Brings the published rows up to date with logged edits without extracting the outline again.
// Only locations and vertical positions change here; rows are neither added nor removed. One new
// edit in a paragraph of known height shifts the rows by the height difference, and everything
// else takes the slow path, which lays out the text and measures one anchor row.
void EditorEngine::refreshOutlineY() {
    EditorController* controller = m_controller.data();
    if (!controller) {
        return;
    }
    const std::vector<OutlineEntry>& outline = controller->outline();
    if (outline.empty()) {
        return;
    }
    const double width = m_view ? m_view->containerWidth() : 0.0;
    // Cached heights hold only for the width they were measured at, since wrapping depends on it.
    // Differences up to 0.5 count as the same width.
    if (std::abs(width - m_outlineHeightCacheContainerWidth) > 0.5) {
        m_outlineHeightCache.clear();
        m_outlineHeightCacheContainerWidth = width;
    }
    if (m_outlineEditLogOverflowed) {
        return;  // the rows wait for the next publication
    }
    const std::vector<PendingDigestEdit>& queue = m_outlineEditLog;
    const std::int64_t count = std::int64_t(queue.size());
    // A log shorter than the processed count has been restarted, so all its records count as new.
    if (count < m_lastProcessedOutlineEditCount) {
        m_lastProcessedOutlineEditCount = 0;
    }
    std::optional<std::int64_t> minLoc;
    bool anyNewline = false;
    // This covers the whole log, including records the rows already reflect. One newline anywhere
    // in it therefore rules out the fast path until the log is cleared.
    for (const PendingDigestEdit& e : queue) {
        minLoc = minLoc ? std::min(*minLoc, e.location) : e.location;
        anyNewline = anyNewline || e.containedNewline;
    }
    const qsizetype total = m_storage.length();

    // Fast path: exactly one new in-paragraph edit of a paragraph whose height is cached.
    if (count > 0 && !anyNewline && count - m_lastProcessedOutlineEditCount == 1 && m_view &&
        total > 0) {
        const PendingDigestEdit& e = queue.back();
        // The location is clamped to the last character, so an edit at the very end still finds a
        // paragraph: with 100 characters, location 100 is looked up as 99.
        const TextRange paragraph = paragraphRange(
            std::max<qsizetype>(0, std::min<qsizetype>(total - 1, qsizetype(e.location))));
        const auto cached = m_outlineHeightCache.constFind(paragraph.location);
        if (cached != m_outlineHeightCache.constEnd()) {
            PerfInterval perf("refreshOutlineY.fast", m_perf);
            // The edited paragraph must be laid out before its new height is read.
            m_view->ensureLayout(paragraph);
            const double height = heightOfParagraph(paragraph);
            const double dh = height - cached.value();
            m_outlineHeightCache.insert(paragraph.location, height);
            const std::int64_t delta = e.newLength - e.oldLength;
            const std::int64_t editEnd = e.location + e.oldLength;
            std::vector<OutlineEntry> patched = outline;
            bool changed = false;
            for (OutlineEntry& row : patched) {
                // When 3 characters are inserted at 50, a row at 80 moves to 83 and a row at 40
                // stays.
                const std::int64_t location = row.paragraphLocation < editEnd
                                                  ? row.paragraphLocation
                                                  : row.paragraphLocation + delta;
                // Only rows starting after the edited paragraph move vertically. If that paragraph
                // grows from 16 to 32, they go down by 16.
                const double y = paragraph.location < location ? row.yPosition + dh : row.yPosition;
                if (location != row.paragraphLocation || y != row.yPosition) {
                    row.paragraphLocation = location;
                    row.yPosition = y;
                    changed = true;
                }
            }
            // An edit that moves no row causes neither a publication nor a repaint.
            if (changed) {
                controller->setOutline(patched);
                emit displayNeeded();
            }
            m_lastProcessedOutlineEditCount = count;
            return;
        }
    }

    // Slow path.
    PerfInterval perf("refreshOutlineY.slow", m_perf);
    // A newline changes where paragraphs start, and the cache is keyed by those starts. Heights
    // from the paragraph of the earliest edit onward are dropped, while earlier ones stay usable.
    if (anyNewline) {
        if (total > 0) {
            const qsizetype from =
                paragraphRange(
                    std::max<qsizetype>(0, std::min<qsizetype>(total - 1, qsizetype(*minLoc))))
                    .location;
            for (auto it = m_outlineHeightCache.begin(); it != m_outlineHeightCache.end();) {
                it = it.key() >= from ? m_outlineHeightCache.erase(it) : std::next(it);
            }
        } else {
            m_outlineHeightCache.clear();
        }
    }
    // Lays out from the earliest logged edit to the end, or the whole text when the log is empty,
    // before any position is measured.
    if (total > 0 && m_view) {
        const qsizetype start =
            minLoc ? std::clamp<qsizetype>(qsizetype(*minLoc), 0, total) : qsizetype(0);
        m_view->ensureLayout(TextRange{start, total - start});
    }
    // Row locations in the current text: the records the rows do not reflect yet, in order.
    std::vector<std::int64_t> locs;
    locs.reserve(outline.size());
    for (const OutlineEntry& row : outline) {
        std::int64_t location = row.paragraphLocation;
        // Records before the processed count are skipped because the rows already include them.
        // The rest apply in order, each to the result of the one before: a row at 100 becomes 105
        // after 5 characters inserted at 20, then 95 after 10 removed at 60.
        for (std::size_t k = std::size_t(m_lastProcessedOutlineEditCount); k < queue.size(); ++k) {
            const PendingDigestEdit& e = queue[k];
            if (location >= e.location + e.oldLength) {
                location += e.newLength - e.oldLength;
            }
        }
        locs.push_back(location);
    }
    // Rows before the earliest edit are left alone. If no row lies at or after it, the index stays
    // at the size and patching is skipped; with an empty log it starts at row 0.
    std::size_t first = 0;
    if (minLoc) {
        first = outline.size();
        for (std::size_t i = 0; i < outline.size(); ++i) {
            if (outline[i].paragraphLocation >= *minLoc) {
                first = i;
                break;
            }
        }
    }
    if (first < outline.size()) {
        // The end of the edited stretch in the current text, over the records the rows do not
        // reflect yet.
        const std::size_t fresh = std::size_t(m_lastProcessedOutlineEditCount);
        std::int64_t boundary = 0;
        for (std::size_t i = fresh; i < queue.size(); ++i) {
            std::int64_t end = queue[i].location + queue[i].newLength;
            for (std::size_t j = fresh; j < i; ++j) {
                if (queue[j].location + queue[j].oldLength <= queue[i].location) {
                    end += queue[j].newLength - queue[j].oldLength;
                }
            }
            boundary = std::max(boundary, end);
        }
        std::optional<std::size_t> anchor;
        for (std::size_t i = first; i < outline.size(); ++i) {
            if (locs[i] > boundary) {
                anchor = i;
                break;
            }
        }
        // Only the anchor row is measured, and later rows shift by the same distance. An anchor
        // going from 400 to 424 takes a row at 900 to 924. Rows ahead of the anchor keep their
        // vertical position.
        double anchorY = 0;
        double dy = 0;
        if (anchor) {
            anchorY = paragraphTopY(qsizetype(locs[*anchor]));
            dy = anchorY - outline[*anchor].yPosition;
        }
        std::vector<OutlineEntry> patched = outline;
        bool changed = false;
        for (std::size_t i = first; i < patched.size(); ++i) {
            OutlineEntry& row = patched[i];
            double y = row.yPosition;
            if (anchor && i == *anchor) {
                y = anchorY;
            } else if (anchor && i > *anchor) {
                y = row.yPosition + dy;
            }
            if (row.paragraphLocation != locs[i] || row.yPosition != y) {
                row.paragraphLocation = locs[i];
                row.yPosition = y;
                changed = true;
            }
        }
        if (changed) {
            controller->setOutline(patched);
            emit displayNeeded();
        }
    }
    // Stores the heights of up to five paragraphs from the earliest edit on, so that the next
    // single edit in one of them can take the fast path.
    if (minLoc && m_view && total > 0) {
        TextRange paragraph = paragraphRange(
            std::max<qsizetype>(0, std::min<qsizetype>(total - 1, qsizetype(*minLoc))));
        for (int i = 0; i < 5; ++i) {
            m_outlineHeightCache.insert(paragraph.location, heightOfParagraph(paragraph));
            const qsizetype next = paragraph.end();
            // An end that does not advance would repeat the same paragraph, and one at the text's
            // length has nothing after it.
            if (next <= paragraph.location || next >= total) {
                break;
            }
            paragraph = paragraphRange(next);
        }
    }
    // The records stay in the log but now count as applied, so the next call shifts rows only for
    // newer ones.
    m_lastProcessedOutlineEditCount = count;
}

}  // namespace vivevod
