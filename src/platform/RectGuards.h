#pragma once

#include <QPointF>
#include <QRectF>

namespace vivevod::rect_guards {

// Whether a rectangle or a pair of points is safe for layout and drawing, or as a window frame
// read back from the preferences. Pure; any thread.

// The null rectangle: its origin at positive infinity.
QRectF nullRect();
// The infinite rectangle: origin (-M/2, -M/2), size (M, M), M the largest finite double.
QRectF infiniteRect();

// Neither the null nor the infinite rectangle, and every component finite.
bool isFiniteRect(const QRectF& rect);
// Finite with a positive width and height.
bool hasRenderableSize(const QRectF& rect);
// With a renderable size and every edge of magnitude below 1e9.
bool isRenderableRect(const QRectF& rect);
// True when either coordinate changed by more than 0.01; an invalid point (not finite, or of
// magnitude 1e9 or more) reads as no movement.
bool pointMovedNoticeably(const QPointF& from, const QPointF& to);

}  // namespace vivevod::rect_guards
