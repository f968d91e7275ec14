#pragma once

#include "editor/engine/AuthorshipStats.h"
#include "editor/engine/AuthorshipStatsPublisher.h"
#include "editor/engine/TextRange.h"

#include <QMetaObject>
#include <QString>

#include <optional>
#include <vector>

namespace vivevod {

class AttributedText;
class MarkView;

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

    explicit AuthorshipMarks(MarkView& view);
    ~AuthorshipMarks() override;
    AuthorshipMarks(const AuthorshipMarks&) = delete;
    AuthorshipMarks& operator=(const AuthorshipMarks&) = delete;

    // Characters by authorship; line feeds inside a run are not counted.
    static AuthorshipStats count(const AttributedText& text);
    static AuthorshipStats count(const AttributedText& text, TextRange range);
    // Counts the text and publishes the result into the controller when it changed. The counts
    // are kept per paragraph: only the paragraphs the text's changes since the last call reached
    // are counted again.
    void publishStats();
    void publishAuthorshipStats(EditorEngine& engine) override;

    // Mark as AI (`asAI`) or as Mine over the selection, or the caret's paragraph when the
    // selection is empty: one undo step, nothing at all when no character would change.
    bool canMark(bool asAI) const;
    void markSelection(bool asAI);

    // Lays the tint over the "ai" runs of the whole text (after the other temporary colours were
    // laid again; the edits before it need no refreshEdited() of their tint), or of one stretch.
    void applyTint();
    void applyTint(TextRange range);
    // After an edit: the paragraph at `location` and one character before it are tinted again.
    void refreshAt(qsizetype location);
    // The tint of the paragraphs the edits since the last refresh touched, repainted where it
    // changed, and the statistics (after undo, redo, paste and the marking commands). Nothing
    // else is walked: the tint of the paragraphs the edits did not touch stays on its characters.
    void refreshEdited();
    // Every temporary colour again, the statistics too (after a change of settings or theme).
    void refreshAll();

  private:
    // The edit of the text: `removed` characters at `location` became `added` ones.
    void textReplaced(qsizetype location, qsizetype removed, qsizetype added);
    // Re-tints the paragraphs of `range` (and the character before them); returns what changed.
    std::vector<TextRange> retint(TextRange range);
    TextRange markRange() const;
    bool differs(TextRange range, bool asAI) const;
    AuthorshipStats countedText();
    // A change of the document's text or formats at `position`, `added` characters long now:
    // the counts of the paragraphs it reached are dropped, the others kept in their new places.
    void paragraphsChanged(int position, int added);

    // The counts of one paragraph (block) of the text.
    struct BlockCount {
        AuthorshipStats stats;
        bool known = false;
    };

    MarkView& m_view;
    // Per block of the document, kept across the document's changes (a relayout of the whole
    // text, after a change of width, keeps them).
    std::vector<BlockCount> m_blocks;
    QMetaObject::Connection m_paragraphConnection;
    // The stretch of text the edits since the last refresh touched (in today's positions).
    std::optional<TextRange> m_edited;
    QMetaObject::Connection m_editConnection;
};

}  // namespace vivevod
