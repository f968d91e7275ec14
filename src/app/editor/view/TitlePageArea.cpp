/*
 * Draws the title-page fields with a dashed line at the sheet's foot, and tells which clicks open
 * their editor.
 */
#include "editor/view/TitlePageArea.h"

#include "editor/view/EditorPageGeometry.h"
#include "renderkit/Theme.h"
#include "renderkit/TitlePageText.h"

#include <QPainter>
#include <QPen>

namespace vivevod {

bool TitlePageArea::isOpeningClick(const QMouseEvent& event, int clickCount) {
    const Qt::KeyboardModifiers blocking =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier;
    return event.button() == Qt::LeftButton && clickCount == 1 && !(event.modifiers() & blocking);
}

void TitlePageArea::draw(QPainter& painter, const ScriptMetadata& metadata, const Theme& theme) {
    constexpr double width = EditorPageGeometry::viewWidth;
    constexpr double foot = EditorPageGeometry::titlePageAreaHeight;
    painter.save();
    // Applies to the fields alone; it is undone before the separator, whose height is measured
    // from the view's top.
    painter.translate(0, EditorPageGeometry::paperTopOffset);
    TitlePageText::draw(painter, metadata, QColor(theme.bodyText), width);
    painter.restore();

    painter.save();
    QPen pen(QColor(theme.divider));
    pen.setWidthF(0.5);
    // Dividing by the width gives 8 and 6 pen widths, that is dashes of 4 points and gaps of 3.
    pen.setDashPattern({4 / 0.5, 3 / 0.5});  // in units of the pen width
    pen.setDashOffset(0);
    painter.setPen(pen);
    painter.drawLine(QPointF(0, foot), QPointF(width, foot));
    painter.restore();
}

}  // namespace vivevod
