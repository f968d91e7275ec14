/*
 * Builds the marks over one view; production must be declared before styleCheck, which is handed
 * it during construction.
 */
#include "marks/ViewMarks.h"

#include "editor/engine/EditorEngine.h"
#include "marks/MarkView.h"

namespace vivevod {

ViewMarks::ViewMarks(MarkView& view)
    : decorations(view.document().textStorage()),
      production(view),
      styleCheck(view, production),
      revisions(view),
      authorship(view),
      sceneNumbers(view) {}

}  // namespace vivevod
