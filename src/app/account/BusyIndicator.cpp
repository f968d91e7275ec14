/*
 * Draws a ring of fading spokes that turns while the widget is shown. Showing starts the timer and
 * hiding stops it; each tick advances the phase and asks for a repaint, and painting works out
 * every spoke's opacity from that phase alone.
 */
#include "account/BusyIndicator.h"

#include <QPainter>

#include <cmath>

namespace vivevod {

namespace {
constexpr int kSpokes = 12;
}

BusyIndicator::BusyIndicator(int diameter, QWidget* parent)
    : QWidget(parent), m_diameter(diameter) {
    setFixedSize(diameter, diameter);
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Twelve steps of 80 ms make one turn in about 0.96 s.
        m_phase = (m_phase + 1) % kSpokes;
        update();
    });
}

void BusyIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_timer.start();
}

void BusyIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer.stop();
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const qreal outer = m_diameter / 2.0 - 0.5;
    const qreal inner = outer * 0.45;
    QColor colour = palette().color(QPalette::WindowText);
    QPen pen;
    pen.setWidthF(std::max(1.0, m_diameter / 9.0));
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
        // Adding kSpokes keeps the remainder from going negative: phase 2 and spoke 5 give age 9,
        // an opacity of about 0.35. Age 0 is opaque and age 11 falls to 0.2.
        const int age = (m_phase - i + kSpokes) % kSpokes;
        colour.setAlphaF(1.0 - 0.8 * age / (kSpokes - 1));
        pen.setColor(colour);
        painter.setPen(pen);
        const qreal angle = 2 * M_PI * i / kSpokes;
        // Spoke 0 points up and the rest follow clockwise, since y grows downwards.
        const QPointF direction(std::sin(angle), -std::cos(angle));
        painter.drawLine(centre + direction * inner, centre + direction * outer);
    }
}

}  // namespace vivevod
