#pragma once

#include "model/ScriptMetadata.h"

#include <QMouseEvent>
#include <QString>

class QPainter;

namespace vivevod {

struct Theme;

// The title-page block drawn at the top of the editor view while the title page is shown: the
// title-page fields on the sheet's first page above a dashed separator at the page's foot.
// Drawing only: a single click on it asks the document window to open the title-page editor.
// Geometry in view points (EditorPageGeometry).
struct TitlePageArea {
    TitlePageArea() = delete;

    // Whether a click opens the title-page editor: a single left click without Shift, Control
    // or Meta (Alt is allowed).
    static bool isOpeningClick(const QMouseEvent& event, int clickCount);
    // Draws the fields and the separator; the painter's units are view points.
    static void draw(QPainter& painter, const ScriptMetadata& metadata, const Theme& theme);
};

}  // namespace vivevod
