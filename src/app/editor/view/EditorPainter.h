#pragma once

#include "editor/engine/TextRange.h"
#include "editor/layout/TextPaint.h"
#include "editor/view/EditorPageGeometry.h"
#include "editor/view/PageOverlayPainter.h"
#include "editor/view/WaveUnderline.h"

#include <QAbstractTextDocumentLayout>
#include <QRect>
#include <QRectF>
#include <QTextBlockFormat>
#include <QTransform>

#include <functional>
#include <optional>

class QColor;
class QPainter;
class QTextDocument;

namespace vivevod {

class EditorFindSupport;
class EditorSpellcheck;
class PerfRecorder;
class SceneNumberCache;
class TextStorage;
struct ScriptMetadata;
struct Theme;

// Draws one frame of the editor view: the workspace around the page, the paper sheet with its
// shadow, the title page when it is shown, the text with its selection and its paint-time
// decorations (find highlights behind it), the caret, and the page structure over the text
// (PageOverlayPainter). It holds no state between frames but a cache of underline waves that
// draws the pixels a stroke would; everything it draws comes from the document and the frame it
// is handed, so that drawing only a band of the viewport draws the same pixels there as drawing
// the whole viewport. Each step is timed under its "draw." label when a recorder is given.
//
// GUI thread (it reads the laid-out document).
class EditorPainter {
  public:
    // The sheet's shadow: 18 points of blur, 3 points down, 35 % black under the sheet.
    static constexpr double shadowRadius = 18;
    static constexpr double shadowOffset = 3;
    static constexpr double shadowOpacity = 0.35;
    // How far below the sheet's foot the shadow reaches.
    static constexpr double shadowReach = shadowOffset + 2 * shadowRadius;

    // Decorations of the text that exist only while painting (focus dimming, highlights, the
    // authorship tint, the style check's underlines), for the text positions from `from` to `to`.
    using TextDecorations = std::function<TextPaint(qsizetype from, qsizetype to)>;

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
        // The style of the kind that text typed at the caret takes, when the caret stands on a
        // blank line that typing gives another kind (ElementTyping::blankLineTypingStyle()).
        std::optional<QTextBlockFormat> caretLineStyle;
        TextDecorations decorations;
        std::vector<PageBreak> pageBreaks;
        const PageNumberPills* pills = nullptr;
        // The find highlights, drawn behind the text.
        const EditorFindSupport* find = nullptr;
        // The misspelled words, underlined with a wavy line.
        const EditorSpellcheck* spelling = nullptr;
        // What other subsystems draw behind the glyphs, after the find highlights: called with
        // the painter in text-container points and the clip in the same points.
        std::function<void(QPainter&, const QRectF&)> underText;
        PerfRecorder* perf = nullptr;
    };

    EditorPainter(const TextStorage& storage, SceneNumberCache& scenes);

    void paint(QPainter& painter, const Frame& frame) const;

  private:
    void paintWorkspace(QPainter& painter, const Frame& frame) const;
    // Both draw only what lies in `area` (view points).
    void paintPaper(QPainter& painter, const Frame& frame, const QRectF& viewClip) const;
    // The shadow of `paper`, left out where `covered` (drawn over afterwards) lies.
    void paintShadow(QPainter& painter, const QRectF& paper, const QRectF& covered,
                     const QRectF& area) const;
    void paintText(QPainter& painter, const Frame& frame, const QRectF& viewClip) const;
    void paintCaret(QPainter& painter, const Frame& frame) const;
    // The wavy underlines of the misspelled words of the span `visible` (container points).
    void paintMisspellings(QPainter& painter, const EditorSpellcheck& spelling,
                           const QColor& colour, const QRectF& clip, TextRange visible) const;

    const QTextDocument& m_document;
    PageOverlayPainter m_overlays;
    // The underline waves drawn so far, kept to be drawn again as they were.
    mutable WaveUnderline m_waves;
};

}  // namespace vivevod
