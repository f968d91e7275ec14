/*
 * Turns a revision level into its table row, its shown name and its default colour, and paints the
 * round swatch for a colour. Levels count from 1 while the tables count from 0, so each lookup
 * checks the range before it subtracts one.
 */
#include "editor/view/RevisionPalette.h"

#include "editor/view/SymbolPainter.h"
#include "renderkit/Theme.h"

#include <QPainter>

namespace vivevod {

const std::vector<RevisionGeneration>& RevisionPalette::generations() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<RevisionGeneration> rows = [] {
        std::vector<RevisionGeneration> list;
        for (std::int64_t level = 1; level <= 9; ++level) {
            list.push_back(RevisionGeneration::forLevel(level));
        }
        return list;
    }();
    return rows;
}

std::optional<RevisionGeneration> RevisionPalette::generation(std::int64_t level) {
    if (level < 1 || level > 9) {
        return std::nullopt;
    }
    return generations()[std::size_t(level - 1)];
}

QString RevisionPalette::displayName(const RevisionGeneration& generation) {
    QString name = generation.colorId;
    if (!name.isEmpty()) {
        name[0] = name[0].toUpper();
    }
    return name;
}

QColor RevisionPalette::defaultColor(std::int64_t level) {
    if (level < 1 || level > 9) {
        // The desktop's plain blue.
        return QColor::fromRgbF(0.0f, 0.478f, 1.0f);
    }
    // The built-in light palette holds the default colours.
    return Theme::lightRevisionPalette()[std::size_t(level - 1)].resolve(Appearance::light);
}

QImage RevisionPalette::swatch(const QColor& color, bool checked, qreal devicePixelRatio) {
    constexpr qreal side = 14.0;
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // Rounded to whole pixels: a ratio of 1.5 gives 21, and 1.25 gives 18 from 17.5.
    const int pixels = qRound(side * ratio);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // Must be set before the painter opens: from then on the drawing below is in points, whatever
    // the pixel size.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, side, side).adjusted(1, 1, -1, -1));
    if (checked) {
        // The checkmark's box is 8 points wide, centred in the 12 point circle.
        SymbolPainter::draw(painter, QStringLiteral("checkmark"),
                            QRectF(0, 0, side, side).adjusted(3, 3, -3, -3), Qt::white);
    }
    painter.end();
    return image;
}

}  // namespace vivevod
