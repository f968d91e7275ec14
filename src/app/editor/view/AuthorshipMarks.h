#pragma once

#include "editor/engine/AuthorshipStats.h"
#include "editor/engine/AuthorshipStatsPublisher.h"
#include "editor/engine/TextRange.h"

#include <QString>

#include <optional>

namespace vivevod {

class AttributedText;
class EditorCanvas;

// The authorship marks of one editor view: text that is not the writer's own carries the
// authorship "ai" (pasted or dropped from elsewhere, accepted from the assistant); everything
// else is the writer's. This class counts the two for the status bar (which shows them with
// DocumentTotalsPopover::authorshipValue()), tints the "ai" runs with
// the theme's moving rainbow (a paint-time decoration, never saved, off while
// "vivevod.showAuthorship" is false) and carries out Mark as Mine and Mark as AI.
//
// GUI thread only.
class AuthorshipMarks final : public AuthorshipStatsPublisher {
  public:
    static constexpr char aiValue[] = "ai";

    explicit AuthorshipMarks(EditorCanvas& view) : m_view(view) {}

    // Characters by authorship; line feeds inside a run are not counted.
    static AuthorshipStats count(const AttributedText& text);
    // Counts the text and publishes the result into the controller when it changed.
    void publishStats();
    void publishAuthorshipStats(EditorEngine& engine) override;

    // Mark as AI (`asAI`) or as Mine over the selection, or the caret's paragraph when the
    // selection is empty: one undo step, nothing at all when no character would change.
    bool canMark(bool asAI) const;
    void markSelection(bool asAI);

    // Lays the tint over the "ai" runs of the whole text (after the other temporary colours were
    // laid again), or of one stretch.
    void applyTint();
    void applyTint(TextRange range);
    // After an edit: the paragraph at `location` and one character before it are tinted again.
    void refreshAt(qsizetype location);
    // Every temporary colour again, the statistics too (after undo, redo and commands).
    void refreshAll();

  private:
    TextRange markRange() const;
    bool differs(TextRange range, bool asAI) const;

    EditorCanvas& m_view;
};

}  // namespace vivevod
