#include "outline/NavigatorSupport.h"

#include "editor/engine/EditorController.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorNavigator.h"

#include <QDrag>
#include <QFontDatabase>
#include <QMimeData>

namespace vivevod {

namespace {

NavigatorSupport::DragRunner& dragRunner() {
    static NavigatorSupport::DragRunner runner;
    return runner;
}

}  // namespace

EditorCanvas* NavigatorSupport::hostView(const EditorController* controller) {
    return controller ? qobject_cast<EditorCanvas*>(controller->hostView()) : nullptr;
}

void NavigatorSupport::jumpRecorded(EditorCanvas& view, qsizetype location) {
    EditorNavigator& navigator = view.navigator();
    navigator.performNavigationJump(
        [&navigator, location] { navigator.revealParagraphAtTopUnrecorded(location); });
}

QString NavigatorSupport::payloadText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> NavigatorSupport::payloadId(const QString& text) {
    const QUuid id = QUuid::fromString(text.trimmed());
    if (id.isNull()) {
        return std::nullopt;
    }
    return id;
}

void NavigatorSupport::runDrag(QWidget* source, QMimeData* data) {
    if (dragRunner()) {
        dragRunner()(source, data);
        return;
    }
    auto* drag = new QDrag(source);
    drag->setMimeData(data);
    drag->exec(Qt::MoveAction);
}

void NavigatorSupport::setDragRunner(DragRunner runner) {
    dragRunner() = std::move(runner);
}

QFont NavigatorSupport::font(double points, QFont::Weight weight, bool italic, bool monospaced) {
    QFont f = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                         : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f.setPointSizeF(points);
    f.setWeight(weight);
    f.setItalic(italic);
    return f;
}

QColor NavigatorSupport::faded(QColor color, double opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

}  // namespace vivevod
