#pragma once

#include "editor/engine/TextRange.h"
#include "editor/view/RepaintSink.h"

#include <QRectF>
#include <QRegion>
#include <QTimer>

namespace vivevod {

class EditorEngine;
class EditorSelection;
class EditorViewport;

// The targeted repaints of the editor view. The paragraph layout reports the paragraphs an edit
// changed; the selection and the caret repaint where they were last painted and where they are
// now; the sheet's foot repaints where it moved. So a keystroke repaints one paragraph band of
// the viewport instead of the whole page. Bands are in view points.
//
// GUI thread only.
class EditorRepaints final : public RepaintSink {
  public:
    // `selection` is the view's own.
    EditorRepaints(EditorEngine& document, const EditorSelection& selection,
                   EditorViewport& viewport);

    // --- RepaintSink: the whole viewport, the paragraphs of a range or of several ranges.
    void setNeedsDisplay() override;
    void setNeedsDisplay(TextRange range) override { invalidateText(range); }
    void setNeedsDisplay(const std::vector<TextRange>& ranges) override;

    // Repaints the viewport pixels of the band from `top` to `bottom` (all of the viewport for a
    // band that is not a finite, ordered pair).
    void invalidateViewBand(double top, double bottom) override;
    // Repaints the paragraphs of a text range, from the top of the first to the foot of the last,
    // across the whole width (the margins beside them included).
    void invalidateText(TextRange range);
    // Repaints only the lines that hold the characters of a range, from the top of the first to
    // the foot of the last, across the whole width: for what is drawn over characters without
    // moving them (colours, underlines).
    void invalidateTextLines(TextRange range);
    // The same for several ranges; past a handful of them, one band from the first to the last.
    void invalidateTextLines(const std::vector<TextRange>& ranges);
    // Repaints the selection (or the caret's line) where it was painted and where it is now.
    void invalidateSelection();
    // An edit moved everything from `from` (view points, before the edit) down by `by` points:
    // the pixels already painted there are moved with it where they show only the text and the
    // sheet's sides, and what they cannot show (the caret's old place, the page rules, the foot of
    // the sheet) is repainted. Must come before the repaints of the edit itself.
    //
    // At a zoom where the move is not a whole number of pixels, the pixels move by the nearest
    // whole number: the text they show may sit up to a pixel off its place until it is painted
    // afresh. That happens once the edits pause, in bands of the viewport a turn of the event
    // loop each, so the frame of the edit paints only what the edit changed.
    void contentMoved(double from, double by);
    // The view scrolled its viewport's pixels by whole pixels.
    void viewportScrolled(int dx, int dy);
    // Whether moved pixels still wait to be painted afresh (see contentMoved()).
    bool refining() const { return !m_approximate.isEmpty(); }
    // The text's height changed: repaints from the higher of its two ends to below the shadow of
    // the longer sheet.
    void documentHeightChanged(double height);
    // Called after each paint of `region` (viewport pixels): remembers where the selection was
    // drawn.
    void didPaint(const QRegion& region);

    // How long the edits pause before moved pixels are painted afresh, and the height of the
    // band painted per turn of the event loop.
    static constexpr int refineDelayMs = 40;
    static constexpr int refineBandHeight = 160;

  private:
    QRectF selectionBand() const;
    // Paints the next band of m_approximate afresh.
    void refineNextBand();

    EditorEngine& m_document;
    const EditorSelection& m_selection;
    EditorViewport& m_viewport;
    // Where the selection or caret was last painted; empty before the first paint.
    QRectF m_paintedSelectionBand;
    double m_lastDocumentHeight = 0;
    // Viewport pixels moved by a whole pixel where the text moved by a fraction of one, not yet
    // painted afresh.
    QRegion m_approximate;
    QTimer m_refine;
};

}  // namespace vivevod
