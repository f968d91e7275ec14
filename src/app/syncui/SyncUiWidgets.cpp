/*
 * Builds the small widgets that sync cards are made of: painted symbols, a spinner, text labels,
 * buttons and a header that combines them. The symbols and the spinner are drawn by hand in the
 * palette's text colour, so they need no image files and follow the palette at each repaint.
 * cardHeader puts a symbol beside a column of labels made by scaledText and secondaryText, and
 * adds a spinner when the card is busy. The widgets belong to the parent passed in, as usual in
 * Qt.
 */
#include "SyncUiWidgets.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace vivevod::syncui {

CardSymbolView::CardSymbolView(CardSymbol symbol, QWidget* parent)
    : QWidget(parent), m_symbol(symbol) {
    setFixedSize(sizeHint());
    setAccessibleName(QString());
}

void CardSymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = palette().color(QPalette::WindowText);
    color.setAlphaF(0.6f);
    // The inset leaves room for the stroke: a pen 1.8 wide reaches 0.9 beyond the path, which
    // stays inside the 2 pixel margin. The shapes below are given as fractions of this box.
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    QPen pen(color, 1.8);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    const qreal w = box.width();
    const qreal h = box.height();
    const QPointF o = box.topLeft();
    switch (m_symbol) {
        case CardSymbol::lock: {
            // Only the lock's body is filled. The brush is cleared again before the shackle, and
            // the other symbols keep the painter's default of no brush, so they are outlines.
            painter.setBrush(color);
            painter.drawRoundedRect(QRectF(o.x() + w * 0.15, o.y() + h * 0.45, w * 0.7, h * 0.5), 2,
                                    2);
            painter.setBrush(Qt::NoBrush);
            // Qt counts arc angles in sixteenths of a degree, so 180 * 16 is the upper half of the
            // ellipse. Its centre lies at 0.05 + 0.7 / 2 = 0.4 of the height, which is where the
            // two legs start; they end at 0.47, just inside the body's top edge at 0.45.
            painter.drawArc(QRectF(o.x() + w * 0.28, o.y() + h * 0.05, w * 0.44, h * 0.7), 0,
                            180 * 16);
            painter.drawLine(QPointF(o.x() + w * 0.28, o.y() + h * 0.4),
                             QPointF(o.x() + w * 0.28, o.y() + h * 0.47));
            painter.drawLine(QPointF(o.x() + w * 0.72, o.y() + h * 0.4),
                             QPointF(o.x() + w * 0.72, o.y() + h * 0.47));
            break;
        }
        case CardSymbol::cloud: {
            QPainterPath path;
            // The three ellipses overlap. Winding fill counts the overlaps as inside, where the
            // default odd-even rule would make them holes, and simplified() then merges the shapes
            // so that no inner edges are stroked.
            path.setFillRule(Qt::WindingFill);
            path.addEllipse(QRectF(o.x() + w * 0.05, o.y() + h * 0.45, w * 0.4, h * 0.4));
            path.addEllipse(QRectF(o.x() + w * 0.25, o.y() + h * 0.2, w * 0.45, h * 0.55));
            path.addEllipse(QRectF(o.x() + w * 0.55, o.y() + h * 0.4, w * 0.4, h * 0.45));
            painter.drawPath(path.simplified());
            break;
        }
        case CardSymbol::key: {
            painter.drawEllipse(QRectF(o.x(), o.y() + h * 0.3, w * 0.4, h * 0.4));
            painter.drawLine(QPointF(o.x() + w * 0.4, o.y() + h * 0.5),
                             QPointF(o.x() + w, o.y() + h * 0.5));
            painter.drawLine(QPointF(o.x() + w * 0.8, o.y() + h * 0.5),
                             QPointF(o.x() + w * 0.8, o.y() + h * 0.72));
            painter.drawLine(QPointF(o.x() + w * 0.95, o.y() + h * 0.5),
                             QPointF(o.x() + w * 0.95, o.y() + h * 0.68));
            break;
        }
        case CardSymbol::seal: {
            painter.drawEllipse(box.adjusted(1, 1, -1, -1));
            painter.drawPolyline(QPolygonF({QPointF(o.x() + w * 0.3, o.y() + h * 0.52),
                                            QPointF(o.x() + w * 0.45, o.y() + h * 0.67),
                                            QPointF(o.x() + w * 0.72, o.y() + h * 0.35)}));
            break;
        }
        case CardSymbol::warning: {
            // drawPolygon closes the triangle by itself, unlike the open polyline of the seal's
            // tick.
            painter.drawPolygon(
                QPolygonF({QPointF(o.x() + w * 0.5, o.y()), QPointF(o.x() + w, o.y() + h),
                           QPointF(o.x(), o.y() + h)}));
            painter.drawLine(QPointF(o.x() + w * 0.5, o.y() + h * 0.35),
                             QPointF(o.x() + w * 0.5, o.y() + h * 0.65));
            // The round cap turns this single point into a dot as wide as the pen.
            painter.drawPoint(QPointF(o.x() + w * 0.5, o.y() + h * 0.82));
            break;
        }
        case CardSymbol::document: {
            painter.drawRoundedRect(QRectF(o.x() + w * 0.2, o.y(), w * 0.6, h), 2, 2);
            for (const qreal y : {0.3, 0.5, 0.7}) {
                painter.drawLine(QPointF(o.x() + w * 0.32, o.y() + h * y),
                                 QPointF(o.x() + w * 0.68, o.y() + h * y));
            }
            break;
        }
    }
}

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this)) {
    setFixedSize(sizeHint());
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // A step of 30 degrees every 80 ms makes a full turn in 12 ticks, about 0.96 s. The modulo
        // takes 330 + 30 back to 0.
        m_angle = (m_angle + 30) % 360;
        update();
    });
    setAccessibleName(QStringLiteral("In progress"));
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = palette().color(QPalette::WindowText);
    color.setAlphaF(0.7f);
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    // Positive angles run counterclockwise in Qt, so the negated start makes the arc turn
    // clockwise. It spans 270 degrees; the open quarter makes the turning visible.
    painter.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -m_angle * 16, 270 * 16);
}

void BusyIndicator::showEvent(QShowEvent*) {
    // The timer runs only between show and hide, so a hidden spinner causes no wakeups.
    m_timer->start();
}

void BusyIndicator::hideEvent(QHideEvent*) {
    m_timer->stop();
}

QLabel* scaledText(const QString& text, qreal pointScale, QFont::Weight weight, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Names come from files and from other computers: a "<" in one is text, never markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    QFont font = label->font();
    // The scale applies to the label's own font, so text follows the size it inherits: 10 pt at
    // 1.35 gives 13.5 pt.
    font.setPointSizeF(font.pointSizeF() * pointScale);
    font.setWeight(weight);
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QLabel* secondaryText(const QString& text, qreal pointScale, QWidget* parent) {
    QLabel* label = scaledText(text, pointScale, QFont::Normal, parent);
    QPalette palette = label->palette();
    QColor color = palette.color(QPalette::WindowText);
    // Lowering the alpha of the normal text colour, instead of choosing a grey, keeps the text
    // related to light and dark palettes alike. Only this label's palette is changed.
    color.setAlphaF(0.72f);
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QPushButton* rowButton(const QString& title, bool prominent, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    // Inside a dialog a push button is auto-default unless told otherwise, and Enter could then
    // press a plain row button. Only a prominent one is made the default.
    button->setAutoDefault(false);
    if (prominent) {
        button->setDefault(true);
        QPalette palette = button->palette();
        palette.setColor(QPalette::Button, palette.color(QPalette::Highlight));
        palette.setColor(QPalette::ButtonText, palette.color(QPalette::HighlightedText));
        button->setPalette(palette);
        button->setProperty("prominent", true);
    }
    return button;
}

QWidget* cardHeader(CardSymbol symbol, const QString& title, const QString& status, bool busy,
                    const std::optional<QString>& detail, QWidget* parent) {
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* symbolView = new CardSymbolView(symbol, header);
    symbolView->setObjectName(QStringLiteral("symbol"));
    row->addWidget(symbolView, 0, Qt::AlignTop);
    // Created without a parent because the header already has its layout; addLayout below takes
    // ownership of it.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    QLabel* titleLabel = scaledText(title, 1.35, QFont::DemiBold, header);
    titleLabel->setObjectName(QStringLiteral("title"));
    texts->addWidget(titleLabel);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    QLabel* statusLabel = scaledText(status, 0.95, QFont::Medium, header);
    // Without wrapping, the status stays on one line with the spinner right after it, and the
    // stretch at the end keeps both to the left.
    statusLabel->setWordWrap(false);
    statusLabel->setObjectName(QStringLiteral("status"));
    statusRow->addWidget(statusLabel);
    if (busy) {
        auto* spinner = new BusyIndicator(header);
        spinner->setObjectName(QStringLiteral("busy"));
        statusRow->addWidget(spinner);
    }
    statusRow->addStretch(1);
    texts->addLayout(statusRow);
    if (detail) {
        QLabel* detailLabel = secondaryText(*detail, 0.85, header);
        detailLabel->setObjectName(QStringLiteral("detail"));
        texts->addWidget(detailLabel);
    }
    // The stretch factor gives the text column all the width the fixed-size symbol leaves, which
    // is where long titles and details wrap.
    row->addLayout(texts, 1);
    return header;
}

}  // namespace vivevod::syncui
