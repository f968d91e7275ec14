/*
 * Draws the numbered citation chips under an assistant reply and lays them out in a wrapping row.
 * A chip fixes its number and shortened label at construction. The size methods measure both with
 * the fonts that painting uses, the rect methods place them within the chip's current size, and
 * paintEvent draws into those rects. The enter and leave events set a hover flag that changes only
 * the strength of the capsule's fill.
 */
#include "assistant/CitationChipsRow.h"

#include "assistant/FlowLayout.h"
#include "assistant/PanelStyle.h"

#include "renderkit/Theme.h"
#include "text/ScreenplayText.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vivevod {

using namespace panelstyle;

namespace {

constexpr int labelLimit = 32;    // characters of the cited text shown
constexpr int badgeMinimum = 14;  // the badge's least width and height
constexpr int badgeInset = 3;     // left and right of the number
constexpr int gap = 5;            // between badge and label
constexpr int insetX = 6;         // left and right of the chip's content
constexpr int insetY = 3;         // above and below it

// Shared by badgeSize and paintEvent; a font changed in only one of them would make the number
// outgrow its badge.
QFont badgeFont() {
    return systemFont(10, QFont::DemiBold);
}

QFont labelFont() {
    return systemFont(11);
}

}  // namespace

CitationChip::CitationChip(const AICitation& citation, QWidget* parent)
    : QAbstractButton(parent),
      m_citation(citation),
      m_number(QString::number(citation.index)),
      m_label(label(citation.citedText)) {
    setObjectName(QStringLiteral("citationChip"));
    // paintEvent draws the number and label itself, so this text is not what appears on screen; it
    // is what the button reports as its text.
    setText(m_number + QLatin1Char(' ') + m_label);
    setToolTip(citation.citedText);
    setCursor(Qt::PointingHandCursor);
    // Maximum lets a layout squeeze the chip below its ideal width, down to minimumSizeHint, but
    // not stretch it.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QString CitationChip::label(const QString& citedText) {
    const QString trimmed = text::trimmedWhitespaceAndNewlines(citedText);
    const std::vector<qsizetype> bounds = text::graphemeBoundaries(trimmed);
    // A text of n characters has n + 1 boundaries, counting both ends. So 32 characters give 33
    // boundaries and stay whole, while 33 give 34 and are cut at bounds[32], just after the 32nd
    // character.
    if (bounds.size() <= std::size_t(labelLimit) + 1) {
        return trimmed;
    }
    return trimmed.left(bounds[labelLimit]) + QChar(0x2026);
}

// Whole pixels that hold the text: a width rounded down would have it shortened with "…".
QSize CitationChip::badgeSize() const {
    const QFontMetricsF metrics(badgeFont(), this);
    const int text = int(std::ceil(metrics.horizontalAdvance(m_number)));
    // A number 6 pixels wide would need 12 with its insets and gets the minimum 14; one 12 pixels
    // wide gets 18.
    return QSize(std::max(badgeMinimum, text + 2 * badgeInset),
                 std::max(badgeMinimum, int(std::ceil(metrics.height()))));
}

QSize CitationChip::labelSize() const {
    const QFontMetricsF metrics(labelFont(), this);
    return QSize(int(std::ceil(metrics.horizontalAdvance(m_label))),
                 int(std::ceil(metrics.height())));
}

QSize CitationChip::sizeHint() const {
    const QSize badge = badgeSize();
    const QSize text = labelSize();
    return QSize(insetX + badge.width() + gap + text.width() + insetX,
                 insetY + std::max(badge.height(), text.height()) + insetY);
}

QSize CitationChip::minimumSizeHint() const {
    const QSize ideal = sizeHint();
    const int ellipsis =
        int(std::ceil(QFontMetricsF(labelFont(), this).horizontalAdvance(QChar(0x2026))));
    // A label narrower than the ellipsis keeps its ideal width, so the minimum never exceeds
    // sizeHint.
    return QSize(std::min(ideal.width(), insetX + badgeSize().width() + gap + ellipsis + insetX),
                 ideal.height());
}

QRect CitationChip::badgeRect() const {
    const QSize badge = badgeSize();
    return QRect(QPoint(insetX, (height() - badge.height()) / 2), badge);
}

QRect CitationChip::labelRect() const {
    const QRect badge = badgeRect();
    const QSize text = labelSize();
    // QRect::right() is the last column inside the rectangle, hence the + 1. A 14 pixel badge at 6
    // ends in column 19, and the label starts at 25.
    const int left = badge.right() + 1 + gap;
    return QRect(left, (height() - text.height()) / 2, std::max(0, width() - insetX - left),
                 text.height());
}

void CitationChip::paintEvent(QPaintEvent*) {
    const Theme& t = theme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // Half the width of the 0.5 pen, so that the stroke stays inside the widget and is not clipped
    // at its edges.
    const QRectF outline = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath capsule;
    capsule.addRoundedRect(outline, outline.height() / 2, outline.height() / 2);
    painter.fillPath(capsule, withAlpha(t.accent, m_hovering ? 0.16 : 0.1));
    painter.setPen(QPen(QColor(t.panelBorder), 0.5));
    painter.drawPath(capsule);

    const QRect badge = badgeRect();
    QPainterPath pill;
    pill.addRoundedRect(QRectF(badge), badge.height() / 2.0, badge.height() / 2.0);
    painter.fillPath(pill, QColor(t.accent));
    painter.setFont(badgeFont());
    painter.setPen(QColor(t.paperBackground));
    painter.drawText(badge, Qt::AlignCenter | Qt::TextSingleLine, m_number);

    const QRect text = labelRect();
    painter.setFont(labelFont());
    painter.setPen(QColor(t.chromeText));
    // The label font must already be set here, because the painter's metrics decide where the text
    // is shortened.
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(m_label, Qt::ElideRight, text.width()));
}

void CitationChip::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CitationChip::leaveEvent(QEvent* event) {
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

CitationChipsRow::CitationChipsRow(const std::vector<AICitation>& citations, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("citationChips"));
    auto* flow = new FlowLayout(this, 6, 6);
    for (const AICitation& citation : citations) {
        // The row is the chip's parent and deletes it; m_chips only refers to it.
        auto* chip = new CitationChip(citation, this);
        flow->addWidget(chip);
        m_chips.push_back(chip);
    }
}

}  // namespace vivevod
