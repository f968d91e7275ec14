#pragma once

#include "model/ScriptMetadata.h"

#include <QMouseEvent>
#include <QPointF>
#include <QString>

class QPainter;

namespace vivevod {

struct Theme;

// The title-page block drawn at the top of the editor view while the title page is shown: the
// title-page fields above a dashed separator. Drawing only: a single click on it asks the
// document window to open the title-page editor. Geometry in view points.
struct TitlePageArea {
    TitlePageArea() = delete;

    static constexpr double areaHeight = 812;
    static constexpr double textTop = 20;
    static constexpr double columnWidth = 504;
    static inline const QString editTitlePageNotification = QStringLiteral("vivevod.editTitlePage");

    // Whether a click opens the title-page editor: a single left click without Shift, Control
    // or Meta (Alt is allowed).
    static bool isOpeningClick(const QMouseEvent& event, int clickCount);
    // Whether a view point lies in the area (y from 0 to 812, 812 excluded).
    static bool contains(QPointF viewPoint, double viewWidth);
    // Draws the fields and the separator; the painter's units are view points.
    static void draw(QPainter& painter, const ScriptMetadata& metadata, const Theme& theme);
};

}  // namespace vivevod
