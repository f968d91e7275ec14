#pragma once

namespace vivevod {

class EditorCanvas;

// The editing commands that the editor view answers (from keys and menus): undo and redo, the
// clipboard, select all, Tab and Shift-Tab, and the insert commands for notes, sections and page
// breaks. Text typed or pasted goes through the view's change vetting; the insert commands are
// the engine's own undoable edits and mark the document dirty.
//
// GUI thread only.
class EditorCommands {
  public:
    explicit EditorCommands(EditorCanvas& view) : m_view(view) {}

    void undo();
    void redo();
    void copy();
    void cut();
    void paste();
    void selectAll();
    // Tab and Shift-Tab: the Tab rule, or a tab character while cycling is off.
    void insertTab(bool backward);
    void cmInsertNote();
    void cmInsertSection();
    void cmInsertPageBreak();

  private:
    void markDirty();

    EditorCanvas& m_view;
};

}  // namespace vivevod
