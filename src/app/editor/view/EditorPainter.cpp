#include "editor/view/EditorPainter.h"

#include "Theme.h"
#include "editor/view/TextLayoutQueries.h"
#include "editor/view/TitlePageArea.h"

#include <QAbstractTextDocumentLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QTextCursor>

namespace vivevod {

void EditorPainter::paint(QPainter& painter, const Frame& frame) const {
    paintWorkspace(painter, frame);
    painter.setTransform(frame.viewToViewport);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintPaper(painter, frame);
    if (frame.titlePage) {
        TitlePageArea::draw(painter, *frame.titlePage, *frame.theme);
    }
    paintText(painter, frame);
    paintCaret(painter, frame);
}

void EditorPainter::paintWorkspace(QPainter& painter, const Frame& frame) const {
    const Theme& theme = *frame.theme;
    painter.fillRect(frame.dirty, QColor(theme.workspaceBackground));
    // The gutter tint of the light and sepia themes.
    double alpha = 0;
    if (theme.id == QLatin1String("sepia")) {
        alpha = 0.15;
    } else if (theme.id == QLatin1String("light")) {
        alpha = 0.1;
    }
    if (alpha > 0) {
        QColor tint = theme.paperAlt;
        tint.setAlphaF(float(tint.alphaF() * alpha));
        painter.fillRect(frame.dirty, tint);
    }
}

void EditorPainter::paintPaper(QPainter& painter, const Frame& frame) const {
    const QRectF paper = EditorPageGeometry::paperRect(frame.sheetHeight);
    // A soft shadow around the sheet (18 points wide, 3 points down, 35 % black at the edge),
    // drawn as gradient strips so that a repaint costs no more than the strips it touches.
    constexpr double radius = 18;
    const QRectF shadow = paper.translated(0, 3);
    QColor edge(0, 0, 0);
    edge.setAlphaF(0.35f * 0.3f);
    const QColor clear(0, 0, 0, 0);
    const auto strip = [&](const QRectF& rect, QPointF from, QPointF to) {
        QLinearGradient gradient(from, to);
        gradient.setColorAt(0, edge);
        gradient.setColorAt(1, clear);
        painter.fillRect(rect, gradient);
    };
    strip(QRectF(shadow.left() - radius, shadow.top(), radius, shadow.height()), shadow.topLeft(),
          shadow.topLeft() - QPointF(radius, 0));
    strip(QRectF(shadow.right(), shadow.top(), radius, shadow.height()), shadow.topRight(),
          shadow.topRight() + QPointF(radius, 0));
    strip(QRectF(shadow.left(), shadow.top() - radius, shadow.width(), radius), shadow.topLeft(),
          shadow.topLeft() - QPointF(0, radius));
    painter.fillRect(paper, QColor(frame.theme->paperBackground));
}

void EditorPainter::paintText(QPainter& painter, const Frame& frame) const {
    const Theme& theme = *frame.theme;
    const QRectF viewClip = frame.viewToViewport.inverted().mapRect(QRectF(frame.dirty));
    painter.save();
    painter.translate(frame.containerOrigin);
    QAbstractTextDocumentLayout::PaintContext context;
    context.cursorPosition = -1;
    context.clip = viewClip.translated(-frame.containerOrigin);
    context.palette.setColor(QPalette::Text, QColor(theme.bodyText));
    if (!frame.selection.isEmpty()) {
        QAbstractTextDocumentLayout::Selection s;
        s.cursor = QTextCursor(const_cast<QTextDocument*>(&m_document));
        s.cursor.setPosition(int(frame.selection.location));
        s.cursor.setPosition(int(frame.selection.end()), QTextCursor::KeepAnchor);
        s.format.setBackground(QColor(theme.selection));
        context.selections.append(s);
    }
    m_document.documentLayout()->draw(&painter, context);
    painter.restore();
}

void EditorPainter::paintCaret(QPainter& painter, const Frame& frame) const {
    if (!frame.caretShown) {
        return;
    }
    const qsizetype position = frame.selection.end();
    QRectF caret =
        TextLayoutQueries::caretRect(m_document, position).translated(frame.containerOrigin);
    if (frame.compositionCaret) {
        // The caret stands inside the composition.
        if (const std::optional<double> x = TextLayoutQueries::compositionCaretX(
                m_document, position, *frame.compositionCaret)) {
            caret.moveLeft(frame.containerOrigin.x() + *x);
        }
    }
    painter.fillRect(caret, QColor(frame.theme->caret));
}

}  // namespace vivevod
