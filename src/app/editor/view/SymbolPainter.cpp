/*
 * Draws a symbol chosen by its name with QPainter strokes and fills. draw() fits a centred square
 * into the given rectangle, sets up one round-ended pen, and a chain of name comparisons picks the
 * shape, whose points are fractions of that square. Shapes therefore scale with the rectangle and
 * take the caller's colour. icon() runs the same code on a transparent pixmap. Nothing is kept
 * between calls.
 */
#include "editor/view/SymbolPainter.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace vivevod {

void SymbolPainter::draw(QPainter& painter, const QString& name, const QRectF& rect,
                         const QColor& color) {
    // The shorter side sets the scale and the square is centred: a rectangle of 40 by 20 at the
    // origin gives s = 20 and a box from x = 10 to 30.
    const double s = std::min(rect.width(), rect.height());
    const QRectF box(rect.center() - QPointF(s / 2, s / 2), QSizeF(s, s));
    // Maps fractions of the square to painter coordinates, with y growing downwards. In the box
    // above, at(0.5, 0.25) is the point (20, 5).
    const auto at = [&](double x, double y) {
        return QPointF(box.left() + x * s, box.top() + y * s);
    };
    // Branches switch the pen off or set a brush and leave it so; the restore at the end gives the
    // caller's painter back unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The width follows the size but stays at least 1: a side of 22 gives 2, a side of 8 would
    // give 0.73 and gets 1. The round cap also turns drawPoint() into a round dot as wide as the
    // pen.
    QPen pen(color, std::max(1.0, s / 11), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (name == QLatin1String("circle.fill")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // An inset of 0.2 on each side leaves a disc 0.6 of the side across. With the pen off it
        // ends at that edge, while the outlined circle reaches half a pen width beyond it.
        painter.drawEllipse(box.adjusted(s * 0.2, s * 0.2, -s * 0.2, -s * 0.2));
    } else if (name == QLatin1String("circle")) {
        painter.drawEllipse(box.adjusted(s * 0.2, s * 0.2, -s * 0.2, -s * 0.2));
    } else if (name == QLatin1String("checkmark")) {
        QPainterPath path(at(0.18, 0.52));
        path.lineTo(at(0.42, 0.76));
        path.lineTo(at(0.84, 0.26));
        painter.drawPath(path);
    } else if (name == QLatin1String("clock")) {
        painter.drawEllipse(box.adjusted(s * 0.08, s * 0.08, -s * 0.08, -s * 0.08));
        painter.drawLine(at(0.5, 0.5), at(0.5, 0.24));
        painter.drawLine(at(0.5, 0.5), at(0.7, 0.6));
    } else if (name == QLatin1String("slider.horizontal.3")) {
        // Each pair is a row's height and the place of its knob along the line. drawEllipse() with
        // a centre takes radii, so a knob is 0.16 of the side across.
        for (const auto& [y, knob] :
             {std::pair(0.22, 0.66), std::pair(0.5, 0.34), std::pair(0.78, 0.58)}) {
            painter.drawLine(at(0.1, y), at(0.9, y));
            painter.setBrush(color);
            painter.drawEllipse(at(knob, y), s * 0.08, s * 0.08);
            painter.setBrush(Qt::NoBrush);
        }
    } else if (name == QLatin1String("list.bullet.indent")) {
        // Each pair is a row's height and its indent. The line starts 0.18 after the dot, so the
        // first row's begins at 0.28 and the other two at 0.48.
        for (const auto& [y, indent] :
             {std::pair(0.25, 0.1), std::pair(0.5, 0.3), std::pair(0.75, 0.3)}) {
            painter.drawPoint(at(indent, y));
            painter.drawLine(at(indent + 0.18, y), at(0.9, y));
        }
    } else if (name == QLatin1String("doc.text")) {
        painter.drawRoundedRect(QRectF(at(0.22, 0.1), at(0.78, 0.9)), s * 0.06, s * 0.06);
        for (const double y : {0.35, 0.5, 0.65}) {
            painter.drawLine(at(0.34, y), at(0.66, y));
        }
    } else if (name == QLatin1String("folder")) {
        QPainterPath path(at(0.1, 0.3));
        path.lineTo(at(0.38, 0.3));
        path.lineTo(at(0.46, 0.4));
        path.lineTo(at(0.9, 0.4));
        path.lineTo(at(0.9, 0.8));
        path.lineTo(at(0.1, 0.8));
        // Closing the path draws the left edge, from the lower left corner back to the start.
        path.closeSubpath();
        painter.drawPath(path);
    } else if (name == QLatin1String("person.crop.circle")) {
        painter.drawEllipse(box.adjusted(s * 0.08, s * 0.08, -s * 0.08, -s * 0.08));
        painter.drawEllipse(at(0.5, 0.4), s * 0.13, s * 0.13);
        // QPainter counts arc angles in sixteenths of a degree, anticlockwise from three o'clock:
        // this one starts at 30 degrees and spans 120, the top of the ellipse, which reads as
        // shoulders.
        painter.drawArc(QRectF(at(0.26, 0.6), at(0.74, 0.95)), 30 * 16, 120 * 16);
    } else if (name == QLatin1String("mappin.and.ellipse")) {
        painter.drawEllipse(at(0.5, 0.32), s * 0.16, s * 0.16);
        // The stem starts at 0.48, the bottom of the head (0.32 + 0.16), and ends inside the flat
        // ellipse around 0.8.
        painter.drawLine(at(0.5, 0.48), at(0.5, 0.78));
        painter.drawEllipse(at(0.5, 0.8), s * 0.36, s * 0.09);
    } else if (name == QLatin1String("chevron.down") || name == QLatin1String("chevron.up") ||
               name == QLatin1String("chevron.right")) {
        QPainterPath path;
        if (name == QLatin1String("chevron.right")) {
            path.moveTo(at(0.38, 0.2));
            path.lineTo(at(0.66, 0.5));
            path.lineTo(at(0.38, 0.8));
        } else {
            // Up and down are mirror images: the middle point lies at 0.64 for down and at 0.36
            // for up, with the ends at the other value.
            const bool down = name == QLatin1String("chevron.down");
            path.moveTo(at(0.2, down ? 0.36 : 0.64));
            path.lineTo(at(0.5, down ? 0.64 : 0.36));
            path.lineTo(at(0.8, down ? 0.36 : 0.64));
        }
        painter.drawPath(path);
    } else if (name == QLatin1String("lock.fill")) {
        // The half circle's rectangle has its centre at y = 0.36, so the arc ends where the two
        // side lines begin. These run to 0.46, just into the body that starts at 0.44, so no gap
        // shows. The strokes come first, as the body is filled with the pen off.
        painter.drawArc(QRectF(at(0.3, 0.12), at(0.7, 0.6)), 0, 180 * 16);
        painter.drawLine(at(0.3, 0.36), at(0.3, 0.46));
        painter.drawLine(at(0.7, 0.36), at(0.7, 0.46));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(at(0.18, 0.44), at(0.82, 0.9)), s * 0.08, s * 0.08);
    } else if (name == QLatin1String("text.alignleft") || name == QLatin1String("list.bullet")) {
        const bool bullets = name == QLatin1String("list.bullet");
        for (const auto& [y, end] :
             {std::pair(0.25, 0.9), std::pair(0.5, 0.7), std::pair(0.75, 0.85)}) {
            if (bullets) {
                painter.drawPoint(at(0.12, y));
            }
            painter.drawLine(at(bullets ? 0.3 : 0.1, y), at(end, y));
        }
    } else if (name == QLatin1String("bubble.left")) {
        QPainterPath path;
        path.addRoundedRect(QRectF(at(0.1, 0.15), at(0.9, 0.7)), s * 0.15, s * 0.15);
        // moveTo() starts a second, open subpath for the tail. Its ends lie on the bubble's lower
        // edge, which stays drawn across the tail.
        path.moveTo(at(0.25, 0.7));
        path.lineTo(at(0.18, 0.9));
        path.lineTo(at(0.42, 0.7));
        painter.drawPath(path);
    } else if (name == QLatin1String("arrow.right.square")) {
        painter.drawRoundedRect(QRectF(at(0.1, 0.1), at(0.9, 0.9)), s * 0.12, s * 0.12);
        painter.drawLine(at(0.28, 0.5), at(0.72, 0.5));
        painter.drawLine(at(0.54, 0.32), at(0.72, 0.5));
        painter.drawLine(at(0.54, 0.68), at(0.72, 0.5));
    } else if (name == QLatin1String("xmark")) {
        painter.drawLine(at(0.25, 0.25), at(0.75, 0.75));
        painter.drawLine(at(0.75, 0.25), at(0.25, 0.75));
    } else if (name == QLatin1String("sidebar.left") || name == QLatin1String("sidebar.right")) {
        // A window with a side column: the frame, the column's edge and three short rows in it.
        const bool left = name == QLatin1String("sidebar.left");
        painter.drawRoundedRect(QRectF(at(0.08, 0.16), at(0.92, 0.84)), s * 0.1, s * 0.1);
        const double edge = left ? 0.38 : 0.62;
        painter.drawLine(at(edge, 0.16), at(edge, 0.84));
        // The rows are 0.1 long and lie within the column: 0.18 to 0.28 on the left, 0.72 to 0.82
        // on the right.
        const double from = left ? 0.18 : 0.72;
        for (const double y : {0.32, 0.45, 0.58}) {
            painter.drawLine(at(from, y), at(from + 0.1, y));
        }
    } else if (name == QLatin1String("magnifyingglass")) {
        painter.drawEllipse(QRectF(at(0.12, 0.12), at(0.66, 0.66)));
        // The lens has its centre at 0.39 and a radius of 0.27, so on the diagonal its edge is
        // near 0.58. The handle starts at 0.6, close enough for the pen's width to join them.
        painter.drawLine(at(0.6, 0.6), at(0.88, 0.88));
    } else if (name == QLatin1String("rectangle.grid.2x2") ||
               name == QLatin1String("rectangle.grid.2x2.fill")) {
        if (name.endsWith(QLatin1String(".fill"))) {
            painter.setBrush(color);
        }
        // Tiles run from 0.1 to 0.45 and from 0.55 to 0.9, so the gap between them is 0.1 less the
        // pen's width.
        for (const double x : {0.1, 0.55}) {
            for (const double y : {0.1, 0.55}) {
                painter.drawRoundedRect(QRectF(at(x, y), at(x + 0.35, y + 0.35)), s * 0.05,
                                        s * 0.05);
            }
        }
    } else if (name == QLatin1String("scope") || name == QLatin1String("scope.fill")) {
        // A sight: a ring with four ticks reaching in, a dot in the middle; filled, a solid disc.
        const QRectF ring = box.adjusted(s * 0.16, s * 0.16, -s * 0.16, -s * 0.16);
        if (name.endsWith(QLatin1String(".fill"))) {
            painter.setBrush(color);
        }
        painter.drawEllipse(ring);
        painter.drawLine(at(0.5, 0.04), at(0.5, 0.26));
        painter.drawLine(at(0.5, 0.74), at(0.5, 0.96));
        painter.drawLine(at(0.04, 0.5), at(0.26, 0.5));
        painter.drawLine(at(0.74, 0.5), at(0.96, 0.5));
        // In the filled form the disc already covers the middle, so a dot of the same colour would
        // not show.
        if (!name.endsWith(QLatin1String(".fill"))) {
            painter.setBrush(color);
            painter.drawEllipse(QRectF(at(0.44, 0.44), at(0.56, 0.56)));
        }
    } else if (name == QLatin1String("pencil.tip.crop.circle") ||
               name == QLatin1String("pencil.tip.crop.circle.fill")) {
        // A pencil tip pointing down inside a ring; filled, the disc is solid and the tip is cut
        // out of it.
        const bool filled = name.endsWith(QLatin1String(".fill"));
        const QRectF ring = box.adjusted(s * 0.06, s * 0.06, -s * 0.06, -s * 0.06);
        QPainterPath tip(at(0.36, 0.3));
        tip.lineTo(at(0.64, 0.3));
        tip.lineTo(at(0.64, 0.5));
        tip.lineTo(at(0.5, 0.76));
        tip.lineTo(at(0.36, 0.5));
        tip.closeSubpath();
        if (filled) {
            QPainterPath disc;
            disc.addEllipse(ring);
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            // Subtracting the tip leaves a real hole through which the background shows, so no
            // second colour is needed.
            painter.drawPath(disc.subtracted(tip));
        } else {
            painter.drawEllipse(ring);
            painter.drawPath(tip);
            painter.drawLine(at(0.36, 0.5), at(0.64, 0.5));
        }
    }
    painter.restore();
}

QIcon SymbolPainter::icon(const QString& name, const QColor& color, int size) {
    // Twice the pixels with a ratio of 2: a size of 16 gives 32 by 32 pixels, while the painter
    // still works in coordinates from 0 to 16. The ratio has to be set before the painter is
    // opened.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    // A new pixmap's content is undefined until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    draw(painter, name, QRectF(0, 0, size, size), color);
    // Ends painting before the pixmap is handed to the icon, as it should not be copied while a
    // painter is active on it.
    painter.end();
    return QIcon(pixmap);
}

}  // namespace vivevod
