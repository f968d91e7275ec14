#pragma once

#include <QColor>
#include <QMarginsF>
#include <QPointF>

class QPainter;
class QPainterPath;

namespace vivevod {

// The soft shadow of a floating shape (a toast, a small panel): the shape filled with `colour`,
// blurred by `radius` points and moved by `offset`. The blur is Gaussian with a standard deviation
// of half the radius and spreads the shape's ink without adding or losing any; it reaches
// reach(radius) points beyond the shape's edge. Drawn at the painter's device pixel ratio.
//
// Any thread (it draws into its own image first).
struct SoftShadow {
    SoftShadow() = delete;

    static double reach(double radius);
    // The room a widget leaves around its shape for the shadow on each side.
    static QMarginsF margins(double radius, QPointF offset);
    static void paint(QPainter& painter, const QPainterPath& shape, const QColor& colour,
                      double radius, QPointF offset);
};

}  // namespace vivevod
