/*
 * Paints the onboarding's controls by hand with QPainter and supplies the fonts, faded colours and
 * labels that go with them. The widgets' colour setters store their values and ask for a repaint;
 * the paint events later read them together with the state Qt keeps for a button: checked, down,
 * enabled, focused. Symbols go through one routine that scales unit coordinates to the box it is
 * given. Size hints and paint events work out the same spacing separately, so a margin changed in
 * one has to be changed in the other.
 */
#include "onboarding/OOBStyle.h"

#include "platform/DesktopAppearance.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace vivevod {

namespace oob_style {

QFont font(int size, QFont::Weight weight) {
    QFont result = QApplication::font();
    // A pixel size replaces the point size of the application font, so text keeps step with the
    // pixel distances used in the layouts and paint events.
    result.setPixelSize(size);
    result.setWeight(weight);
    return result;
}

QColor faded(const QColor& color, double opacity) {
    QColor result = color;
    // Opacity multiplies the alpha the colour already has, so fades add up: 0.65 of a colour
    // already at 0.5 gives 0.325.
    result.setAlphaF(float(color.alphaF() * opacity));
    return result;
}

QLabel* label(const QString& text, const QFont& font, QWidget* parent, int maxWidth, bool wrap,
              Qt::Alignment alignment) {
    auto* result = new QLabel(text, parent);
    result->setFont(font);
    result->setWordWrap(wrap);
    result->setAlignment(alignment);
    // Plain text stops QLabel from reading text that looks like markup as rich text.
    result->setTextFormat(Qt::PlainText);
    if (maxWidth > 0 && wrap) {
        // A wrapping label takes its whole measure, so that its height follows its lines.
        result->setFixedWidth(maxWidth);
        if (!text.isEmpty()) {
            // heightForWidth() depends on the font, the wrapping and the text, so all three are
            // set before this. The minimum is worked out once and does not follow a later change
            // of text.
            result->setMinimumHeight(result->heightForWidth(maxWidth));
        }
    } else if (maxWidth > 0) {
        // Without wrapping the width is only a ceiling, and a short text keeps its natural width.
        // With a maxWidth of 0 neither branch runs.
        result->setMaximumWidth(maxWidth);
    }
    return result;
}

void setColor(QLabel* label, const QColor& color) {
    // The label's own palette is copied, changed in one role and set back, so its other colours
    // stay as they are. QLabel draws its text in WindowText.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

bool reduceMotion() {
    return DesktopAppearance::shared().prefersReducedMotion();
}

}  // namespace oob_style

void paintSymbol(QPainter& painter, OOBSymbol symbol, const QRectF& box, const QColor& color) {
    if (symbol == OOBSymbol::none) {
        return;
    }
    // Pen, brush and render hints are changed below; the restore() at the end hands the painter
    // back as the caller left it. The cases leave the switch by break, not by return, so that it
    // is reached.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The symbol fills the largest square centred in the box, so it is not stretched. A box of 20
    // by 14 at the origin gives s = 14 and a square from x = 3 to 17.
    const double s = std::min(box.width(), box.height());
    const QRectF r(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    // The stroke grows with the symbol but stays at least one pixel wide: a 28 pixel square gets
    // 2, a 10 pixel one would get 0.71 and is raised to 1.
    QPen pen(color, std::max(1.0, s / 14));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Maps unit coordinates to the square, with y running downwards. In a 20 pixel square at the
    // origin, at(0.25, 0.75) is the point (5, 15).
    const auto at = [&r](double x, double y) {
        return QPointF(r.left() + x * r.width(), r.top() + y * r.height());
    };
    switch (symbol) {
        case OOBSymbol::cloud: {
            QPainterPath path;
            path.moveTo(at(0.25, 0.75));
            path.cubicTo(at(0.05, 0.75), at(0.05, 0.48), at(0.25, 0.48));
            path.cubicTo(at(0.27, 0.25), at(0.55, 0.2), at(0.62, 0.4));
            path.cubicTo(at(0.8, 0.3), at(0.97, 0.48), at(0.88, 0.62));
            path.cubicTo(at(0.98, 0.72), at(0.9, 0.75), at(0.8, 0.75));
            // Closing the path draws the flat base, from the right end at 0.8 back to the start at
            // 0.25.
            path.closeSubpath();
            painter.drawPath(path);
            break;
        }
        case OOBSymbol::lockShield: {
            QPainterPath shield;
            shield.moveTo(at(0.5, 0.06));
            shield.lineTo(at(0.88, 0.2));
            shield.cubicTo(at(0.88, 0.6), at(0.72, 0.82), at(0.5, 0.95));
            shield.cubicTo(at(0.28, 0.82), at(0.12, 0.6), at(0.12, 0.2));
            shield.closeSubpath();
            painter.drawPath(shield);
            // The body of the lock is filled without a pen; the pen then comes back for the
            // shackle, which is a stroke only.
            painter.setBrush(color);
            painter.setPen(Qt::NoPen);
            painter.drawRoundedRect(QRectF(at(0.36, 0.46), at(0.64, 0.7)), s * 0.03, s * 0.03);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            // drawArc() counts in sixteenths of a degree, so this is the upper half of the
            // ellipse. The arc ends at y = 0.43, and the round caps carry it down to the body,
            // which starts at 0.46.
            painter.drawArc(QRectF(at(0.4, 0.3), at(0.6, 0.56)), 0, 180 * 16);
            break;
        }
        case OOBSymbol::sealCheck: {
            QPainterPath seal;
            const int points = 12;
            // Twelve teeth make 24 corners, 15 degrees apart from the top, with the radius
            // switching between 0.5 and 0.43 of the size. The loop includes i = 24, which falls on
            // the first corner again and closes the outline.
            for (int i = 0; i <= points * 2; ++i) {
                const double angle = M_PI * i / points - M_PI / 2;
                const double radius = (i % 2 == 0 ? 0.5 : 0.43) * s;
                const QPointF p(r.center().x() + radius * std::cos(angle),
                                r.center().y() + radius * std::sin(angle));
                i == 0 ? seal.moveTo(p) : seal.lineTo(p);
            }
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawPath(seal);
            // The tick is white whatever colour was passed in; only the seal takes that colour. It
            // also has its own, thicker stroke, s / 11.
            QPen check(Qt::white, s / 11);
            check.setCapStyle(Qt::RoundCap);
            check.setJoinStyle(Qt::RoundJoin);
            painter.setPen(check);
            painter.setBrush(Qt::NoBrush);
            QPainterPath tick;
            tick.moveTo(at(0.3, 0.52));
            tick.lineTo(at(0.44, 0.66));
            tick.lineTo(at(0.7, 0.38));
            painter.drawPath(tick);
            break;
        }
        case OOBSymbol::envelope: {
            const QRectF body(at(0.08, 0.22), at(0.92, 0.78));
            painter.drawRoundedRect(body, s * 0.06, s * 0.06);
            // The flap is an open path drawn with the pen alone, so no line joins its two upper
            // ends.
            QPainterPath flap;
            flap.moveTo(at(0.1, 0.26));
            flap.lineTo(at(0.5, 0.55));
            flap.lineTo(at(0.9, 0.26));
            painter.drawPath(flap);
            break;
        }
        case OOBSymbol::apple: {
            QPainterPath fruit;
            fruit.moveTo(at(0.5, 0.32));
            fruit.cubicTo(at(0.75, 0.18), at(0.98, 0.35), at(0.88, 0.62));
            fruit.cubicTo(at(0.8, 0.85), at(0.65, 0.98), at(0.5, 0.9));
            fruit.cubicTo(at(0.35, 0.98), at(0.2, 0.85), at(0.12, 0.62));
            fruit.cubicTo(at(0.02, 0.35), at(0.25, 0.18), at(0.5, 0.32));
            // Fruit and leaf are solid shapes: the pen is switched off and both are filled with
            // the same brush. Each path ends where it began.
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawPath(fruit);
            QPainterPath leaf;
            leaf.moveTo(at(0.5, 0.26));
            leaf.cubicTo(at(0.5, 0.1), at(0.62, 0.04), at(0.7, 0.04));
            leaf.cubicTo(at(0.7, 0.16), at(0.6, 0.26), at(0.5, 0.26));
            painter.drawPath(leaf);
            break;
        }
        case OOBSymbol::globe: {
            const QRectF globe(at(0.08, 0.08), at(0.92, 0.92));
            painter.drawEllipse(globe);
            painter.drawEllipse(QRectF(at(0.3, 0.08), at(0.7, 0.92)));
            painter.drawLine(at(0.08, 0.5), at(0.92, 0.5));
            painter.drawLine(at(0.5, 0.08), at(0.5, 0.92));
            break;
        }
        // Already handled by the early return; listed here so that the switch names every symbol.
        case OOBSymbol::none:
            break;
    }
    painter.restore();
}

OOBSymbolView::OOBSymbolView(OOBSymbol symbol, int size, QWidget* parent)
    : QWidget(parent), m_symbol(symbol) {
    // A square widget matches the square paintSymbol() draws in, so the symbol fills it without a
    // margin.
    setFixedSize(size, size);
}

void OOBSymbolView::setColor(const QColor& color) {
    m_color = color;
    update();
}

void OOBSymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSymbol(painter, m_symbol, rect(), m_color);
}

// -- OOBButton --

OOBButton::OOBButton(Style style, const QString& text, QWidget* parent)
    : QAbstractButton(parent), m_style(style) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    // Both Tab and a click give the button the focus; the focus events below decide whether a ring
    // shows for it.
    setFocusPolicy(Qt::StrongFocus);
    // The style sets the starting font and padding, and a caller may replace either afterwards.
    // Plain starts without padding, so its size is little more than its text.
    switch (style) {
        case Style::plain:
            setFont(oob_style::font(13));
            break;
        case Style::primary:
            setFont(oob_style::font(14, QFont::DemiBold));
            setPadding(22, 9);
            break;
        case Style::chip:
            setFont(oob_style::font(13, QFont::Medium));
            setPadding(14, 7);
            break;
        case Style::bordered:
            setFont(oob_style::font(13, QFont::Medium));
            setFixedHeight(40);
            // A bordered button takes the width its layout offers, while the height stays at 40,
            // the same figure sizeHint() returns.
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            break;
    }
}

void OOBButton::setPadding(int horizontal, int vertical) {
    m_padX = horizontal;
    m_padY = vertical;
    // The padding is part of sizeHint(), so the layout has to be told to ask for it again.
    updateGeometry();
}

// What a colour does depends on the style. Primary ignores the text colour, since its ink is
// white, and is the one style to use disabledFill. Plain and bordered use the fill only for the
// focus ring.
void OOBButton::setColors(const QColor& text, const QColor& fill, const QColor& disabledFill) {
    m_text = text;
    m_fill = fill;
    m_disabledFill = disabledFill;
    update();
}

QSize OOBButton::sizeHint() const {
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(text());
    const int symbol = m_symbol == OOBSymbol::none ? 0 : metrics.height() + 5;
    width += symbol + 2 * m_padX + 4;
    int height = metrics.height() + 2 * m_padY + 2;
    if (m_style == Style::bordered) {
        height = 40;
        width = std::max(width + 32, 200);
    }
    return {width, height};
}

void OOBButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // One pixel is left free all round, so that antialiased edges and the outer focus ring are not
    // cut off at the widget's border.
    const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor ink = m_text;
    switch (m_style) {
        case Style::primary:
            painter.setPen(Qt::NoPen);
            painter.setBrush(isEnabled() ? m_fill : m_disabledFill);
            painter.drawRoundedRect(area, 8, 8);
            ink = Qt::white;
            break;
        case Style::chip:
            // An unchecked chip gets no face and keeps its text colour; white ink is used only on
            // the filled one.
            if (isChecked()) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(m_fill);
                painter.drawRoundedRect(area, 8, 8);
                ink = Qt::white;
            }
            break;
        case Style::bordered:
            painter.setPen(QPen(oob_style::faded(m_text, isDown() ? 0.6 : 0.35), 1));
            painter.setBrush(oob_style::faded(m_text, isDown() ? 0.12 : 0.04));
            // The further half pixel keeps the one pixel outline inside the area, because a pen
            // draws half its width to each side of the shape.
            painter.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
            break;
        case Style::plain:
            break;
    }
    // A disabled primary button already shows its state by its face, so its ink stays white. For
    // the other styles disabled comes before pressed.
    if (!isEnabled() && m_style != Style::primary) {
        ink = oob_style::faded(ink, 0.45);
    } else if (isDown() && m_style == Style::plain) {
        ink = oob_style::faded(ink, 0.7);
    }
    const QFontMetrics metrics(font());
    const int symbol = m_symbol == OOBSymbol::none ? 0 : metrics.height();
    const int gap = symbol > 0 ? 5 : 0;
    const int contentWidth = symbol + gap + metrics.horizontalAdvance(text());
    // Symbol, gap and text are centred as one piece. In a button 200 wide, a symbol of 16, a gap
    // of 5 and a text of 80 make 101, so the symbol starts at 49.5 and the text at 70.5.
    const double left = (width() - contentWidth) / 2.0;
    if (symbol > 0) {
        paintSymbol(painter, m_symbol,
                    QRectF(left, (height() - symbol) / 2.0, symbol, symbol).adjusted(1, 1, -1, -1),
                    ink);
    }
    // The pen must be set again here: a filled face leaves it switched off, and text is not drawn
    // without a pen.
    painter.setPen(ink);
    painter.setFont(font());
    // The box is two pixels wider than the measured text, so that a small difference in rounding
    // does not clip the last letter.
    painter.drawText(QRectF(left + symbol + gap, 0, contentWidth - symbol - gap + 2, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, this->text());
    if (m_keyboardFocus && hasFocus()) {
        // On a filled face (the primary button, the chosen chip) a ring in the fill's own
        // colour would not show: the ring is drawn inside the face in the face's ink.
        const bool filled = m_style == Style::primary || (m_style == Style::chip && isChecked());
        painter.setBrush(Qt::NoBrush);
        if (filled) {
            painter.setPen(QPen(oob_style::faded(ink, 0.9), 1.5));
            painter.drawRoundedRect(area.adjusted(2.5, 2.5, -2.5, -2.5), 6, 6);
        } else {
            // Without a fill colour the ring falls back to the text colour, so it still shows if
            // no fill was set.
            painter.setPen(QPen(oob_style::faded(m_fill.isValid() ? m_fill : m_text, 0.8), 1.5));
            painter.drawRoundedRect(area, 8, 8);
        }
    }
}

namespace {

// Tab, Shift+Tab and shortcuts count as the keyboard. A click, a window activation or a setFocus()
// with OtherFocusReason does not, so focus given by the program shows no ring.
bool fromKeyboard(const QFocusEvent* event) {
    return event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
           event->reason() == Qt::ShortcutFocusReason;
}

}  // namespace

// The base class asks for the repaint, so the ring needs no update() of its own here.
void OOBButton::focusInEvent(QFocusEvent* event) {
    m_keyboardFocus = fromKeyboard(event);
    QAbstractButton::focusInEvent(event);
}

void OOBButton::focusOutEvent(QFocusEvent* event) {
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

// The card keeps the same flag by the same rule, and its paint event draws its own ring from it.
void OOBChoiceCard::focusInEvent(QFocusEvent* event) {
    m_keyboardFocus = fromKeyboard(event);
    QAbstractButton::focusInEvent(event);
}

void OOBChoiceCard::focusOutEvent(QFocusEvent* event) {
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

// -- OOBChoiceCard --

OOBChoiceCard::OOBChoiceCard(const QString& title, QString subtitle, bool recommended,
                             QWidget* parent)
    : QAbstractButton(parent), m_subtitle(std::move(subtitle)), m_recommended(recommended) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The fixed width overrides the widths of both size hints below; in practice they decide only
    // the height.
    setFixedWidth(460);
    setAccessibleDescription(m_subtitle);
    // One answer of two: a screen reader hears a radio button and whether it is chosen.
    setCheckable(true);
    setAutoExclusive(true);
}

void OOBChoiceCard::setSelected(bool selected) {
    // A repeated answer stops here, without touching exclusivity or asking for a repaint.
    if (isChecked() == selected) {
        return;
    }
    // The chosen card of an exclusive pair refuses to be unchosen on its own.
    setAutoExclusive(false);
    // While exclusivity is off, checking this card does not uncheck the other one, so the caller
    // sets the state of both. setChecked() emits toggled but not clicked, so showing an answer
    // does not look like a new press.
    setChecked(selected);
    setAutoExclusive(true);
    update();
}

// QAbstractButton calls this on a click and would change the check state itself. With an empty
// body the click signal still goes out, but the state stays as it was.
void OOBChoiceCard::nextCheckState() {
    // A press asks the flow; the card shows the flow's answer (setSelected).
}

void OOBChoiceCard::setColors(const Colors& colors) {
    m_colors = colors;
    update();
}

// The 14 + 18 + 12 are the left margin, the ring and the gap that paintEvent() uses. The title
// gets 90 extra as room for the badge, with or without one: a title of 150 and a subtitle of 300
// give max(240, 300) = 300, so 358 in all.
QSize OOBChoiceCard::sizeHint() const {
    const QFontMetrics title(oob_style::font(14, QFont::DemiBold));
    const QFontMetrics subtitle(oob_style::font(12));
    const int textWidth =
        std::max(title.horizontalAdvance(text()) + 90, subtitle.horizontalAdvance(m_subtitle));
    return {14 + 18 + 12 + textWidth + 14, 10 + title.height() + 2 + subtitle.height() + 10};
}

QSize OOBChoiceCard::minimumSizeHint() const {
    // The width may shrink, since the subtitle is cut with an ellipsis, but both lines need their
    // full height.
    return {200, sizeHint().height()};
}

void OOBChoiceCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Colors& c = m_colors;
    const bool selected = isSelected();
    // The outline is thicker while selected, and the rectangle moves in by half of it, so the
    // stroke stays within the widget either way.
    const double outline = selected ? 2 : 1;
    const QRectF area =
        QRectF(rect()).adjusted(outline / 2, outline / 2, -outline / 2, -outline / 2);
    painter.setPen(QPen(selected ? c.accent : c.divider, outline));
    painter.setBrush(selected ? oob_style::faded(c.accent, 0.05) : c.panelBackground);
    painter.drawRoundedRect(area, 8, 8);

    // The circle is 16 wide with a 2 pixel pen, so it covers the 18 pixels kept for it, from x =
    // 14 to 32. In a card 54 high its top is at 19.
    const QRectF ring(14 + 1, (height() - 18) / 2.0 + 1, 16, 16);
    painter.setPen(QPen(selected ? c.accent : c.divider, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);
    if (selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(c.accent);
        painter.drawEllipse(QRectF(ring.center().x() - 4.5, ring.center().y() - 4.5, 9, 9));
    }

    const QColor text = isEnabled() ? c.chromeText : oob_style::faded(c.chromeText, 0.5);
    const QFont titleFont = oob_style::font(14, QFont::DemiBold);
    const QFont subtitleFont = oob_style::font(12);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    const double left = 14 + 18 + 12;
    // The two lines and the 2 pixels between them are centred as a block: in a height of 54, lines
    // of 17 and 15 start at 10.
    const double top = (height() - titleMetrics.height() - 2 - subtitleMetrics.height()) / 2.0;
    painter.setFont(titleFont);
    painter.setPen(text);
    // Drawing at a point places the baseline there, so the ascent is added to bring the top of the
    // line to `top`.
    painter.drawText(QPointF(left, top + titleMetrics.ascent()), this->text());
    if (m_recommended) {
        const QFont badgeFont = oob_style::font(10, QFont::DemiBold);
        const QFontMetrics badge(badgeFont);
        const QString label = tr("Recommended");
        // The badge starts 8 pixels after the title and is 6 wider than its text on each side and
        // 2 taller above and below. A title 150 wide puts it at 44 + 150 + 8 = 202.
        const QRectF pill(left + titleMetrics.horizontalAdvance(this->text()) + 8,
                          top + (titleMetrics.height() - badge.height() - 4) / 2.0,
                          badge.horizontalAdvance(label) + 12, badge.height() + 4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(oob_style::faded(c.accent, 0.12));
        painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        painter.setFont(badgeFont);
        painter.setPen(c.accent);
        painter.drawText(pill, Qt::AlignCenter, label);
    }
    painter.setFont(subtitleFont);
    painter.setPen(oob_style::faded(text, 0.65));
    // The subtitle runs to 14 pixels from the right edge. A card 460 wide leaves it 460 - 44 - 14
    // = 402, and longer text is elided to that.
    const QRectF subtitleBox(left, top + titleMetrics.height() + 2, width() - left - 14,
                             subtitleMetrics.height());
    painter.drawText(
        subtitleBox, Qt::AlignLeft | Qt::AlignVCenter,
        subtitleMetrics.elidedText(m_subtitle, Qt::ElideRight, int(subtitleBox.width())));
    // Drawn last and 3 pixels in, so the ring lies on top of the card's face and apart from its
    // outline.
    if (m_keyboardFocus && hasFocus()) {
        painter.setPen(QPen(oob_style::faded(c.accent, 0.8), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 6, 6);
    }
}

// -- OOBPanel --

OOBPanel::OOBPanel(int radius, QWidget* parent) : QWidget(parent), m_radius(radius) {}

void OOBPanel::setColors(const QColor& fill, const QColor& outline, double outlineWidth) {
    m_fill = fill;
    m_outline = outline;
    m_outlineWidth = outlineWidth;
    update();
}

void OOBPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // An invalid outline colour means no outline. Otherwise the shape moves in by half the pen's
    // width, and the whole stroke falls inside the widget.
    const double inset = m_outline.isValid() ? m_outlineWidth / 2 : 0;
    // The pen has to be switched off by name, because a new painter starts with a black one.
    painter.setPen(m_outline.isValid() ? QPen(m_outline, m_outlineWidth) : QPen(Qt::NoPen));
    painter.setBrush(m_fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), m_radius,
                            m_radius);
}

}  // namespace vivevod
