#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

class QColor;

namespace vivevod {

// The symbols that sync shows (the status chip's states, the binding prompt bar's cloud), by
// symbol name ("icloud", "checkmark.icloud.fill"...): the desktop theme's icon when it has one,
// else the drawing bundled with the application. Main thread.
namespace sync_symbols {
// The freedesktop icon name asked of the theme for a symbol name.
QString themeName(const QString& symbol);
// The bundled drawing's resource path; empty for a symbol without one.
QString bundledPath(const QString& symbol);
QIcon icon(const QString& symbol);
// The symbol's shape filled with `color`, `size` pixels square at `devicePixelRatio`.
QPixmap tinted(const QString& symbol, const QColor& color, int size, qreal devicePixelRatio);
}  // namespace sync_symbols

}  // namespace vivevod
