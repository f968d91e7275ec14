/*
 * Paints a rounded, partly transparent rectangle over the widget's whole area; the setters store a
 * value and schedule a repaint, which reads it back through fillColor().
 */
#include "windowing/GlassBackground.h"

#include <QPainter>
#include <QPainterPath>

namespace vivevod {

GlassBackground::GlassBackground(double cornerRadius, std::optional<QColor> tint, QWidget* parent)
    : QWidget(parent), m_cornerRadius(cornerRadius), m_tint(std::move(tint)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

void GlassBackground::setCornerRadius(double radius) {
    m_cornerRadius = radius;
    update();
}

void GlassBackground::setTint(std::optional<QColor> tint) {
    m_tint = std::move(tint);
    update();
}

// The alpha is replaced, not multiplied: a tint given at 0.3 is painted at 0.85 too. Without a
// tint the palette is read at each call, so a changed palette needs no setter.
QColor GlassBackground::fillColor() const {
    QColor color = m_tint ? *m_tint : palette().color(QPalette::Window);
    color.setAlphaF(0.85);
    return color;
}

void GlassBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    painter.fillPath(path, fillColor());
}

}  // namespace vivevod
