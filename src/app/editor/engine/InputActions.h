#pragma once

#include "editor/engine/InputAction.h"
#include "editor/engine/TextRange.h"
#include "model/ScriptElement.h"

#include <QString>

#include <optional>

namespace vivevod {

class EditorEngine;

// How the screenplay document carries out an input action: the mutation of each kind (typing,
// Return and its line splits, deletion, the parenthetical and forced-type changes) and the fixed
// refresh sequence that follows it (re-inference, markers, notes, marks, pagination, outline
// positions, completion, dirty flag, spell check), all as one undo step. The document owns it
// and forwards EditorEngine::applyAction() to it. Its source is one piece (a little over 600
// lines): the mutations and the refresh sequence work over the same range of the one action,
// which follows the text through both (TrackedRange), and every action's case is one switch.
//
// GUI thread only.
class InputActions {
  public:
    explicit InputActions(EditorEngine& document) : m_engine(document) {}

    // Carries out `action` over `range` (clamped to the text, and logged, when outside it).
    void apply(const InputAction& action, TextRange range);
    // Whether an action is being carried out: selection changes and re-typing are its own.
    bool isApplying() const { return m_depth > 0; }

  private:
    void performMutation(const InputAction& action, TextRange range);
    // What Backspace over `target` does instead of deleting it, when it gives up a kind the
    // writer set (at a paragraph's start, or inside an empty "()").
    std::optional<InputAction> backspaceGivingUpKind(TextRange target) const;
    // Deletes the character at `at` when it is one of a centred line's marks, with the other
    // one and the centring. Whether it was.
    bool deleteCentringMark(qsizetype at);
    void insertTypedText(const QString& text, const TextAttributes& marks, TextRange range);
    // Whether every unit of `content` is a marker character (true when it is empty).
    bool holdsOnlyMarks(TextRange content) const;
    // Puts "()" into the empty paragraph (marks aside) that starts at `start`, the caret between
    // them, and makes it a forced parenthetical of the plain or the right-hand speech.
    void insertEmptyParenthetical(qsizetype start, bool rightHand);
    void splitParagraph(ElementType newType);
    // Return at the start of a paragraph's text opens an empty line above it.
    bool opensLineAbove(qsizetype at) const;
    void openLineAbove(ElementType newType);
    void splitParagraphWithSpacer(ElementType spacerType, ElementType newType);
    // Restyles the notes ("[[…]]") of the paragraph at `at` (attributes only).
    void refreshNotes(qsizetype at);
    void firstCharNeedsDisplay(bool needed);

    EditorEngine& m_engine;
    int m_depth = 0;
};

}  // namespace vivevod
