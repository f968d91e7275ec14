#pragma once

#include "editor/engine/EditorEngine.h"

namespace vivevod {

// Gathers the replacements of one event or command into one undo step (a scope around
// UndoRecorder::beginGrouping() and endGrouping()).
class UndoGroup {
  public:
    explicit UndoGroup(EditorEngine& engine) : m_engine(engine) {
        m_engine.undoRecorder().beginGrouping();
    }
    ~UndoGroup() { m_engine.undoRecorder().endGrouping(); }
    UndoGroup(const UndoGroup&) = delete;
    UndoGroup& operator=(const UndoGroup&) = delete;

  private:
    EditorEngine& m_engine;
};

}  // namespace vivevod
