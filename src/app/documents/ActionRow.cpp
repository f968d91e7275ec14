/*
 * Measures and paints a button made of a symbol and two wrapped texts. All text geometry comes
 * from layoutText(): sizeHint() and heightForWidth() take its height and paintEvent() takes its
 * rectangles, so what is measured and what is drawn agree. The enter and leave handlers change
 * only the hover flag and ask for a repaint, and a click reaches the action through the button's
 * own clicked signal.
 */
#include "documents/ActionRow.h"

#include "documents/DocumentStyle.h"
#include "documents/DocumentSymbols.h"

#include <QFontMetrics>
#include <QPainter>

namespace vivevod {

namespace {

using DocumentStyle::TextStyle;

constexpr int kPadX = 12;
constexpr int kPadY = 10;
constexpr int kSymbolFrame = 28;
constexpr int kSpacing = 14;

}  // namespace

ActionRow::ActionRow(QString systemImage, QString title, QString subtitle, QColor accent,
                     QColor titleColor, QColor subtitleColor, std::function<void()> action,
                     QWidget* parent)
    : QAbstractButton(parent),
      m_systemImage(std::move(systemImage)),
      m_title(std::move(title)),
      m_subtitle(std::move(subtitle)),
      m_accent(accent),
      m_titleColor(titleColor),
      m_subtitleColor(subtitleColor) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(m_title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The connection owns the action, which goes when the row does. Calling an empty std::function
    // would throw, hence the test.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) {
            action();
        }
    });
}

// Returns the height the row needs at `width`; either rectangle may be null when only the height
// is wanted. At width 336 the text starts at 12 + 28 + 14 = 54 and is 336 - 54 - 12 = 270 wide.
int ActionRow::layoutText(int width, QRect* titleRect, QRect* subtitleRect) const {
    const int textLeft = kPadX + kSymbolFrame + kSpacing;
    // Keeps a usable wrapping width when the row is narrower than its margins and symbol.
    const int textWidth = std::max(40, width - textLeft - kPadX);
    const QFontMetrics titleMetrics(DocumentStyle::font(TextStyle::headline));
    const QFontMetrics subtitleMetrics(DocumentStyle::font(TextStyle::subheadline));
    // The height of 1000 is only room to measure in; the wrapped height of the result is what
    // counts.
    const QRect title =
        titleMetrics.boundingRect(QRect(0, 0, textWidth, 1000), Qt::TextWordWrap, m_title);
    const QRect subtitle =
        subtitleMetrics.boundingRect(QRect(0, 0, textWidth, 1000), Qt::TextWordWrap, m_subtitle);
    const int textHeight = title.height() + 2 + subtitle.height();
    // The symbol frame sets the least height. Texts of 20 and 16 make 38 with the gap, so the row
    // is 58 high and the text starts at 10; a text block of 24 gives 48 and starts at 12.
    const int height = std::max(kSymbolFrame, textHeight) + 2 * kPadY;
    const int top = (height - textHeight) / 2;
    if (titleRect) {
        *titleRect = QRect(textLeft, top, textWidth, title.height());
    }
    if (subtitleRect) {
        *subtitleRect = QRect(textLeft, top + title.height() + 2, textWidth, subtitle.height());
    }
    return height;
}

QSize ActionRow::sizeHint() const {
    return QSize(336, heightForWidth(336));
}

int ActionRow::heightForWidth(int width) const {
    return layoutText(width, nullptr, nullptr);
}

void ActionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_hovering) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(DocumentStyle::at(m_accent, 0.1));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    QRect titleRect;
    QRect subtitleRect;
    layoutText(width(), &titleRect, &subtitleRect);
    // The 24 pixel symbol sits 2 pixels inside its 28 pixel frame and is centred in the row's
    // actual height: in a row 58 high it starts at 17.
    DocumentSymbols::draw(painter, m_systemImage, QRectF(kPadX + 2, (height() - 24) / 2.0, 24, 24),
                          m_accent);
    painter.setFont(DocumentStyle::font(TextStyle::headline));
    painter.setPen(m_titleColor);
    painter.drawText(titleRect, Qt::TextWordWrap, m_title);
    painter.setFont(DocumentStyle::font(TextStyle::subheadline));
    painter.setPen(m_subtitleColor);
    painter.drawText(subtitleRect, Qt::TextWordWrap, m_subtitle);
}

void ActionRow::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ActionRow::leaveEvent(QEvent* event) {
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

}  // namespace vivevod
