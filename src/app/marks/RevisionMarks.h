#pragma once

#include "editor/engine/RevisionGeneration.h"
#include "editor/engine/TextRange.h"

#include <optional>

namespace vivevod {

class AttributedText;
class MarkView;
class EditorController;

// The revision marks of one editor view: their colours in the text and the commands of the
// Revision menu. A marked character carries a generation level and a mark type (addition,
// deletion suggestion); additions are drawn in the theme's colour of their generation, deletion
// suggestions in gray and struck through. The commands act on the view's own document: its
// generation and on/off state are those of the view's editing model (the remembered generation
// when the view has none), so one window's revision mode never marks another window's text.
//
// Marking and clearing change attributes only: no undo step, the document is marked dirty.
// Committing (the current generation) and clearing all (every generation) accept the marks in
// one undo step: added text stays and loses its colour, text suggested for deletion goes.
//
// GUI thread only.
class RevisionMarks {
  public:
    explicit RevisionMarks(MarkView& view) : m_view(view) {}

    // Re-colours `in` (clamped): strikethrough off, then each marked run in its look. Unmarked
    // runs keep their colour.
    void applyDecorations(TextRange in);

    // The generation the view's commands and typing mark with.
    RevisionGeneration currentGeneration() const;

    void markSelection();
    void clearSelection();
    void jumpToNext();
    void jumpToPrevious();
    // Accepts the marks of the current generation (`allLevels` false) or of every generation.
    void commit(bool allLevels);
    // Turns revision mode on when it is off, then moves to the next generation.
    void advanceToNextGeneration();

    // Start of the first marked run after `from` (a run starting at 0 counts when `from` is 0),
    // wrapping to the first marked run of the text when that starts before `end`.
    static std::optional<qsizetype> nextMarkStart(const AttributedText& text, qsizetype end);
    // Start of the last marked run before the one holding `end`, wrapping to the last marked run
    // of the text when that starts after `end`.
    static std::optional<qsizetype> previousMarkStart(const AttributedText& text, qsizetype end);

  private:
    EditorController* controller() const;
    // Theme colours, character colours and revision colours over the whole text again (after
    // marks were removed and their text took the body colour).
    void restoreColours();
    void jumpTo(qsizetype location);

    MarkView& m_view;
};

}  // namespace vivevod
