/*
 * Shows a delayed explanation bubble beside the marker under the pointer. An event filter on the
 * scroll area's viewport turns mouse moves into view points; updateMarkHover() asks the installed
 * hit test, sets the cursor and starts a single-shot timer, whose timeout opens the bubble through
 * showPanel(). The state is spread over m_text (the marker hovered), m_timer (the pending delay)
 * and m_panel (the open bubble), and dismissMarkHover() resets the three together. While the delay
 * of a new marker runs, the previous marker's bubble may still be open.
 */
#include "editor/view/MarkerHover.h"

#include "editor/view/EditorViewport.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <cmath>

namespace vivevod {

namespace {

QFont bubbleFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(MarkerHover::fontSize);
    return font;
}

// The floating bubble: the text on the window background colour, a soft shadow and a faint
// outline, inside a transparent margin. It takes neither the focus nor the mouse.
class Bubble final : public QWidget {
  public:
    Bubble(const QString& text, QWidget* parent)
        : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                              Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
          m_text(text) {
        setObjectName(QStringLiteral("markerHoverPanel"));
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_DeleteOnClose);
        setFocusPolicy(Qt::NoFocus);
        setFont(bubbleFont());
        const QFontMetricsF metrics(font());
        // The height of 1e6 is practically unbounded, so the text wraps at textMaxWidth and the
        // result shrinks to the lines it needs.
        m_textRect = metrics.boundingRect(QRectF(0, 0, MarkerHover::textMaxWidth, 1e6),
                                          Qt::TextWordWrap | Qt::AlignLeft, m_text);
        // Text measuring 100.3 by 15 gives a bubble of 121 by 29 and, with the margin on both
        // sides, a window of 145 by 53.
        const QSizeF bubble(std::ceil(m_textRect.width()) + 2 * MarkerHover::paddingX,
                            std::ceil(m_textRect.height()) + 2 * MarkerHover::paddingY);
        resize(int(bubble.width()) + 2 * MarkerHover::margin,
               int(bubble.height()) + 2 * MarkerHover::margin);
    }
    QString text() const { return m_text; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bubble = QRectF(rect()).adjusted(MarkerHover::margin, MarkerHover::margin,
                                                      -MarkerHover::margin, -MarkerHover::margin);
        const double r = MarkerHover::cornerRadius;
        // Shadow: black at 33 %, spread over about 6 points, 2 points down.
        painter.setPen(Qt::NoPen);
        // Painted from the widest, faintest layer inwards, so the darkness builds up towards the
        // bubble. The factors (7 - i) / 3.5 sum to 6 over the six layers, so their alphas add up
        // to 0.33, from about 0.016 at i = 6 to 0.094 at i = 1.
        for (int i = 6; i >= 1; --i) {
            QColor shade(0, 0, 0);
            shade.setAlphaF(float(0.33 / 6.0 * (7 - i) / 3.5));
            painter.setBrush(shade);
            painter.drawRoundedRect(bubble.adjusted(-i / 2.0, 2 - i / 2.0, i / 2.0, 2 + i / 2.0),
                                    r + i / 2.0, r + i / 2.0);
        }
        const QPalette& colors = palette();
        painter.setBrush(colors.color(QPalette::Window));
        painter.drawRoundedRect(bubble, r, r);
        QColor outline = colors.color(QPalette::WindowText);
        outline.setAlphaF(0.12f);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(outline, 0.5));
        // Inset by half the pen width, so the stroke stays within the filled shape.
        painter.drawRoundedRect(bubble.adjusted(0.25, 0.25, -0.25, -0.25), r, r);
        painter.setPen(colors.color(QPalette::WindowText));
        // Uses the flags of the measurement in the constructor; the extra unit keeps rounding from
        // wrapping a line that fitted there.
        painter.drawText(
            QRectF(bubble.left() + MarkerHover::paddingX, bubble.top() + MarkerHover::paddingY,
                   m_textRect.width() + 1, m_textRect.height() + 1),
            Qt::TextWordWrap | Qt::AlignLeft, m_text);
    }

  private:
    QString m_text;
    QRectF m_textRect;
};

}  // namespace

MarkerHover::MarkerHover(EditorViewport& viewport)
    : QObject(&viewport.scrollArea()), m_viewport(viewport) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(delayMilliseconds);
    viewport.scrollArea().viewport()->installEventFilter(this);
}

MarkerHover::~MarkerHover() {
    // The bubble is a child of the window, not of this object, so it has to be deleted here. If
    // the window destroyed it first, the QPointer is already null.
    if (m_panel) {
        delete m_panel.data();
    }
}

std::optional<MarkerHit> MarkerHover::hitTest(QPointF viewPoint) const {
    if (!m_hitTest) {
        return std::nullopt;
    }
    std::optional<MarkerHit> hit = m_hitTest(viewPoint);
    if (hit && hit->text.isEmpty()) {
        return std::nullopt;
    }
    return hit;
}

void MarkerHover::updateMarkHover(QPointF viewPoint) {
    const std::optional<MarkerHit> hit = hitTest(viewPoint);
    if (!hit) {
        dismissMarkHover();
        return;
    }
    // Done before the early returns below, so the cursor follows a change of `clickable` even
    // while the text stays the same.
    const Qt::CursorShape shape = hit->clickable ? Qt::PointingHandCursor : Qt::ArrowCursor;
    if (m_viewport.scrollArea().viewport()->cursor().shape() != shape) {
        m_viewport.scrollArea().viewport()->setCursor(shape);
    }
    if (m_text == hit->text && m_panel) {
        return;  // the open bubble stays
    }
    if (m_text == hit->text && m_timer.isActive()) {
        return;  // within the same marker the delay runs on
    }
    m_text = hit->text;
    m_timer.stop();
    // Drops the previous marker's connection; otherwise connections would pile up and one timeout
    // would run the lambdas of earlier markers too.
    m_timer.disconnect();
    const QString text = hit->text;
    const QRectF anchor = hit->rect;
    connect(&m_timer, &QTimer::timeout, this, [this, text, anchor] {
        if (m_text == text) {
            showPanel(text, anchor);
        }
    });
    m_timer.start();
}

void MarkerHover::dismissMarkHover() {
    m_timer.stop();
    m_text.reset();
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
        // deleteLater() leaves the object alive until the event loop runs, so without this the
        // hidden bubble would still count as open.
        m_panel = nullptr;
    }
}

QRect MarkerHover::panelGeometry(const QRect& anchor, const QSize& panelSize,
                                 const std::optional<QRect>& screen) {
    // The window starts `margin` before the visible bubble: an anchor at x = 100, 20 wide, gives x
    // = 118 and a visible edge at 130, 10 from the marker.
    int x = anchor.x() + anchor.width() + gap - margin;
    int y = int(std::lround(anchor.y() + anchor.height() / 2.0 - panelSize.height() / 2.0));
    if (screen) {
        const int right = screen->x() + screen->width();
        const int bottom = screen->y() + screen->height();
        // Lets the transparent margin overhang the screen: with right = 1920 and a panel 200 wide,
        // x is at most 1728, which puts the visible edge at 1916.
        x = std::min(x, right - panelSize.width() + margin - screenMargin);
        y = std::min(y, bottom - panelSize.height() - screenMargin);
        // Applied last, so for a panel too tall for the screen the top edge wins over the bottom
        // one.
        y = std::max(y, screen->y() - margin);
    }
    return QRect(QPoint(x, y), panelSize);
}

void MarkerHover::showPanel(const QString& text, const QRectF& anchor) {
    QWidget* window = m_viewport.scrollArea().window();
    // After this return m_text is set with neither timer nor bubble, so the next move over the
    // marker starts a new delay.
    if (!window || !m_viewport.scrollArea().isVisible()) {
        return;
    }
    if (m_panel) {
        delete m_panel.data();
    }
    auto* bubble = new Bubble(text, window);
    const QRectF inViewport = m_viewport.viewToViewport().mapRect(anchor);
    const QRect global(
        m_viewport.scrollArea().viewport()->mapToGlobal(inViewport.topLeft().toPoint()),
        inViewport.size().toSize());
    std::optional<QRect> screen;
    if (const QScreen* s = window->screen()) {
        screen = s->availableGeometry();
    }
    bubble->setGeometry(panelGeometry(global, bubble->size(), screen));
    bubble->show();
    m_panel = bubble;
}

bool MarkerHover::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_viewport.scrollArea().viewport()) {
        return false;
    }
    switch (event->type()) {
        case QEvent::MouseMove: {
            const auto* move = static_cast<QMouseEvent*>(event);
            // During a drag, or in an inactive window, the event passes on and the hover state
            // stays as it was.
            if (move->buttons() != Qt::NoButton || !m_viewport.scrollArea().isActiveWindow()) {
                return false;
            }
            updateMarkHover(m_viewport.mapToView(move->position()));
            // Over a marker the marker's cursor holds; elsewhere the text's own handling runs.
            return m_text.has_value();
        }
        case QEvent::Leave:
        case QEvent::Wheel:
        case QEvent::Hide:
            dismissMarkHover();
            return false;
        default:
            return false;
    }
}

}  // namespace vivevod
