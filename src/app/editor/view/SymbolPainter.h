#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

namespace vivevod {

// The small symbols of the editor's chrome, drawn as line art so that they take the theme's
// colours at any size: "checkmark", "circle", "circle.fill", "clock", "slider.horizontal.3",
// "list.bullet.indent", "doc.text", "folder", "person.crop.circle", "mappin.and.ellipse",
// "chevron.down", "chevron.up", "chevron.right", "lock.fill", "text.alignleft", "list.bullet",
// "bubble.left", "arrow.right.square", "xmark", "rectangle.grid.2x2", "scope" and
// "pencil.tip.crop.circle" (each with its ".fill" variant), "sidebar.left", "sidebar.right"
// and "magnifyingglass". An unknown name draws nothing.
struct SymbolPainter {
    SymbolPainter() = delete;

    static void draw(QPainter& painter, const QString& name, const QRectF& rect,
                     const QColor& color);
    // The symbol as an icon of `size` pixels.
    static QIcon icon(const QString& name, const QColor& color, int size);
};

}  // namespace vivevod
