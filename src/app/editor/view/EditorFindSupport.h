#pragma once

#include "editor/engine/TextRange.h"
#include "model/ElementType.h"

#include <QRectF>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QPainter;

namespace vivevod {

class EditorEngine;
class EditorNavigator;
class EditorSelection;
class EditorViewport;
class RepaintSink;
struct EditorViewCollaborators;
class TextStorage;
struct Theme;

// The editor view's side of find and replace. The window's find coordinator owns the query and
// computes the matches; it never touches the text. This part keeps the copy of the matches that
// the view draws (behind the text, the current one in its own colour), applies replacements as
// undoable edits of the editor's replace operation, reveals a match, and answers the questions
// the find filters ask of the text (the element type at a location, the character whose dialogue
// holds a location, the characters that have cues).
//
// The highlight ranges change only through setFindHighlights(); drawing clips them to the text
// as it is, and revealing clamps to it.
//
// GUI thread only.
class EditorFindSupport {
  public:
    // The margins kept around a revealed match, in points.
    static constexpr double revealMarginX = 32;
    static constexpr double revealMarginY = 48;
    // The most paragraphs dialogBlockCharacterCue() walks back over.
    static constexpr int dialogueBlockWalkLimit = 256;

    // `selection` is the view's own: a revealed match is selected in the view.
    EditorFindSupport(EditorEngine& document, EditorSelection& selection, EditorViewport& viewport,
                      RepaintSink& repaints, EditorNavigator& navigator,
                      const EditorViewCollaborators& collaborators);

    const std::vector<TextRange>& findMatchRanges() const { return m_findMatchRanges; }
    std::optional<qsizetype> currentFindMatchIndex() const { return m_currentFindMatchIndex; }

    // Stores the matches and the current index, and redraws.
    void setFindHighlights(const std::vector<TextRange>& matches, std::optional<qsizetype> current);
    // Fills the highlight rectangles that meet `viewClip` (in text-container points; the painter
    // is in the same coordinates). `visible` is the span of text positions on screen.
    void drawFindHighlights(QPainter& painter, const Theme& theme, const QRectF& viewClip,
                            TextRange visible) const;

    // One undoable replacement named "Replace": the new text goes in as typed there
    // (TypedReplacement: its markers are markers, a marker the range takes away goes with its
    // role), with the typing attributes (so it is the writer's own); the caret goes after it.
    void replaceRangeForFind(TextRange range, const QString& with);
    // Every pair in one undo step named "Replace All", each as Replace puts it, from the last
    // range to the first, the ranges still to be replaced following the text. A pair that
    // overlaps one already applied (that is, one starting later) is skipped, so no replacement
    // rewrites text another one wrote.
    void replaceMatchesForFindAll(const std::vector<std::pair<TextRange, QString>>& pairs);
    // Moves the caret to the end of match `index` and scrolls it into view; nothing for an
    // index outside the matches.
    void revealFindMatch(qsizetype index);

    // The questions of the find filters, over the editor's text.
    ElementType elementType(qsizetype at) const;
    std::optional<QString> dialogBlockCharacterCue(qsizetype at) const;
    std::vector<QString> distinctCharacterCues() const;

    // The same, over any text storage (the element-type attribute of each paragraph).
    static ElementType elementType(const TextStorage& storage, qsizetype at);
    static std::optional<QString> dialogBlockCharacterCue(const TextStorage& storage, qsizetype at);
    // Every name that has a cue (character or dual-dialogue cue), most cues first, ties in
    // ascending order.
    static std::vector<QString> distinctCharacterCues(const TextStorage& storage);

  private:
    void afterReplacement();

    EditorEngine& m_document;
    EditorSelection& m_selection;
    EditorViewport& m_viewport;
    RepaintSink& m_repaints;
    EditorNavigator& m_navigator;
    const EditorViewCollaborators& m_collaborators;
    std::vector<TextRange> m_findMatchRanges;
    std::optional<qsizetype> m_currentFindMatchIndex;
};

}  // namespace vivevod
