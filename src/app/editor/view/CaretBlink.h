#pragma once

#include <QTimer>

namespace vivevod {

class EditorEngine;
class EditorRepaints;
class EditorSelection;
class EditorViewport;

// The caret's blink in one editor view: shown and hidden every 530 ms while the view has focus,
// repainting only the caret's line band; shown again whenever the caret moves.
//
// GUI thread only.
class CaretBlink {
  public:
    // `selection` is the view's own.
    CaretBlink(EditorEngine& document, const EditorSelection& selection,
               const EditorViewport& place, EditorRepaints& repaints);

    // Whether the caret is in the shown half of its blink.
    bool visible() const { return m_visible; }
    // The view gained focus (the caret shows and starts blinking) or lost it (it stops).
    void focusChanged(bool focused);
    // The caret moved: it shows at once and its blink starts over.
    void caretMoved();

  private:
    EditorEngine& m_document;
    const EditorSelection& m_selection;
    const EditorViewport& m_place;
    EditorRepaints& m_repaints;
    QTimer m_timer;
    bool m_visible = true;
};

}  // namespace vivevod
