#pragma once

#include "editor/engine/TextRange.h"
#include "editor/view/TextEditingKeys.h"

#include <QPointF>
#include <QString>
#include <QTextCursor>
#include <QVariant>

#include <optional>

class QDropEvent;
class QEvent;
class QInputMethodEvent;
class QKeyEvent;
class QMouseEvent;

namespace vivevod {

class ChangeProposer;
class EditorClipboard;
class EditorCommands;
class EditorEngine;
class EditorNavigator;
class EditorViewport;
class PerfRecorder;
struct EditorViewCollaborators;

// The input of the editor view: keys through the table of TextEditingKeys (and typed text),
// the completion popover's keys, the mouse (a click places the caret, a drag selects by the
// granularity the click started with: character, word after a double click, paragraph after a
// triple click; clicks beside the column go to the line's start or end; a click on the title
// page opens its editor), the input method's composition and commits, and dropped text. Every
// change it makes to the text goes through the view's change vetting (EditorCanvas::
// proposeChange()).
//
// It keeps the selection's direction in a text cursor (the engine keeps only the range), brought
// back in line with the engine's range before each use. GUI thread only.
class EditorInputHandler {
  public:
    enum class DragGranularity { character, word, paragraph };

    EditorInputHandler(EditorEngine& document, EditorViewport& viewport, ChangeProposer& changes,
                       EditorNavigator& navigator, EditorClipboard& clipboard,
                       const EditorViewCollaborators& collaborators, PerfRecorder* perf);
    // The commands the editing keys run (undo, clipboard, select all, Tab); none until set.
    void setCommands(EditorCommands* commands) { m_commands = commands; }

    // --- keys
    // Whether a key must reach the text instead of an application shortcut.
    static bool claimsShortcut(const QKeyEvent* event) { return TextEditingKeys::matches(event); }
    // True when the key was used.
    bool keyPress(QKeyEvent* event);

    // --- input method
    void inputMethodEvent(QInputMethodEvent* event);
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const;
    // The composition shown at the caret (not part of the text), and the caret's place in it.
    QString preeditText() const { return m_preedit; }
    std::optional<int> compositionCaret() const;
    void clearPreedit();

    // --- mouse and drops (positions in viewport pixels); a press that is not the handler's
    // (another button) answers false
    bool mousePress(QMouseEvent* event);
    void mouseDoubleClick(QMouseEvent* event);
    void mouseMove(QMouseEvent* event);
    void mouseRelease();
    // A press inside the selection that moves far enough drags the selection (EditorClipboard).
    bool acceptsDrag(const QDropEvent* event) const;
    void drop(QDropEvent* event);

    // --- selection with direction
    // Selects `cursor`'s range, keeping its anchor for the next extension.
    void setSelectionFromCursor(const QTextCursor& cursor);
    // The selection as a cursor whose anchor and position follow the last movement.
    QTextCursor cursor();

  private:
    bool perform(const TextEditingKeys::Binding& binding);
    bool handleAutocompleteKey(QKeyEvent* event);
    void moveCursor(QTextCursor::MoveOperation op, bool extend);
    void deleteBy(QTextCursor::MoveOperation op);
    void movePage(bool down, bool extend);
    void syncCursorFromEngine();
    void extendDragSelection(qsizetype position);
    bool handleSideClick(QPointF viewPoint, QMouseEvent* event);
    qsizetype hitTest(QPointF viewPoint) const;
    void setPreedit(const QString& text, int cursor);

    EditorEngine& m_document;
    EditorViewport& m_viewport;
    ChangeProposer& m_changes;
    EditorNavigator& m_navigator;
    EditorClipboard& m_clipboard;
    const EditorViewCollaborators& m_collaborators;
    PerfRecorder* m_perf;
    EditorCommands* m_commands = nullptr;
    QTextCursor m_cursor;

    DragGranularity m_dragGranularity = DragGranularity::character;
    std::optional<qsizetype> m_dragAnchorOffset;
    TextRange m_dragOrigin;
    bool m_dragging = false;
    // A press inside the selection: where, in viewport pixels, and the text position under it.
    std::optional<QPointF> m_selectionDragStart;
    qsizetype m_selectionDragPosition = 0;

    QString m_preedit;
    int m_preeditCursor = 0;
    int m_preeditBlock = -1;
};

}  // namespace vivevod
