/*
 * Shows a table read on top of the editor: a band behind the paragraph being read, a box that
 * moves from word to word, and status dots in the left margin. TableReadDisplay is a child of the
 * editor view and keeps the lines, the ranges and the animation state; band and box are painted
 * through the text underlay, the dots by a transparent child widget of the viewport. Text
 * rectangles are in container coordinates, dots in view coordinates, and both are mapped to the
 * viewport for repaints. Dots are rebuilt when the editor publishes its pages, while scrolling and
 * zooming only repaint them.
 */
#include "tableread/TableReadDisplay.h"

#include "editor/engine/EditorEngine.h"
#include "editor/layout/TextLayoutQueries.h"
#include "editor/view/EditorNavigator.h"
#include "editor/view/EditorPageGeometry.h"
#include "editor/view/EditorViewport.h"
#include "editor/view/MarkerHover.h"
#include "editor/view/ReadAloudLayers.h"
#include "editor/view/TitlePageArea.h"
#include "editor/view/ViewMotion.h"
#include "platform/DesktopAppearance.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vivevod {
namespace {

constexpr double kCoordinateLimit = 1e9;
constexpr int kTickMilliseconds = 50;
constexpr int kFrameMilliseconds = 16;

bool finiteRect(const QRectF& r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
           std::isfinite(r.height());
}

// Rejects empty, infinite and NaN rectangles as well as coordinates of 1e9 or more in size, so
// layout results that cannot be drawn never become a dot.
bool placeable(const QRectF& r) {
    return !r.isNull() && finiteRect(r) && r.width() > 0 && r.height() > 0 &&
           std::abs(r.left()) < kCoordinateLimit && std::abs(r.right()) < kCoordinateLimit &&
           std::abs(r.top()) < kCoordinateLimit && std::abs(r.bottom()) < kCoordinateLimit;
}

// Lines in other states still get an entry in m_dots, because the microphone and its tooltip look
// up their frame there; they just draw no mark and take no click.
bool drawsMark(const TableReadSession::LineState& state) {
    using Kind = TableReadSession::LineState::Kind;
    return state.kind == Kind::failed || state.kind == Kind::needsVoice ||
           state.kind == Kind::generating || state.kind == Kind::stale;
}

// "MARY ANN" becomes "Mary Ann". Empty pieces from double spaces are kept, so the spacing survives
// the join.
QString recasedName(const QString& name) {
    QStringList words = name.split(QLatin1Char(' '));
    for (QString& word : words) {
        if (!word.isEmpty()) {
            word = word.left(1).toUpper() + word.mid(1).toLower();
        }
    }
    return words.join(QLatin1Char(' '));
}

}  // namespace

// --- markers view

TableReadMarkersView::TableReadMarkersView(const EditorViewParts& view, QWidget* parent)
    : QWidget(parent), m_view(view) {
    setObjectName(QStringLiteral("tableReadMarkers"));
    // Mouse events fall through to the viewport, where the display's event filter tests them
    // against the dots.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    m_pulseTimer.setInterval(kTickMilliseconds);
    connect(&m_pulseTimer, &QTimer::timeout, this, [this] {
        // A full pulse takes 24 ticks of 50 ms, or 1.2 seconds. Only the union of the generating
        // dots is repainted, and the timer stops itself once no dot is generating.
        m_pulsePhase += 1.0 / 24;
        QRectF area;
        for (const Dot& dot : m_dots) {
            if (dot.state.kind == TableReadSession::LineState::Kind::generating) {
                area = area.united(dot.frame.adjusted(-4, -4, 4, 4));
            }
        }
        if (area.isNull()) {
            m_pulseTimer.stop();
            return;
        }
        repaintView(area);
    });
    m_micTimer.setInterval(kTickMilliseconds);
    connect(&m_micTimer, &QTimer::timeout, this, [this] {
        // The microphone pulses at half that speed: 48 ticks, or 2.4 seconds. This timer runs
        // until setMic() clears the line.
        m_micPhase += 1.0 / 48;
        if (m_micLine) {
            if (const auto it = m_dotsByLine.find(*m_micLine); it != m_dotsByLine.end()) {
                repaintView(m_dots[*it].frame.adjusted(-11, -11, 11, 11));
            }
        }
    });
}

bool TableReadMarkersView::isActionable(const TableReadSession::LineState& state) {
    using Kind = TableReadSession::LineState::Kind;
    return state.kind == Kind::failed || state.kind == Kind::needsVoice;
}

// A margin of 6 around the 6 by 6 frame gives an 18 by 18 target in view units. Where targets
// overlap, the earlier line wins. The result is a copy, so it stays usable if the dots are rebuilt
// afterwards.
std::optional<TableReadMarkersView::Dot> TableReadMarkersView::dot(QPointF viewPoint) const {
    for (const Dot& dot : m_dots) {
        if (drawsMark(dot.state) && dot.frame.adjusted(-6, -6, 6, 6).contains(viewPoint)) {
            return dot;
        }
    }
    return std::nullopt;
}

// States without a mark have no text. A line that needs a voice uses the name in its state and
// falls back to the dot's character when that is empty.
std::optional<QString> TableReadMarkersView::text(const Dot& dot) {
    using Kind = TableReadSession::LineState::Kind;
    switch (dot.state.kind) {
        case Kind::failed:
            return QStringLiteral("Couldn't generate: ") + dot.state.text +
                   QStringLiteral("\nClick to retry");
        case Kind::needsVoice:
            return recasedName(dot.state.text.isEmpty() ? dot.character : dot.state.text) +
                   QStringLiteral(" needs a voice\nClick to cast");
        case Kind::generating:
            return QStringLiteral("Making the audio…");
        case Kind::stale:
            return QStringLiteral("Changed since its audio was made; regenerates on play");
        default:
            return std::nullopt;
    }
}

void TableReadMarkersView::setMic(std::optional<std::int64_t> line, double brightness) {
    const std::optional<std::int64_t> old = m_micLine;
    m_micLine = line;
    // NaN and infinity count as 0, since clamp cannot bring a NaN into range. Painting puts a
    // floor under the value, so even 0 leaves the microphone visible.
    m_micBrightness = std::isfinite(brightness) ? std::clamp(brightness, 0.0, 1.0) : 0.0;
    if (!line) {
        m_micTimer.stop();
    } else if (!m_micTimer.isActive() && !TableReadDisplay::reducesMotion()) {
        m_micTimer.start();
    }
    // Both lines are repainted, so the icon disappears from the old one and appears at the new
    // one. Lines without a dot are skipped.
    for (const std::optional<std::int64_t>& each : {old, line}) {
        if (each) {
            if (const auto it = m_dotsByLine.find(*each); it != m_dotsByLine.end()) {
                repaintView(m_dots[*it].frame.adjusted(-10, -10, 10, 10));
            }
        }
    }
}

void TableReadMarkersView::removeAllDots() {
    // Must come before the clearing below, because setMic() finds the area to repaint through
    // m_dotsByLine. A rebuilt set of dots therefore starts without a microphone line.
    setMic(std::nullopt, 0);
    m_dots.clear();
    m_dotsByLine.clear();
    m_pulseTimer.stop();
    update();
}

void TableReadMarkersView::appendDot(Dot dot) {
    // The size before the push is the position the new dot will have. These positions stay right
    // because dots are only appended or cleared all together, never removed singly.
    m_dotsByLine.insert(dot.lineIndex, m_dots.size());
    m_dots.push_back(std::move(dot));
}

// Changes state and role in place and keeps the frame, since neither moves the paragraph. A line
// whose paragraph was not found has no dot and is ignored.
void TableReadMarkersView::updateDot(std::int64_t lineIndex, const TableReadSession::Line& line) {
    const auto it = m_dotsByLine.find(lineIndex);
    if (it == m_dotsByLine.end()) {
        return;
    }
    Dot& dot = m_dots[*it];
    dot.state = line.state;
    dot.role = line.role;
    updatePulse();
    repaintView(dot.frame.adjusted(-6, -6, 6, 6));
}

// With reduced motion the timer is never started here, and paintEvent() gives generating dots a
// constant alpha instead.
void TableReadMarkersView::updatePulse() {
    const bool generating = std::any_of(m_dots.begin(), m_dots.end(), [](const Dot& dot) {
        return dot.state.kind == TableReadSession::LineState::Kind::generating;
    });
    if (!generating) {
        m_pulseTimer.stop();
    } else if (!m_pulseTimer.isActive() && !TableReadDisplay::reducesMotion()) {
        m_pulseTimer.start();
    }
}

// Takes view coordinates. The rectangle is rounded outwards and grown by one pixel, so antialiased
// edges leave no traces.
void TableReadMarkersView::repaintView(const QRectF& viewRect) {
    update(
        m_view.viewport->viewToViewport().mapRect(viewRect).toAlignedRect().adjusted(-1, -1, 1, 1));
}

void TableReadMarkersView::paintEvent(QPaintEvent* event) {
    if (m_dots.empty()) {
        return;
    }
    const Theme& theme = ThemeStore::shared().current();
    const QColor tertiary = theme.tertiaryText;
    const QColor secondary = theme.secondaryText;
    const QColor paper = theme.paperBackground;
    const QColor accent = theme.accent;
    const bool still = TableReadDisplay::reducesMotion();
    const QTransform toViewport = m_view.viewport->viewToViewport();
    // The dirty area is mapped back to view coordinates, because the dot frames it is compared
    // with are in that space. The painter carries the opposite transform.
    const QRectF dirty = toViewport.inverted().mapRect(QRectF(event->rect()));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(toViewport);
    QPen pen;
    pen.setWidthF(1.5);
    using Kind = TableReadSession::LineState::Kind;
    for (const Dot& dot : m_dots) {
        if (!drawsMark(dot.state) || !placeable(dot.frame) ||
            !dot.frame.adjusted(-6, -6, 6, 6).intersects(dirty)) {
            continue;
        }
        const QRectF f = dot.frame;
        switch (dot.state.kind) {
            case Kind::failed:
                painter.setPen(Qt::NoPen);
                painter.setBrush(tertiary);
                painter.drawEllipse(f);
                pen.setColor(tertiary);
                painter.setPen(pen);
                // Failed: a horizontal stroke through the dot that sticks out by 2 on each side.
                painter.drawLine(QPointF(f.left() - 2, f.center().y()),
                                 QPointF(f.right() + 2, f.center().y()));
                break;
            case Kind::needsVoice:
                pen.setColor(accent);
                painter.setPen(pen);
                painter.setBrush(Qt::NoBrush);
                // Needs a voice: a hollow ring. The inset of 0.75 is half the pen width of 1.5 and
                // keeps the stroke inside the frame.
                painter.drawEllipse(f.adjusted(0.75, 0.75, -0.75, -0.75));
                break;
            case Kind::generating: {
                // The alpha swings between 0.35, where the sine is -1, and 1.0, where it is 1.
                QColor fill = secondary;
                fill.setAlphaF(
                    still ? 0.5f
                          : float(0.35 + 0.65 * (0.5 + 0.5 * std::sin(2 * std::numbers::pi *
                                                                      m_pulsePhase))));
                painter.setPen(Qt::NoPen);
                painter.setBrush(fill);
                painter.drawEllipse(f);
                break;
            }
            case Kind::stale:
                painter.setPen(Qt::NoPen);
                painter.setBrush(secondary);
                painter.drawEllipse(f);
                // Stale: a diagonal stroke in the paper colour makes the dot look cut in two.
                pen.setColor(paper);
                painter.setPen(pen);
                painter.drawLine(QPointF(f.left() - 1, f.bottom() + 1),
                                 QPointF(f.right() + 1, f.top() - 1));
                break;
            default:
                break;
        }
        // The writer's own lines get an extra ring, 12 by 12 around the 6 by 6 dot. It is left out
        // on the microphone line, where the icon covers the same area. Lines without a mark never
        // reach this point.
        if (dot.role == TableReadSession::Role::writer && dot.lineIndex != m_micLine) {
            QColor ring = accent;
            ring.setAlphaF(0.6f);
            pen.setColor(ring);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(f.adjusted(-3, -3, 3, 3).adjusted(0.75, 0.75, -0.75, -0.75));
        }
    }
    // Drawn after the loop so that it lies over the dots, and so that it also appears on a line
    // whose state has no mark of its own.
    if (m_micLine) {
        if (const auto it = m_dotsByLine.find(*m_micLine); it != m_dotsByLine.end()) {
            const QRectF r1 = m_dots[*it].frame.adjusted(-3, -3, 3, 3);
            if (r1.adjusted(-8, -8, 8, 8).intersects(dirty)) {
                const double pulse =
                    still ? 1.0
                          : 0.72 + 0.28 * (0.5 + 0.5 * std::sin(2 * std::numbers::pi * m_micPhase));
                QColor mic = accent;
                // The pulse runs from 0.72 to 1.0 and the brightness counts as at least 0.25, so
                // the alpha never falls below 0.18.
                mic.setAlphaF(float(pulse * std::max(m_micBrightness, 0.25)));
                painter.setPen(Qt::NoPen);
                painter.setBrush(mic);
                // A microphone: a capsule over a stand.
                const double w = r1.width() * 0.45;
                // For a 12 by 12 area the capsule is 5.4 wide and 7.44 high, and the stand fills
                // the remaining 4.56 below it.
                const QRectF capsule(r1.center().x() - w / 2, r1.top(), w, r1.height() * 0.62);
                painter.drawRoundedRect(capsule, w / 2, w / 2);
                pen.setColor(mic);
                painter.setPen(pen);
                painter.setBrush(Qt::NoBrush);
                painter.drawLine(QPointF(r1.center().x(), capsule.bottom()),
                                 QPointF(r1.center().x(), r1.bottom()));
            }
        }
    }
}

// --- display

std::optional<bool>& TableReadDisplay::reduceMotionOverride() {
    // One value for the whole process. While it is set, reducesMotion() returns it and does not
    // ask the desktop.
    static std::optional<bool> value;
    return value;
}

bool TableReadDisplay::reducesMotion() {
    if (reduceMotionOverride()) {
        return *reduceMotionOverride();
    }
    return DesktopAppearance::shared().prefersReducedMotion();
}

// Relies on the object name set in the constructor and on the display being a direct child of the
// view.
TableReadDisplay* TableReadDisplay::find(const EditorViewParts& view) {
    return view.view->findChild<TableReadDisplay*>(QStringLiteral("tableReadDisplay"),
                                                   Qt::FindDirectChildrenOnly);
}

TableReadDisplay& TableReadDisplay::of(const EditorViewParts& view) {
    if (TableReadDisplay* display = find(view)) {
        return *display;
    }
    // The constructor makes the view the parent, so the view deletes the display, and the next
    // call gets the same one through find().
    return *new TableReadDisplay(view);
}

TableReadDisplay::TableReadDisplay(const EditorViewParts& view) : QObject(view.view), m_view(view) {
    setObjectName(QStringLiteral("tableReadDisplay"));
    view.readAloud->setTextUnderlay(
        [this](QPainter& painter, const QRectF& clip) { paintUnderlay(painter, clip); });
    view.markerHover->setHitTest(
        [this](QPointF viewPoint) -> std::optional<MarkerHit> { return toolTip(viewPoint); });
    m_viewport = view.view->viewport();
    m_viewport->installEventFilter(this);
    m_link.setInterval(kFrameMilliseconds);
    connect(&m_link, &QTimer::timeout, this, &TableReadDisplay::tick);
    // The dots follow every pagination pass of the editor: edits and layout move them.
    connect(view.document, &EditorEngine::pagesPublished, this, [this] {
        if (m_hasLines && !m_lines.empty()) {
            // Passes a copy, because updateMarkers() assigns its argument to m_lines. After
            // clearMarkers() m_hasLines is false and pagination builds nothing.
            updateMarkers(std::vector<TableReadSession::Line>(m_lines));
        }
    });
    // Frames are in view coordinates, so scrolling or zooming changes only the transform used in
    // painting; the dots need no rebuild.
    connect(view.motion, &ViewMotion::scrolled, this, [this] {
        if (m_markers) {
            m_markers->update();
        }
    });
    connect(view.motion, &ViewMotion::zoomChanged, this, [this] {
        if (m_markers) {
            m_markers->update();
        }
    });
}

QTextDocument& TableReadDisplay::document() const {
    return *m_view.document->textStorage().document();
}

qsizetype TableReadDisplay::textLength() const {
    return m_view.document->textStorage().string().size();
}

QColor TableReadDisplay::readColor(const Theme& theme) {
    const QColor accent = theme.accent;
    QColor rgb = accent.toRgb();
    if (!rgb.isValid()) {
        return accent;
    }
    float h = 0;
    float s = 0;
    float v = 0;
    float a = 0;
    rgb.getHsvF(&h, &s, &v, &a);
    // Qt reports a hue of -1 for greys, which is not a usable input for fromHsvF().
    if (h < 0) {
        h = 0;
    }
    return QColor::fromHsvF(h, std::max(s, 0.45f), std::max(v, 0.6f), 1.0f);
}

// Unites the rectangles of all the text lines the range covers, in container coordinates. An empty
// range, one that runs past the end of the text or one without a finite layout gives no bounds,
// and callers then draw or scroll nothing.
std::optional<QRectF> TableReadDisplay::rangeBounds(TextRange range) const {
    if (range.length < 1 || range.end() > textLength()) {
        return std::nullopt;
    }
    QRectF bounds;
    for (const QRectF& rect : TextLayoutQueries::rangeRects(document(), range)) {
        bounds = bounds.isNull() ? rect : bounds.united(rect);
    }
    if (bounds.isNull() || !finiteRect(bounds)) {
        return std::nullopt;
    }
    return bounds;
}

std::optional<QRectF> TableReadDisplay::bandRect() const {
    if (!m_readRange) {
        return std::nullopt;
    }
    const std::optional<QRectF> bounds = rangeBounds(*m_readRange);
    if (!bounds) {
        return std::nullopt;
    }
    return bounds->adjusted(-6, -2, 6, 2);
}

std::optional<QRectF> TableReadDisplay::wordRect(TextRange range) const {
    const std::optional<QRectF> bounds = rangeBounds(range);
    if (!bounds) {
        return std::nullopt;
    }
    const QRectF grown = bounds->adjusted(-4, -1, 4, 1);
    return finiteRect(grown) ? std::optional<QRectF>(grown) : std::nullopt;
}

// Goes from container to view coordinates by adding the origin, then to the viewport by the view's
// transform. A rectangle that is not finite cannot be placed, so the whole viewport is repainted.
void TableReadDisplay::repaintContainerRect(const QRectF& rect) {
    const QPointF origin = m_view.viewport->geometry().containerOrigin();
    if (!finiteRect(rect)) {
        m_view.view->viewport()->update();
        return;
    }
    const QRectF inViewport = m_view.viewport->viewToViewport().mapRect(rect.translated(origin));
    m_view.view->viewport()->update(inViewport.toAlignedRect().adjusted(-1, -1, 1, 1));
}

void TableReadDisplay::repaintBand() {
    if (m_readRange) {
        if (const std::optional<QRectF> bounds = rangeBounds(*m_readRange)) {
            // The band reaches 6 and 2 beyond the text; 8 and 4 leave a spare edge of 2.
            repaintContainerRect(bounds->adjusted(-8, -4, 8, 4));
            return;
        }
        // The range no longer has bounds, so there is no telling where the band was last painted.
        m_view.view->viewport()->update();
    }
}

// The range is cleaned up before it is compared, so two requests that differ only in a trailing
// line feed count as the same and cause no repaint.
void TableReadDisplay::setReadRange(std::optional<TextRange> range) {
    const qsizetype length = textLength();
    if (range && (range->length <= 0 || range->end() > length)) {
        range.reset();
    }
    // Without its line feed the range covers the text alone: start 10, length 6 becomes length 5.
    // A range that holds nothing but the line feed becomes no range. The check above must come
    // first, since it keeps end() - 1 inside the text.
    if (range &&
        m_view.document->textStorage().string().at(range->end() - 1) == QChar(QChar::LineFeed)) {
        range->length -= 1;
        if (range->length == 0) {
            range.reset();
        }
    }
    if (range == m_readRange) {
        return;
    }
    // repaintBand() works from m_readRange, so it runs once for the old range and once for the
    // new.
    repaintBand();
    m_readRange = range;
    repaintBand();
}

// Covers where the box was and where it is now; without the first, a moving box would leave a
// trail.
void TableReadDisplay::repaintBox(const std::optional<QRectF>& before) {
    for (const std::optional<QRectF>& rect : {before, m_animator.sanitizedRect()}) {
        if (rect && WordBoxAnimator::isFiniteRect(*rect)) {
            repaintContainerRect(rect->adjusted(-3, -3, 3, 3));
        }
    }
}

void TableReadDisplay::setWord(std::optional<TextRange> range) {
    if (range == m_wordRange) {
        return;
    }
    m_wordRange = range;
    // Must be read before retarget(), which can move the box at once when it is not animated.
    const std::optional<QRectF> before = m_animator.sanitizedRect();
    const bool animated =
        m_view.view->window() != nullptr && m_view.view->isVisible() && !reducesMotion();
    m_animator.retarget(range ? wordRect(*range) : std::nullopt, animated);
    repaintBox(before);
    // While a word is shown the band fades, so that the box stands out against it.
    m_bandDimTarget = range ? 1 : 0;
    if (animated) {
        if (m_animator.isAnimating() || m_bandDim != m_bandDimTarget) {
            startLink();
        }
    } else if (m_bandDim != m_bandDimTarget) {
        // Without animation there are no ticks to bring the fade to its end, so it jumps there
        // now.
        m_bandDim = m_bandDimTarget;
        repaintBand();
    }
}

void TableReadDisplay::startLink() {
    if (m_link.isActive()) {
        return;
    }
    // With no earlier timestamp the first tick assumes a step of 1/60 second, so the pause since
    // the last animation does not count as elapsed time.
    m_lastTimestamp.reset();
    m_linkClock.start();
    m_link.start();
}

void TableReadDisplay::tick() {
    // Nobody sees the motion in a hidden view, so box and fade jump to their final state and the
    // timer stops. They are right when the view is shown again.
    if (!m_view.view->isVisible()) {
        m_animator.retarget(m_animator.target, false);
        m_bandDim = m_bandDimTarget;
        m_link.stop();
        m_lastTimestamp.reset();
        return;
    }
    const qint64 now = m_linkClock.nsecsElapsed();
    const double dt = m_lastTimestamp ? double(now - *m_lastTimestamp) / 1e9 : 1.0 / 60;
    m_lastTimestamp = now;
    const std::optional<QRectF> before = m_animator.sanitizedRect();
    const bool moving = m_animator.step(dt);
    repaintBox(before);
    if (m_bandDim != m_bandDimTarget) {
        // An exponential approach with a time constant of 0.08 seconds, independent of the tick
        // rate. A step of 1/60 second covers about 19 percent of what is left, so from 0 towards 1
        // the first tick reaches about 0.19.
        m_bandDim += (m_bandDimTarget - m_bandDim) * (1 - std::exp(-dt / 0.08));
        // The approach alone would never arrive; within 0.01 it snaps to the target, which also
        // lets the timer stop below.
        if (std::abs(m_bandDim - m_bandDimTarget) < 0.01) {
            m_bandDim = m_bandDimTarget;
        }
        repaintBand();
    }
    // Box and fade share one timer, so both have to be finished.
    if (!moving && std::abs(m_bandDim - m_bandDimTarget) <= 0.01) {
        m_link.stop();
    }
}

void TableReadDisplay::paintUnderlay(QPainter& painter, const QRectF& clip) const {
    const Theme& theme = ThemeStore::shared().current();
    const QColor read = readColor(theme);
    // The band is painted first and the word box over it. Its alpha is 0.13 without a word and
    // falls to 0.055 when the fade is complete.
    const std::optional<QRectF> band = bandRect();
    if (band && finiteRect(*band) && band->intersects(clip)) {
        QColor fill = read;
        // A rehearsal's dimming already sets the lines apart: the band stays at its full alpha.
        fill.setAlphaF(float(m_view.readAloud->rehearseDim() ? 0.13 : 0.13 - 0.075 * m_bandDim));
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(*band, 4, 4);
        painter.restore();
    }
    const std::optional<QRectF> box = m_animator.sanitizedRect();
    if (box && box->adjusted(-2, -2, 2, 2).intersects(clip)) {
        QColor fill = read;
        fill.setAlphaF(float(0.3 * std::clamp(m_animator.alpha, 0.0, 1.0)));
        // The corner radius grows with the box up to 6: a height of 10 gives 3.6, while 20 would
        // give 7.2 and is capped.
        const double radius = std::min(0.36 * box->height(), 6.0);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(*box, radius, radius);
        painter.restore();
    }
}

void TableReadDisplay::centerParagraph(TextRange range, bool animated) {
    const std::optional<QRectF> bounds = rangeBounds(range);
    QScrollBar* bar = m_view.view->verticalScrollBar();
    // m22 is the vertical scale from view to viewport. The negated comparison below turns away NaN
    // as well as zero and negative scales.
    const double scale = m_view.viewport->viewToViewport().m22();
    if (!bounds || bar == nullptr || !(scale > 0)) {
        return;
    }
    const double visible = m_view.view->viewport()->height() / scale;
    if (!(visible > 0)) {
        return;
    }
    // At least one screen high, so the largest scroll position below is never negative.
    const double documentHeight = std::max(m_view.viewport->viewHeight(), visible);
    const double middle = bounds->center().y() + m_view.viewport->geometry().containerOrigin().y();
    // Puts the middle of the paragraph at half the visible height, within the scroll range. With
    // 3000 in the document and 400 visible, a middle at 1000 gives 800; one at 2950 would give
    // 2750 and is held at 2600.
    const double top =
        std::min(std::max(0.0, documentHeight - visible), std::max(0.0, middle - visible / 2));
    if (!std::isfinite(top)) {
        return;
    }
    // Comes before the first scroll call, with a larger argument for the animated path, which goes
    // on scrolling after this method has returned.
    m_view.navigator->suppressTypewriterScroll(animated ? 350 : 50);
    const double from = m_view.navigator->scrollY();
    if (!animated || reducesMotion()) {
        m_view.navigator->scrollToViewY(top);
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(250);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(from);
    animation->setEndValue(top);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [view = m_view](const QVariant& value) {
                if (view) {
                    view.navigator->scrollToViewY(value.toDouble());
                }
            });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Maps each normalized paragraph text to the numbers of the blocks that have it. Repeated
// paragraphs share a key, and walking the document in order keeps their numbers ascending.
QHash<QString, std::vector<int>> TableReadDisplay::paragraphTable() const {
    QHash<QString, std::vector<int>> table;
    for (QTextBlock block = document().begin(); block.isValid(); block = block.next()) {
        table[LineSegmenter::normalize(block.text())].push_back(block.blockNumber());
    }
    return table;
}

// Finds the paragraph with the line's text that lies nearest to the line's recorded index, for
// when edits have shifted it. With matches at blocks 4 and 10 and a recorded index of 7, both are
// 3 away and 10 is chosen. No match means the text itself has changed.
std::optional<int> TableReadDisplay::matchParagraph(const QHash<QString, std::vector<int>>& table,
                                                    const TableReadSession::Line& line) const {
    const auto it = table.find(line.segment.sourceText());
    if (it == table.end() || it->empty()) {
        return std::nullopt;
    }
    const qsizetype wanted = line.segment.elementIndex();
    std::optional<int> best;
    qsizetype bestDistance = 0;
    for (const int block : *it) {
        const qsizetype distance = std::abs(qsizetype(block) - wanted);
        // The later paragraph wins a tie: the blocks come in ascending order.
        if (!best || distance <= bestDistance) {
            best = block;
            bestDistance = distance;
        }
    }
    return best;
}

std::optional<std::pair<QString, TextRange>> TableReadDisplay::paragraph(
    const TableReadSession::Line& line) const {
    // The recorded index is tried first, because it is right as long as nothing above has moved.
    // The table is built only when that fails, since it reads the whole document.
    const QTextBlock atIndex = document().findBlockByNumber(int(line.segment.elementIndex()));
    QTextBlock block;
    if (atIndex.isValid() &&
        LineSegmenter::normalize(atIndex.text()) == line.segment.sourceText()) {
        block = atIndex;
    } else if (const std::optional<int> number = matchParagraph(paragraphTable(), line)) {
        block = document().findBlockByNumber(*number);
    }
    if (!block.isValid()) {
        return std::nullopt;
    }
    // A block's length includes its paragraph separator, which is not part of the text.
    return std::make_pair(block.text(), TextRange{block.position(), block.length() - 1});
}

std::optional<QRectF> TableReadDisplay::dotFrame(int blockNumber) const {
    const QTextBlock block = document().findBlockByNumber(blockNumber);
    if (!block.isValid()) {
        return std::nullopt;
    }
    const QRectF bounds = document().documentLayout()->blockBoundingRect(block);
    const QRectF rect = bounds.translated(m_view.viewport->geometry().containerOrigin());
    if (!placeable(rect)) {
        return std::nullopt;
    }
    // The dot is centred on the first 18 units of the paragraph, not on its full height. A
    // paragraph at 100 that is 60 high gets its dot at 106; one that is only 12 high gets it at
    // 103.
    const QRectF frame(9, rect.top() + std::min(rect.height(), 18.0) / 2 - 3, 6, 6);
    return finiteRect(frame) ? std::optional<QRectF>(frame) : std::nullopt;
}

TableReadMarkersView& TableReadDisplay::ensureMarkersView() {
    if (!m_markers) {
        m_markers = new TableReadMarkersView(m_view, m_view.view->viewport());
        m_markers->setGeometry(m_view.view->viewport()->rect());
        // A child added to a parent that is already visible stays hidden until it is shown. Later
        // size changes reach it through eventFilter().
        m_markers->show();
    }
    return *m_markers;
}

void TableReadDisplay::updateMarkers(const std::vector<TableReadSession::Line>& lines) {
    ensureMarkersView();
    m_markers->removeAllDots();
    m_lines = lines;
    m_hasLines = true;
    // Built once for all the lines, where paragraph() builds a table on each miss.
    const QHash<QString, std::vector<int>> table = paragraphTable();
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const TableReadSession::Line& line = m_lines[i];
        const QTextBlock atIndex = document().findBlockByNumber(int(line.segment.elementIndex()));
        std::optional<int> block;
        if (atIndex.isValid() &&
            LineSegmenter::normalize(atIndex.text()) == line.segment.sourceText()) {
            block = atIndex.blockNumber();
        } else {
            block = matchParagraph(table, line);
        }
        if (!block) {
            continue;
        }
        const std::optional<QRectF> frame = dotFrame(*block);
        if (!frame) {
            continue;
        }
        m_markers->appendDot(TableReadMarkersView::Dot{std::int64_t(i), line.state, line.role,
                                                       *frame, line.segment.character()});
    }
    m_markers->updatePulse();
    m_markers->update();
}

void TableReadDisplay::updateMarker(std::int64_t index, const TableReadSession::Line& line) {
    if (index < 0 || index >= std::int64_t(m_lines.size())) {
        return;
    }
    // Stored even when the line has no dot at present, so the next rebuild after pagination shows
    // the new state and not the old one.
    m_lines[std::size_t(index)] = line;
    ensureMarkersView().updateDot(index, line);
}

void TableReadDisplay::clearMarkers() {
    m_lines.clear();
    // Stops the pagination handler from bringing the dots back.
    m_hasLines = false;
    if (m_markers) {
        m_markers->removeAllDots();
    }
    m_view.markerHover->dismissMarkHover();
}

std::optional<MarkerHit> TableReadDisplay::toolTip(QPointF viewPoint) const {
    if (!m_markers) {
        return std::nullopt;
    }
    // Marks are tested before the microphone, so a line that has both explains its state first.
    if (const std::optional<TableReadMarkersView::Dot> dot = m_markers->dot(viewPoint)) {
        if (const std::optional<QString> text = TableReadMarkersView::text(*dot)) {
            return MarkerHit{*text, dot->frame, TableReadMarkersView::isActionable(dot->state)};
        }
    }
    // Needs a test of its own, because dot() passes over lines whose state draws no mark. The area
    // is 20 by 20 around the dot.
    if (const std::optional<std::int64_t> mic = m_markers->micLine()) {
        if (const auto it = m_markers->dotsByLine().find(*mic);
            it != m_markers->dotsByLine().end()) {
            const QRectF area = m_markers->dots()[*it].frame.adjusted(-7, -7, 7, 7);
            if (area.contains(viewPoint)) {
                return MarkerHit{QStringLiteral("Your line — Vivevod is listening for it"), area,
                                 false};
            }
        }
    }
    return std::nullopt;
}

bool TableReadDisplay::eventFilter(QObject* watched, QEvent* event) {
    // The viewport is known by its address alone: while the view takes its children down it is
    // no longer a scroll area, and the viewport's last events arrive here then.
    if (watched == m_viewport) {
        if (event->type() == QEvent::Resize && m_markers) {
            // The markers view has no layout to size it, so it follows the viewport here. The
            // event itself still goes on to the viewport.
            m_markers->setGeometry(static_cast<QWidget*>(watched)->rect());
        } else if ((event->type() == QEvent::MouseButtonPress ||
                    event->type() == QEvent::MouseButtonDblClick) &&
                   m_markers) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QPointF viewPoint = m_view.viewport->mapToView(mouse->position());
            const bool press = event->type() == QEvent::MouseButtonPress;
            // A single click on the title page belongs to the title page, before any dot.
            const bool opensTitlePage = press && m_view.viewport->showsTitlePage() &&
                                        TitlePageArea::isOpeningClick(*mouse, 1) &&
                                        EditorPageGeometry::titlePageAreaContains(viewPoint);
            // Other mouse buttons keep their usual meaning in the editor, even over a dot.
            if (mouse->button() != Qt::LeftButton || opensTitlePage) {
                return QObject::eventFilter(watched, event);
            }
            // Any dot under the pointer takes the click, so the caret never moves under a dot;
            // only a line that failed or needs a voice has something to do with it.
            if (const std::optional<TableReadMarkersView::Dot> dot = m_markers->dot(viewPoint)) {
                // A double click arrives as a press and then a double-click event. Both are
                // swallowed, but only the press acts, so onClick runs once.
                if (press) {
                    m_view.navigator->cancelLoadPin();
                    if (TableReadMarkersView::isActionable(dot->state) && onClick) {
                        onClick(*dot);
                    }
                }
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace vivevod
