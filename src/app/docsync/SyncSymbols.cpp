/*
 * Looks a symbol up in two places, the desktop theme and the SVG files compiled into the
 * resources, and hands out the result as an icon or as a one-colour pixmap. tinted() builds on
 * icon(), which combines the answers of themeName() and bundledPath(). A symbol that neither
 * source knows gives a null icon, and tinted() then returns a fully transparent pixmap of the
 * requested size.
 */
#include "docsync/SyncSymbols.h"

#include <QColor>
#include <QFile>
#include <QHash>
#include <QPainter>

// The bundled drawings live in this library's resources, which a static library must load.
static void loadSyncSymbols() {
    // Q_INIT_RESOURCE declares an external function, so this helper has to stay outside any
    // namespace. The static makes repeated calls cheap and the first one thread-safe.
    static const bool loaded = [] {
        Q_INIT_RESOURCE(SyncSymbols);
        return true;
    }();
    (void)loaded;
}

namespace vivevod {

namespace sync_symbols {

QString themeName(const QString& symbol) {
    static const QHash<QString, QString> names = {
        {QStringLiteral("checkmark.icloud.fill"), QStringLiteral("emblem-default")},
        {QStringLiteral("checkmark.icloud"), QStringLiteral("emblem-default")},
        {QStringLiteral("icloud.slash"), QStringLiteral("network-offline")},
        {QStringLiteral("icloud.and.arrow.up"), QStringLiteral("emblem-synchronizing")},
        {QStringLiteral("icloud.and.arrow.down"), QStringLiteral("emblem-downloads")},
        {QStringLiteral("lock.fill"), QStringLiteral("changes-prevent")},
        {QStringLiteral("exclamationmark.icloud.fill"), QStringLiteral("dialog-warning")},
        {QStringLiteral("icloud"), QStringLiteral("folder-remote")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh")},
        {QStringLiteral("person.crop.circle"), QStringLiteral("avatar-default")},
    };
    // An unlisted symbol gives an empty string, which icon() takes as "do not ask the theme".
    return names.value(symbol);
}

QString bundledPath(const QString& symbol) {
    loadSyncSymbols();
    const QString path =
        QStringLiteral(":/vivevod/sync/symbols/") + symbol + QStringLiteral(".svg");
    return QFile::exists(path) ? path : QString();
}

QIcon icon(const QString& symbol) {
    const QString bundled = bundledPath(symbol);
    const QIcon fallback = bundled.isEmpty() ? QIcon() : QIcon(bundled);
    const QString name = themeName(symbol);
    return name.isEmpty() ? fallback : QIcon::fromTheme(name, fallback);
}

QPixmap tinted(const QString& symbol, const QColor& color, int size, qreal devicePixelRatio) {
    // Size 16 at ratio 1.5 gives 24 device pixels. The minimum of 1 keeps the pixmap valid for the
    // painter when the size is 0.
    const int pixels = qMax(1, qRound(size * devicePixelRatio));
    QPixmap shape = icon(symbol).pixmap(QSize(pixels, pixels));
    QPixmap out(pixels, pixels);
    out.fill(Qt::transparent);
    if (!shape.isNull()) {
        QPainter painter(&out);
        painter.drawPixmap(QRect(0, 0, pixels, pixels), shape);
        // SourceIn keeps the alpha already drawn and replaces its colour, so soft edges stay soft
        // and the transparent parts stay empty.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(out.rect(), color);
    }
    // Set after painting, so that the code above works in plain device pixels; 24 pixels at 1.5
    // then show as 16.
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

}  // namespace sync_symbols

}  // namespace vivevod
