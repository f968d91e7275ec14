#pragma once

#include "editor/engine/TextRange.h"
#include "editor/view/EditorPageGeometry.h"

#include <QRect>
#include <QRectF>
#include <QTransform>

#include <optional>

class QPainter;
class QTextDocument;

namespace vivevod {

struct ScriptMetadata;
struct Theme;

// Draws one frame of the editor view: the workspace around the page, the paper sheet with its
// shadow, the title page when it is shown, the text with its selection, and the caret. It holds
// no state between frames; everything it draws comes from the document and the frame it is
// handed, so that drawing only a band of the viewport draws the same pixels there as drawing the
// whole viewport.
//
// GUI thread (it reads the laid-out document).
class EditorPainter {
  public:
    // What one frame shows besides the document.
    struct Frame {
        const Theme* theme = nullptr;
        // The region to repaint, in viewport pixels.
        QRect dirty;
        QTransform viewToViewport;
        double sheetHeight = EditorPageGeometry::minimumViewHeight;
        QPointF containerOrigin;
        // The title page's fields while it is shown above the script.
        const ScriptMetadata* titlePage = nullptr;
        TextRange selection;
        // Whether the caret is drawn (focused, in its blink's visible phase, nothing selected).
        bool caretShown = false;
        // The caret's place inside an input-method composition, in characters.
        std::optional<int> compositionCaret;
    };

    explicit EditorPainter(const QTextDocument& document) : m_document(document) {}

    void paint(QPainter& painter, const Frame& frame) const;

  private:
    void paintWorkspace(QPainter& painter, const Frame& frame) const;
    void paintPaper(QPainter& painter, const Frame& frame) const;
    void paintText(QPainter& painter, const Frame& frame) const;
    void paintCaret(QPainter& painter, const Frame& frame) const;

    const QTextDocument& m_document;
};

}  // namespace vivevod
