#pragma once

#include "editor/engine/AttributedString.h"
#include "editor/engine/ContinuousParser.h"
#include "editor/engine/DigestSummary.h"
#include "editor/engine/DocumentSelection.h"
#include "editor/engine/EditorAttachments.h"
#include "editor/engine/EditorSelection.h"
#include "editor/engine/ElementStyling.h"
#include "editor/engine/ElementTyping.h"
#include "editor/engine/ForceMarkers.h"
#include "editor/engine/HeadingCapitals.h"
#include "editor/engine/InputAction.h"
#include "editor/engine/InputActions.h"
#include "editor/engine/InputContext.h"
#include "editor/engine/KindSettlement.h"
#include "editor/engine/OutlinePublisher.h"
#include "editor/engine/ParagraphDigests.h"
#include "editor/engine/TextStorage.h"
#include "editor/engine/UndoRecorder.h"
#include "model/ScriptElement.h"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTextDocument>

#include <memory>
#include <optional>
#include <vector>

namespace vivevod {

class CompletionListSink;
class EditorController;
class EditorStyleSource;
class LivePagination;
class OutlineTreeBuilder;

// The screenplay document of one document window: the text (one paragraph per screenplay
// element), the single undoable replace operation, the
// input actions with their refresh sequence, element-type changes and re-inference, and the
// paragraph digests. The window's session owns it; editor views attach to it by reference, draw
// its text and forward input to it. Everything here runs without a window.
//
// Parts of the work live in helpers the engine owns: the text (TextStorage, over a
// QTextDocument of its own), the undo history (UndoRecorder), the element types and their marker
// characters (ElementTyping, ForceMarkers), the selection edits act on (DocumentSelection), the
// input actions and their refresh sequence (InputActions), the paragraph digests and the
// publication of outline and page information into the window's EditorController
// (OutlinePublisher). The engine keeps the entry points that change the text (load, replace,
// undo, input actions) and hands out its helpers.
//
// Collaborators of other subsystems (style source, pagination, completion list, outline tree)
// are optional interfaces; steps that need an absent one are skipped. Views, marks and
// performance recorders attach in any number (EditorAttachments), so several views of one
// document work side by side. The controller and the live paginator are linked through the
// attachments too; the controller is held weakly.
//
// GUI thread only (its entry points check it in debug builds). Views and marks detach before the
// engine goes (checked in debug builds too), and a range outside the text is a caller's fault: a
// debug build stops at it, a release build clamps it and logs it. Deferred work (the deferred
// outline refresh) is queued on the engine's thread and dropped with the engine.
class EditorEngine : public QObject {
    Q_OBJECT

  public:
    explicit EditorEngine(QObject* parent = nullptr);
    ~EditorEngine() override;

    // --- collaborators
    // The views, marks and performance recorders attached to the document (any number), the
    // window's controller and the live paginator.
    EditorAttachments& attachments() { return m_attachments; }
    const EditorAttachments& attachments() const { return m_attachments; }
    // The style source, the marker setting and the attributes of each element type.
    ElementStyling& style() { return m_style; }
    const ElementStyling& style() const { return m_style; }

    // --- text (textStorage().document() is the QTextDocument the views lay out)
    TextStorage& textStorage() { return m_storage; }
    const TextStorage& textStorage() const { return m_storage; }
    // The helpers (see the class comment).
    UndoRecorder& undoRecorder() { return m_undo; }
    const UndoRecorder& undoRecorder() const { return m_undo; }
    // Publication of the outline, the page information and the completion lists.
    OutlinePublisher& outlinePublisher() { return m_outline; }
    // The paragraph digests: the cache, its queued edits and its update.
    ParagraphDigests& digests() { return m_digests; }
    const ParagraphDigests& digests() const { return m_digests; }

    // Replaces the document with the text of `elements`: empties the digests and the undo
    // stack, rebuilds the digests and counts the words (digests().cachedDocumentWordCount()).
    void loadElements(const std::vector<ScriptElement>& elements);
    // The same for text already converted (EditorBuffer::attributedString()).
    void loadAttributedString(const AttributedString& text);
    std::vector<ScriptElement> elements() const;

    // --- the selection edits act on: the active view's, or the document's own
    DocumentSelection& selection() { return m_selection; }
    const DocumentSelection& selection() const { return m_selection; }

    // --- the replace operation
    // Replaces `in` with `with` (attributes kept), puts the caret at `caret` (clamped), queues
    // the digest edit, schedules the marks and registers the inverse on the undo stack under
    // `actionName`. A range outside the text is clamped (and logged).
    void replaceText(TextRange in, const AttributedString& with, const QString& actionName,
                     qsizetype caret);
    // Undo groups: every replacement between the outermost begin and end becomes one undo
    // step, named after the last action name set in it (undoRecorder()). A replacement outside
    // any group is a step of its own. Undo and redo end the typing run first and mark the
    // document dirty when they moved through the history.
    void undo();
    void redo();

    // --- typing runs
    // Ends the current typing run: the next typed text starts an undo step of its own, and the
    // kinds inferred during the run are settled. A caret move or selection change by the
    // writer, an element type chosen from outside an input action, undo, redo and loading end
    // the run themselves; commands that must not join the writer's typing call this first.
    void endTypingRun();

    // --- input actions
    // Carries out `action` over `range` as one undo step, followed by the fixed refresh
    // sequence (re-inference, markers, notes, marks, pagination, outline positions,
    // completion, dirty flag, spell check). A range outside the text is clamped (and logged).
    // InputActions does the work.
    void applyAction(const InputAction& action, TextRange range) { m_actions.apply(action, range); }
    // Whether an input action is being carried out: its refresh sequence follows every change
    // it makes to the text and the selection.
    bool isApplyingAction() const { return m_actions.isApplying(); }

    // --- element types
    // The writer's choice of a type, re-inference, input context and typing attributes.
    ElementTyping& elementTypes() { return m_types; }
    const ElementTyping& elementTypes() const { return m_types; }

  signals:
    // The view should repaint.
    void displayNeeded();
    // The view should repaint the paragraphs of `range` (in the current text) and what is drawn
    // beside them; the rest of the view is unchanged.
    void textDisplayNeeded(vivevod::TextRange range);
    // The characters of `location` ... + `oldLength` were replaced by `newLength` others (every
    // replacement, undo and redo included; a load replaces the whole text). Attribute-only
    // changes are not reported.
    void textReplaced(qsizetype location, qsizetype oldLength, qsizetype newLength);
    // A load is about to replace the whole text, and has replaced it (the views follow).
    void loadStarting();
    void loaded();
    // The live paginator published a pass (the page information and outline are published,
    // OutlinePublisher::paginationDidUpdate()); `breaksChanged` when the page breaks moved.
    void pagesPublished(bool breaksChanged);

  private:
    void markDirtyIfMoved(int indexBefore);
    // The input actions work on the text, the active selection and the helpers directly.
    friend class InputActions;
    friend class ElementTyping;
    friend class DocumentSelection;

    ReplacementRecord performReplacement(TextRange in, const AttributedString& with,
                                         const QString& actionName, qsizetype caret);
    std::vector<ReplacementRecord> applyInverse(const std::vector<ReplacementRecord>& records);

    TextStorage m_storage;
    ParagraphDigests m_digests{m_storage};
    ElementStyling m_style{m_storage};
    EditorAttachments m_attachments;
    DocumentSelection m_selection{*this};

    ElementTyping m_types{*this};
    // Carries out the input actions (applyAction()).
    InputActions m_actions{*this};
    OutlinePublisher m_outline{*this};
    // Declared last: its commands refer to the engine and go first.
    UndoRecorder m_undo;
};

}  // namespace vivevod
