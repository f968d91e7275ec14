#pragma once

#include "editor/engine/EditorSelection.h"
#include "editor/engine/TextRange.h"

#include <QObject>

namespace vivevod {

class EditorEngine;

// The selection a screenplay document's edits act on: the input state (selection, typing
// attributes) of the view that edits now, or the document's own when no view does. Each view
// keeps its own (EditorSelection) and makes it active when the writer turns to it; input actions,
// replacements, undo and redo move the active one. The document owns this
// (EditorEngine::selection()).
//
// GUI thread only.
class DocumentSelection : public QObject {
    Q_OBJECT

  public:
    explicit DocumentSelection(EditorEngine& document);

    // The active input state.
    EditorSelection& active() { return *m_active; }
    const EditorSelection& active() const { return *m_active; }
    // Makes `selection` (which must outlive its activity) the active one; none makes the
    // document's own active again, which takes over where the leaving one was. A change of
    // active selection ends the typing run.
    void setActive(EditorSelection* selection);

    TextRange range() const { return m_active->range(); }
    // Moves the active selection to `range` (clamped to the text). Outside an input action or an
    // undo this is the writer's move: it ends the typing run.
    void setRange(TextRange range);
    // Selects from the smaller to the larger location, both clamped to the text.
    void select(qsizetype from, qsizetype to);

  signals:
    // The active selection moved, or another one became active.
    void changed();

  private:
    EditorEngine& m_document;
    EditorSelection m_own;
    EditorSelection* m_active = &m_own;
};

}  // namespace vivevod
