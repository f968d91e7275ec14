#pragma once

#include "renderkit/ScreenplayLayout.h"

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QTransform>

#include <optional>

namespace vivevod {

// The page geometry of the editor view, without a widget: the one home of the editor's page
// numbers, the magnification, the space kept above and below the page, and the mapping between
// view points and viewport pixels.
//
// View points: the editor shows its document as one page column `viewWidth` points wide, y
// growing downwards from the column's top. The paper sheet starts `paperTopOffset` below that top;
// the text container (the text column) starts `horizontalInset` from the column's left edge and
// verticalInset() below its top: the top margin of the page below the sheet's top edge, or one
// more page further down while the title page is shown above the script. The sheet is as high as
// the text plus both vertical insets, and at least one page.
//
// Viewport pixels: the column is scaled by the zoom, centred horizontally when the viewport is
// wider than it (else scrolled sideways), and placed `topInset` pixels below the top of the
// scrolled content. The widget hands in the viewport's size and scroll values; everything else
// is held here.
//
// A plain value, usable on any thread.
class EditorPageGeometry {
  public:
    // The column: the screenplay's text width with the editor's margin on either side.
    static constexpr double viewWidth = ScreenplayLayout::editorPageWidthPoints;
    static constexpr double textColumnWidth = ScreenplayLayout::contentWidthPoints;
    static constexpr double horizontalInset = ScreenplayLayout::editorLeftMarginPoints;
    // One page: the least height of the sheet.
    static constexpr double minimumViewHeight = ScreenplayLayout::pageHeightPoints;
    // Workspace left above the sheet.
    static constexpr double paperTopOffset = 20;
    // The text's top: the page's top margin below the sheet's top edge, or a whole page lower
    // while the title page is shown. The title page takes the first page of the sheet.
    static constexpr double bodyVerticalInset = paperTopOffset + ScreenplayLayout::topMarginPoints;
    static constexpr double titlePageVerticalInset =
        bodyVerticalInset + ScreenplayLayout::pageHeightPoints;
    static constexpr double titlePageAreaHeight =
        paperTopOffset + ScreenplayLayout::pageHeightPoints;
    // The strip at the column's left edge where the pointer keeps the arrow.
    static constexpr double leftGutterWidth = 26;
    static constexpr double minimumZoom = 0.5;
    static constexpr double maximumZoom = 2.5;

    // What the widget knows of its viewport: its size in pixels and its scroll values.
    struct Viewport {
        QSizeF size;
        int scrollX = 0;
        int scrollY = 0;
    };

    // A magnification clamped into 0.5 ... 2.5; nothing for a value that is not a positive finite
    // number.
    static std::optional<double> sanitizedZoom(double zoom);

    double zoom() const { return m_zoom; }
    // Sets a sanitised magnification; true when it changed.
    bool setZoom(double zoom);

    double verticalInset() const { return m_verticalInset; }
    bool titlePageShown() const { return m_verticalInset == titlePageVerticalInset; }
    // Moves the text below the title page or back to the page's top margin; true when it moved.
    bool setTitlePageShown(bool shown);
    // Where the text container starts, in view points.
    QPointF containerOrigin() const { return QPointF(horizontalInset, m_verticalInset); }

    int topInset() const { return m_topInset; }
    int bottomInset() const { return m_bottomInset; }
    // Space kept free above and below the column, in viewport pixels (negative values count as
    // 0); true when it changed.
    bool setContentInsets(int top, int bottom);

    // The column's height in view points for a given height of the text.
    double sheetHeight(double documentHeight) const;
    // The paper sheet of a column of `sheetHeight`.
    static QRectF paperRect(double sheetHeight);
    // Whether a view point lies in the title-page area (the column's top page and its offset).
    static bool titlePageAreaContains(QPointF viewPoint);

    // The scrolled content: its width and height in pixels for a column of `sheetHeight`.
    QSize contentSize(double sheetHeight) const;
    // The column's left edge in viewport pixels.
    double pageOffsetX(const Viewport& viewport) const;
    // View points to viewport pixels.
    QTransform viewToViewport(const Viewport& viewport) const;
    QPointF mapToView(const Viewport& viewport, QPointF viewportPosition) const;
    QPointF mapFromView(const Viewport& viewport, QPointF viewPoint) const;
    // A vertical scroll value and the view y at the viewport's top edge, one from the other.
    double viewYForScrollValue(int value) const { return double(value) / m_zoom; }
    int scrollValueForViewY(double y) const;

  private:
    double m_zoom = 1.0;
    double m_verticalInset = bodyVerticalInset;
    int m_topInset = 0;
    int m_bottomInset = 0;
};

}  // namespace vivevod
