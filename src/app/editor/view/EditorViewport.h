#pragma once

#include "editor/engine/PageBreak.h"
#include "editor/view/EditorPageGeometry.h"

#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <vector>

class QAbstractScrollArea;

namespace vivevod {

// What the parts of an editor view ask of its place on screen: the page geometry, the mapping
// between view points and viewport pixels, the caret and the page breaks in view terms, and the
// scroll area that shows it all (its viewport widget, scroll bars and focus). The view
// implements it; the parts never see the view's class.
//
// Coordinates: "view" points are those of the page column (y grows downwards from its top); the
// text container starts at geometry().containerOrigin().
//
// GUI thread only.
class EditorViewport {
  public:
    virtual ~EditorViewport() = default;

    virtual const EditorPageGeometry& geometry() const = 0;
    // View points to viewport pixels (zoom and scrolling), and back.
    virtual QTransform viewToViewport() const = 0;
    virtual QPointF mapToView(QPointF viewportPosition) const = 0;
    virtual QPointF mapFromView(QPointF viewPoint) const = 0;
    // Height of the page column in view points: the text plus both insets, at least one page.
    virtual double viewHeight() const = 0;
    // The caret rectangle in text-container coordinates.
    virtual QRectF caretRect() const = 0;
    // The page breaks of the document's live paginator (those the controller last received
    // without one).
    virtual std::vector<PageBreak> pageBreaks() const = 0;
    // Whether the title page is shown above the text.
    virtual bool showsTitlePage() const = 0;
    // The scroll area showing the view: its viewport widget, scroll bars and keyboard focus.
    virtual QAbstractScrollArea& scrollArea() = 0;
    virtual const QAbstractScrollArea& scrollArea() const = 0;
};

}  // namespace vivevod
