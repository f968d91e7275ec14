#pragma once

#include "editor/engine/ContinuousParser.h"
#include "editor/engine/ForceMarkers.h"
#include "editor/engine/InputContext.h"
#include "editor/engine/KindSettlement.h"
#include "editor/engine/TextAttributeKey.h"
#include "model/ElementType.h"

#include <QTextBlockFormat>

#include <optional>

namespace vivevod {

class EditorEngine;
class EditorSelection;

// The element types of one screenplay document's paragraphs: the writer's choice of a type,
// re-inference of the types around an edit, and what typing and the input rules read of a
// paragraph's type (its input context, the typing attributes). The document owns it
// (EditorEngine::elementTypes()); changes go through the document's replace operation, so they
// are undoable and move the active selection. It keeps the marker characters that force a type
// (ForceMarkers) and the paragraphs whose kinds the current typing run inferred and left open.
//
// GUI thread only.
class ElementTyping {
  public:
    explicit ElementTyping(EditorEngine& document) : m_engine(document), m_forceMarkers(document) {}

    // The marker characters that force a paragraph's type.
    ForceMarkers& forceMarkers() { return m_forceMarkers; }
    // The paragraphs inferred during the current typing run, settled when it ends
    // (EditorEngine::endTypingRun()).
    UnsettledParagraphs& unsettled() { return m_unsettled; }

    // Gives the paragraph holding `forParagraphAt` the type `type`. Chosen by the writer (outside
    // an input action or undo), it ends the typing run, is one undo step named "Change Element
    // Type", and drops the force marker of the old type.
    void set(ElementType type, qsizetype forParagraphAt, bool forced, bool centered);
    // Infers the types again around the edited range `around` ... + `length` (and a few
    // paragraphs after it), settling the kinds the current typing run left open.
    void reinfer(qsizetype around, qsizetype length);
    // Where the parser starts for the paragraphs from `before`: the last significant type
    // before it and the blank lines since.
    ContinuousParser::Seed reinferenceSeed(qsizetype before) const;
    // The type of the nearest earlier paragraph whose type is not `none`.
    std::optional<ElementType> previousElementType(qsizetype before) const;
    // What the input rules read about the paragraph holding `at`.
    InputContext makeInputContext(qsizetype at) const;
    // The attributes that text typed at `at` receives.
    TextAttributes typingAttributes(qsizetype at) const;
    // The paragraph style that text typed at `at` takes, when `at` stands on an empty line laid
    // out otherwise: the empty last paragraph (the kind chosen for it by Return, Tab or a format
    // command; in an empty script, once one chose it), or a line that the parser reads as a
    // blank one (kind none, unforced, not the last) where a line of plain text would be of
    // another kind once inferred (the dialogue a blank line pasted after a speech continues,
    // say); nothing otherwise. The caret stands by this style.
    std::optional<QTextBlockFormat> blankLineTypingStyle(qsizetype at) const;
    // The kind of the line holding `at` as the text typed there takes it: the paragraph's own,
    // the kind chosen for the empty last paragraph (in `selection`, the view's), or on a blank
    // line (kind none) the kind a line of plain words typed there is read as.
    ElementType typedKind(qsizetype at, const EditorSelection& selection) const;
    // The lines of a speech (dialogue, parentheticals; a lyric or a blank line between them
    // keeps its kind) stand in the column of the cue they follow: the right-hand one under a
    // right-hand cue, the ordinary one under an ordinary cue or under none, as the script opened
    // again reads them. Re-types those that stand elsewhere, from the speech holding `from` through
    // the paragraph holding `to` and the speech that follows it.
    void settleSpeechColumns(qsizetype from, qsizetype to);

  private:
    // Re-types one paragraph (the steps of set() that every caller shares). `readFromText`: the
    // parser read the type from the paragraph's text, so that the "#" or "=" opening a section or
    // synopsis are its marks (TextAttributeKey::typedOutlineMarks); a paragraph that stays an
    // outline paragraph otherwise keeps what it had, and one of another type has no marks.
    void retype(ElementType kind, qsizetype forParagraphAt, bool forced, bool centered,
                bool readFromText = false);
    // How the parser reads a line of plain words typed in the paragraph that starts at
    // `paragraphStart`; nothing when it reads it as a blank line.
    std::optional<ContinuousParser::Output> plainLineReading(qsizetype paragraphStart) const;
    // Whether the paragraph's text ends in a dual-dialogue caret "^" (blanks after it aside).
    bool endsWithDualCaret(TextRange paragraph) const;
    // A line the parser read as centred from its ">" and "<" with blanks outside them (as
    // Fountain reads " >THE END< "): the blanks are no text of the line, and the marks its first
    // and last characters. Deletes them from `paragraph` (one paragraph's copy, its line feed
    // included) and answers how many stood before the ">".
    static qsizetype dropBlanksAroundMarks(AttributedString& paragraph);

    EditorEngine& m_engine;
    ForceMarkers m_forceMarkers;
    UnsettledParagraphs m_unsettled;
};

}  // namespace vivevod
