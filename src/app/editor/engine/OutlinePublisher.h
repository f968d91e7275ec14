#pragma once

#include "editor/engine/DigestSummary.h"
#include "editor/engine/InputAction.h"
#include "editor/engine/PendingDigestEdit.h"
#include "editor/engine/TextRange.h"

#include <QHash>

#include <cstdint>
#include <vector>

namespace vivevod {

class CompletionListSink;
class EditorEngine;
class OutlineTreeBuilder;

// Publishes the outline, the counts and the page information of one editor engine into its
// EditorController, and keeps the outline rows' positions in step between publications: it
// logs the replacements made since the rows were published and carries the rows through them
// (OutlineRowMapping), measuring only what moved, with a cache of paragraph heights.
//
// Without a controller every step does nothing; without a view the positions measure as 0;
// without a tree builder the tree is empty; without a completion sink the lists go nowhere.
//
// GUI thread only. The deferred position refresh is queued on the engine's thread and dropped
// with the engine.
class OutlinePublisher {
  public:
    explicit OutlinePublisher(EditorEngine& engine);

    void setTreeBuilder(const OutlineTreeBuilder* builder) { m_treeBuilder = builder; }
    void setCompletionSink(CompletionListSink* sink) { m_completion = sink; }

    // Forgets the log and the cached heights (a newly loaded document).
    void reset();
    // Logs one replacement for the interim position refresh (only while there is a
    // controller to publish to).
    void recordEdit(const PendingDigestEdit& edit);

    // Drains the digest queue and publishes outline, tree, page breaks, counts, authorship
    // statistics, the current row and the completion lists.
    void publishOutline();
    void updateCurrentOutlineIndex();
    void publishPageInfo();
    // What the live paginator reports after each pass: publishes the page information and the
    // outline, then tells the document's views (EditorEngine::pagesPublished).
    void paginationDidUpdate(bool breaksChanged);
    // Carries the published rows through the logged replacements and re-measures what moved.
    void refreshOutlineY();
    // After an input action: refresh at once when the action can move paragraphs, else once
    // on the next turn of the event loop however many actions come before it.
    void scheduleRefresh(const InputAction& action);
    bool pendingRefresh() const { return m_pendingRefresh; }

  private:
    double heightOfParagraph(TextRange paragraph) const;

    EditorEngine& m_engine;
    const OutlineTreeBuilder* m_treeBuilder = nullptr;
    CompletionListSink* m_completion = nullptr;

    QHash<std::int64_t, double> m_heightCache;
    double m_heightCacheContainerWidth = 0;
    std::int64_t m_lastProcessedEditCount = 0;
    bool m_pendingRefresh = false;
    // The replacements since the outline rows were last published. Kept apart from the digest
    // queue, which other callers may drain without publishing.
    std::vector<PendingDigestEdit> m_editLog;
    bool m_editLogOverflowed = false;
    // The last publication's summary and measured rows, kept so that the next one fills the
    // same storage instead of taking fresh memory.
    DigestSummary m_summary;
    std::vector<OutlineEntry> m_measured;
};

}  // namespace vivevod
