/*
 * Paints named symbols as vector line art and wraps them as pixmaps and icons. The small helpers
 * set the pen and brush or build shapes, and a table built on first use maps each name to a
 * function that calls them in grid units. The draw step looks the name up, moves and scales the
 * painter so that the grid fits the target, and runs the function. The pixmap goes through that
 * same step and the icon through the pixmap. Drawing functions leave pen and brush changed, so
 * each sets its own before painting, and the draw step restores the caller's state.
 */
#include "documents/DocumentSymbols.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <functional>
#include <map>

namespace vivevod {

namespace {

// Every symbol is drawn on a 24 x 24 grid, scaled to the rectangle asked for.
using Drawing = std::function<void(QPainter&, const QColor&)>;

void outline(QPainter& p, const QColor& c, double width = 1.8) {
    QPen pen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
}

// The counterpart of outline(): the shape is painted without a stroke, so it ends exactly at its
// coordinates. Lines and arcs drawn after this are invisible until outline() sets a pen again.
void filled(QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
}

// A sheet with its top right corner cut off at 45 degrees by `fold` units. With page(5, 2.5, 19,
// 21.5, 5) the cut runs from (14, 2.5) to (19, 7.5).
QPainterPath page(double left, double top, double right, double bottom, double fold) {
    QPainterPath path;
    path.moveTo(left, top);
    path.lineTo(right - fold, top);
    path.lineTo(right, top + fold);
    path.lineTo(right, bottom);
    path.lineTo(left, bottom);
    path.closeSubpath();
    return path;
}

// Uses whatever pen is set, so outline() has to come first. Both strokes start at the tip, where
// their round caps merge.
void arrowHead(QPainter& p, QPointF tip, QPointF a, QPointF b) {
    p.drawLine(tip, a);
    p.drawLine(tip, b);
}

// Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
// clockwise ring covers 60 to 360 degrees, leaving a gap at the upper right, and its head sits at
// the 60 degree end: 12 + 8 cos 60 = 16 and 12 - 8 sin 60 = about 5.1. The other direction is its
// mirror image about x = 12. A change of the ring's size or angles has to move the head's points
// too.
void circularArrow(QPainter& p, const QColor& c, bool clockwise) {
    outline(p, c);
    const QRectF ring(4, 4, 16, 16);
    if (clockwise) {
        p.drawArc(ring, 60 * 16, 300 * 16);
        arrowHead(p, {16, 5.1}, {12.5, 3.2}, {15.2, 8.6});
    } else {
        p.drawArc(ring, 120 * 16, -300 * 16);
        arrowHead(p, {8, 5.1}, {11.5, 3.2}, {8.8, 8.6});
    }
}

// The origin is in unscaled grid units because the translation comes before the scaling. At scale
// 0.55 and origin (5.5, 4.5), the tip (5, 9) lands on (8.25, 9.45).
void uturn(QPainter& p, const QColor& c, double scale, QPointF origin) {
    p.save();
    p.translate(origin);
    p.scale(scale, scale);
    // Dividing by the scale cancels it for the stroke, so a small arrow is as thick as the circle
    // around it: 1.8 / 0.55 is about 3.27, which the painter brings back to 1.8.
    outline(p, c, 1.8 / scale);
    QPainterPath path;
    path.moveTo(5, 9);
    path.lineTo(14, 9);
    path.cubicTo(18.5, 9, 20, 12, 20, 14);
    path.cubicTo(20, 17, 18, 19, 14, 19);
    path.lineTo(10, 19);
    p.drawPath(path);
    arrowHead(p, {5, 9}, {9, 5}, {9, 13});
    p.restore();
}

void tv(QPainter& p, const QColor& c, bool fill) {
    if (fill) {
        filled(p, c);
        p.drawRoundedRect(QRectF(2.5, 5, 19, 12.5), 2, 2);
        // Brings the pen back after filled(); the stand below is a line and would not show without
        // it.
        outline(p, c);
    } else {
        outline(p, c);
        p.drawRoundedRect(QRectF(3, 5.5, 18, 11.5), 2, 2);
    }
    p.drawLine(QPointF(8, 20.5), QPointF(16, 20.5));
}

void book(QPainter& p, const QColor& c, bool closed) {
    outline(p, c);
    if (closed) {
        p.drawRoundedRect(QRectF(5, 3, 14, 18), 1.5, 1.5);
        p.drawLine(QPointF(8, 3), QPointF(8, 21));
        return;
    }
    // The two pages mirror each other about x = 12. Both paths are left open along the middle, and
    // the line drawn last closes them as the spine.
    QPainterPath left;
    left.moveTo(12, 6.5);
    left.cubicTo(9.5, 5, 6, 4.5, 3, 5);
    left.lineTo(3, 19);
    left.cubicTo(6, 18.5, 9.5, 19, 12, 20.5);
    QPainterPath right;
    right.moveTo(12, 6.5);
    right.cubicTo(14.5, 5, 18, 4.5, 21, 5);
    right.lineTo(21, 19);
    right.cubicTo(18, 18.5, 14.5, 19, 12, 20.5);
    p.drawPath(left);
    p.drawPath(right);
    p.drawLine(QPointF(12, 6.5), QPointF(12, 20.5));
}

// Four points joined by curves that use the centre as control point, which bends each side inward.
// It paints with the current pen and brush; the tips lie exactly `radius` from the centre.
void star(QPainter& p, QPointF centre, double radius) {
    QPainterPath path;
    path.moveTo(centre.x(), centre.y() - radius);
    path.quadTo(centre, QPointF(centre.x() + radius, centre.y()));
    path.quadTo(centre, QPointF(centre.x(), centre.y() + radius));
    path.quadTo(centre, QPointF(centre.x() - radius, centre.y()));
    path.quadTo(centre, QPointF(centre.x(), centre.y() - radius));
    p.drawPath(path);
}

// Scales the outline by `s` first and then shifts it, so dx and dy are plain grid units. The flat
// base is at dy + 18 * s: a dy of -3 at scale 1 puts it at 15.
QPainterPath cloudPath(double dx, double dy, double s) {
    QPainterPath path;
    path.moveTo(dx + 6 * s, dy + 18 * s);
    path.cubicTo(dx + 2.5 * s, dy + 18 * s, dx + 2 * s, dy + 12.5 * s, dx + 6 * s, dy + 12 * s);
    path.cubicTo(dx + 6 * s, dy + 7 * s, dx + 13 * s, dy + 5.5 * s, dx + 15 * s, dy + 10 * s);
    path.cubicTo(dx + 19.5 * s, dy + 9 * s, dx + 22 * s, dy + 13 * s, dx + 20 * s, dy + 16 * s);
    path.cubicTo(dx + 19.5 * s, dy + 17.2 * s, dx + 18.5 * s, dy + 18 * s, dx + 17 * s,
                 dy + 18 * s);
    path.closeSubpath();
    return path;
}

// Built once, on the first call, and shared by drawing and by the name check. Keys match exactly,
// including case. A new symbol needs an entry here and its name in the header's list.
const std::map<QString, Drawing>& drawings() {
    static const std::map<QString, Drawing> table = {
        {QStringLiteral("clock"),
         [](QPainter& p, const QColor& c) {
             outline(p, c);
             p.drawEllipse(QRectF(3, 3, 18, 18));
             p.drawLine(QPointF(12, 7), QPointF(12, 12));
             p.drawLine(QPointF(12, 12), QPointF(15.5, 14));
         }},
        {QStringLiteral("clock.arrow.circlepath"),
         [](QPainter& p, const QColor& c) {
             circularArrow(p, c, false);
             p.drawLine(QPointF(12, 8), QPointF(12, 12));
             p.drawLine(QPointF(12, 12), QPointF(14.5, 14));
         }},
        {QStringLiteral("tray.and.arrow.down.fill"),
         [](QPainter& p, const QColor& c) {
             filled(p, c);
             QPainterPath tray;
             tray.moveTo(3, 13);
             tray.lineTo(8, 13);
             tray.lineTo(9.5, 16);
             tray.lineTo(14.5, 16);
             tray.lineTo(16, 13);
             tray.lineTo(21, 13);
             tray.lineTo(21, 20);
             tray.lineTo(3, 20);
             tray.closeSubpath();
             p.drawPath(tray);
             outline(p, c, 2.2);
             p.drawLine(QPointF(12, 3), QPointF(12, 11.5));
             arrowHead(p, {12, 12}, {8.5, 8.5}, {15.5, 8.5});
         }},
        {QStringLiteral("arrow.uturn.backward"),
         [](QPainter& p, const QColor& c) {
             uturn(p, c, 1.0, {0, -1});
         }},
        {QStringLiteral("arrow.uturn.backward.circle"),
         [](QPainter& p, const QColor& c) {
             outline(p, c);
             p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
             uturn(p, c, 0.55, {5.5, 4.5});
         }},
        {QStringLiteral("rectangle.compress.vertical"),
         [](QPainter& p, const QColor& c) {
             outline(p, c);
             p.drawRoundedRect(QRectF(4, 10, 16, 4), 1, 1);
             p.drawLine(QPointF(12, 2.5), QPointF(12, 7.5));
             arrowHead(p, {12, 7.5}, {9.5, 5}, {14.5, 5});
             p.drawLine(QPointF(12, 21.5), QPointF(12, 16.5));
             arrowHead(p, {12, 16.5}, {9.5, 19}, {14.5, 19});
         }},
        {QStringLiteral("folder"),
         [](QPainter& p, const QColor& c) {
             outline(p, c);
             QPainterPath path;
             path.moveTo(3, 7);
             path.lineTo(3, 19);
             path.lineTo(21, 19);
             path.lineTo(21, 8.5);
             path.lineTo(11.5, 8.5);
             path.lineTo(9.5, 6);
             path.lineTo(4, 6);
             path.closeSubpath();
             p.drawPath(path);
         }},
        {QStringLiteral("doc"),
         [](QPainter& p, const QColor& c) {
             outline(p, c);
             p.drawPath(page(5, 2.5, 19, 21.5, 5));
         }},
        {QStringLiteral("doc.text"),
         [](QPainter& p, const QColor& c) {
             outline(p, c);
             p.drawPath(page(5, 2.5, 19, 21.5, 5));
             for (double y : {10.0, 13.5, 17.0}) {
                 p.drawLine(QPointF(8.5, y), QPointF(15.5, y));
             }
         }},
        {QStringLiteral("doc.badge.plus"),
         [](QPainter& p, const QColor& c) {
             outline(p, c);
             p.drawPath(page(3.5, 2.5, 16.5, 21, 4.5));
             // The plus is centred on (19, 17) and overlaps the page's right edge at 16.5. Its
             // right arm ends at 23, or 23.9 with the round cap, just inside the grid.
             p.drawLine(QPointF(19, 13), QPointF(19, 21));
             p.drawLine(QPointF(15, 17), QPointF(23, 17));
         }},
        {QStringLiteral("cloud"),
         [](QPainter& p, const QColor& c) {
             filled(p, c);
             p.drawPath(cloudPath(0, -1, 1));
         }},
        {QStringLiteral("icloud.and.arrow.down"),
         [](QPainter& p, const QColor& c) {
             outline(p, c);
             p.drawPath(cloudPath(0, -3, 1));
             p.drawLine(QPointF(12, 10), QPointF(12, 21));
             arrowHead(p, {12, 21.5}, {9, 18.5}, {15, 18.5});
         }},
        {QStringLiteral("arrow.down.circle"),
         [](QPainter& p, const QColor& c) {
             outline(p, c);
             p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
             p.drawLine(QPointF(12, 7), QPointF(12, 16.5));
             arrowHead(p, {12, 17}, {8.5, 13.5}, {15.5, 13.5});
         }},
        {QStringLiteral("arrow.clockwise"),
         [](QPainter& p, const QColor& c) { circularArrow(p, c, true); }},
        {QStringLiteral("arrow.up.right"),
         [](QPainter& p, const QColor& c) {
             outline(p, c);
             p.drawLine(QPointF(6, 18), QPointF(18, 6));
             arrowHead(p, {18, 6}, {9.5, 6}, {18, 14.5});
         }},
        {QStringLiteral("square.and.arrow.down"),
         [](QPainter& p, const QColor& c) {
             outline(p, c);
             QPainterPath box;
             // The top edge is left open between x = 8 and x = 16 to let the arrow in.
             box.moveTo(8, 9);
             box.lineTo(4.5, 9);
             box.lineTo(4.5, 21);
             box.lineTo(19.5, 21);
             box.lineTo(19.5, 9);
             box.lineTo(16, 9);
             p.drawPath(box);
             p.drawLine(QPointF(12, 2.5), QPointF(12, 15));
             arrowHead(p, {12, 15.5}, {8.5, 12}, {15.5, 12});
         }},
        {QStringLiteral("map"),
         [](QPainter& p, const QColor& c) {
             outline(p, c);
             QPolygonF folds(
                 {{3, 6}, {9, 4}, {15, 6}, {21, 4}, {21, 18}, {15, 20}, {9, 18}, {3, 20}});
             p.drawPolygon(folds);
             p.drawLine(QPointF(9, 4), QPointF(9, 18));
             p.drawLine(QPointF(15, 6), QPointF(15, 20));
         }},
        {QStringLiteral("envelope"),
         [](QPainter& p, const QColor& c) {
             outline(p, c);
             p.drawRoundedRect(QRectF(3, 5.5, 18, 13), 1.5, 1.5);
             QPainterPath flap;
             flap.moveTo(3.5, 6.5);
             flap.lineTo(12, 13);
             flap.lineTo(20.5, 6.5);
             p.drawPath(flap);
         }},
        {QStringLiteral("chevron.left"),
         [](QPainter& p, const QColor& c) {
             outline(p, c, 2.4);
             p.drawPolyline(QPolygonF({{15, 4}, {8, 12}, {15, 20}}));
         }},
        {QStringLiteral("chevron.right"),
         [](QPainter& p, const QColor& c) {
             outline(p, c, 2.4);
             p.drawPolyline(QPolygonF({{9, 4}, {16, 12}, {9, 20}}));
         }},
        {QStringLiteral("graduationcap.fill"),
         [](QPainter& p, const QColor& c) {
             filled(p, c);
             p.drawPolygon(QPolygonF({{12, 3.5}, {23, 9}, {12, 14.5}, {1, 9}}));
             QPainterPath gown;
             // The lower part stays just clear of the board so that a thin gap separates the two
             // fills: at x = 5.5 the board ends at 11.25 and this begins at 11.5, at x = 12 they
             // are at 14.5 and 15.
             gown.moveTo(5.5, 11.5);
             gown.lineTo(5.5, 16.5);
             gown.cubicTo(8, 19.5, 16, 19.5, 18.5, 16.5);
             gown.lineTo(18.5, 11.5);
             gown.lineTo(12, 15);
             gown.closeSubpath();
             p.drawPath(gown);
             outline(p, c, 1.4);
             p.drawLine(QPointF(21.5, 9.5), QPointF(21.5, 16));
         }},
        {QStringLiteral("tv"), [](QPainter& p, const QColor& c) { tv(p, c, false); }},
        {QStringLiteral("tv.fill"), [](QPainter& p, const QColor& c) { tv(p, c, true); }},
        {QStringLiteral("theatermasks"),
         [](QPainter& p, const QColor& c) {
             outline(p, c, 1.6);
             // The rear mask stays an open path without its left side. Nothing is filled over it,
             // so lines running behind the front mask would show through.
             QPainterPath back;
             back.moveTo(9, 3);
             back.cubicTo(13, 4.5, 18, 4.5, 22, 3);
             back.lineTo(22, 10);
             back.cubicTo(22, 15, 18.5, 17.5, 15.5, 17.5);
             p.drawPath(back);
             QPainterPath front;
             front.moveTo(2, 7);
             front.cubicTo(6, 8.5, 11, 8.5, 15, 7);
             front.lineTo(15, 14);
             front.cubicTo(15, 19, 11.5, 21.5, 8.5, 21.5);
             front.cubicTo(5.5, 21.5, 2, 19, 2, 14);
             front.closeSubpath();
             p.drawPath(front);
             filled(p, c);
             p.drawEllipse(QRectF(5, 11, 2, 2));
             p.drawEllipse(QRectF(10, 11, 2, 2));
             outline(p, c, 1.4);
             // From 200 to 340 degrees is the lower part of the ellipse, which makes a smile. The
             // eyes before it removed the pen, hence the outline() call in between.
             p.drawArc(QRectF(5.5, 13.5, 6, 4), 200 * 16, 140 * 16);
         }},
        {QStringLiteral("sparkles"),
         [](QPainter& p, const QColor& c) {
             filled(p, c);
             star(p, {10, 13}, 8);
             star(p, {18.5, 5.5}, 3.5);
             star(p, {19, 18.5}, 2.5);
         }},
        {QStringLiteral("book"), [](QPainter& p, const QColor& c) { book(p, c, false); }},
        {QStringLiteral("book.closed"), [](QPainter& p, const QColor& c) { book(p, c, true); }},
        {QStringLiteral("bolt.fill"),
         [](QPainter& p, const QColor& c) {
             filled(p, c);
             p.drawPolygon(
                 QPolygonF({{14, 2}, {5, 13.5}, {11, 13.5}, {9.5, 22}, {19, 10}, {13, 10}}));
         }},
    };
    return table;
}

}  // namespace

void DocumentSymbols::draw(QPainter& painter, const QString& name, const QRectF& rect,
                           const QColor& color) {
    const auto found = drawings().find(name);
    // An unknown name or a rectangle without area returns before the painter is touched.
    if (found == drawings().end() || rect.isEmpty()) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The symbol stays square and is centred in the rectangle. For a 48 x 24 rectangle at the
    // origin, side is 24, the shift is (12, 0) and the scale is 1. Translating first keeps the
    // shift in the caller's units.
    const double side = std::min(rect.width(), rect.height());
    painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter.scale(side / 24.0, side / 24.0);
    found->second(painter, color);
    painter.restore();
}

QPixmap DocumentSymbols::pixmap(const QString& name, const QColor& color, int size) {
    // Works without an application object too, then at one device pixel per logical pixel. At
    // ratio 2, a size of 16 gives 32 x 32 device pixels.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    // Must be set before the painter is opened, so that the drawing below can use logical
    // coordinates from 0 to `size`.
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined until filled. For an unknown name this transparent
    // square is the whole result.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    draw(painter, name, QRectF(0, 0, size, size), color);
    return pixmap;
}

// The colour is baked into the one pixmap, so a change of theme needs a new icon.
QIcon DocumentSymbols::icon(const QString& name, const QColor& color, int size) {
    return QIcon(pixmap(name, color, size));
}

// Asks the same table that draw() uses, so the two agree on every name.
bool DocumentSymbols::knows(const QString& name) {
    return drawings().count(name) > 0;
}

}  // namespace vivevod
