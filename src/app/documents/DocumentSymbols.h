#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace vivevod {

// The symbols of the save history and the start window, drawn as line art in any colour and
// size, so that they follow the theme and never depend on the desktop's icon theme. Names are the
// system symbol names the design uses: "clock", "clock.arrow.circlepath",
// "tray.and.arrow.down.fill", "arrow.uturn.backward", "arrow.uturn.backward.circle",
// "rectangle.compress.vertical", "folder", "doc", "doc.text", "doc.badge.plus", "cloud",
// "icloud.and.arrow.down", "arrow.down.circle", "arrow.clockwise", "arrow.up.right",
// "square.and.arrow.down", "map", "envelope", "chevron.left", "chevron.right",
// "graduationcap.fill", "tv", "tv.fill", "theatermasks", "sparkles", "book", "book.closed",
// "bolt.fill". An unknown name draws nothing. Stateless; GUI thread (it paints).
struct DocumentSymbols {
    DocumentSymbols() = delete;

    static void draw(QPainter& painter, const QString& name, const QRectF& rect,
                     const QColor& color);
    // The symbol on a transparent square of `size` logical pixels.
    static QPixmap pixmap(const QString& name, const QColor& color, int size);
    static QIcon icon(const QString& name, const QColor& color, int size);
    // Whether `name` is one of the symbols above.
    static bool knows(const QString& name);
};

}  // namespace vivevod
