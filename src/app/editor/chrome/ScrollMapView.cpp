/*
 * Draws a small map of the whole document beside the editor and scrolls the editor from it. While
 * the map is shown, observe() connects it to the host, controller and find source; their signals
 * lead to a repaint or to a queued comparison of pictures. picture() turns the current state into
 * a list of coloured rectangles, and paintEvent paints that list and keeps it as m_painted,
 * against which later pictures are compared so that only changed rows are repainted. Mouse and
 * wheel input goes the other way, through metrics() to the editor's vertical scroll bar. Two fades
 * drive the opacity of the map and of its handle.
 */
#include "editor/chrome/ScrollMapView.h"

#include "editor/chrome/FindMatchSource.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/layout/TextLayoutQueries.h"
#include "editor/view/EditorNavigator.h"
#include "editor/view/EditorViewport.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace vivevod {

// Calls a step function about every 16 ms with a linear progress from 0 to 1, and stops once 1 has
// been passed on. Progress is measured from elapsed time, so late ticks do not lengthen the fade.
// stop() leaves the value where it stands, without a last step. The step must not destroy its own
// Fade, as tick() still uses the timer after it.
class ScrollMapView::Fade {
  public:
    Fade(int durationMs, std::function<void(double)> step)
        : m_durationMs(durationMs), m_step(std::move(step)) {
        m_timer.setInterval(16);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_started.start();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }

  private:
    void tick() {
        const double progress =
            std::clamp(double(m_started.elapsed()) / double(m_durationMs), 0.0, 1.0);
        m_step(progress);
        if (progress >= 1) {
            m_timer.stop();
        }
    }

    int m_durationMs;
    std::function<void(double)> m_step;
    QElapsedTimer m_started;
    QTimer m_timer;
};

// The map's geometry: its size, the editor's column height, the text's top inset and the visible
// part, all in view points but for the map's own size.
struct ScrollMapView::Metrics {
    double mapHeight = 0;
    double mapWidth = 0;
    double documentHeight = 1;
    double pageOffset = 0;
    double visibleTop = 0;
    double visibleHeight = 0;
    bool valid = false;
    // Scales a view position or length to the map: in a document 2000 high on a map 500 high, 400
    // becomes 100. metrics() keeps documentHeight at 1 or more, so the division is always defined.
    double toMap(double viewY) const { return viewY / documentHeight * mapHeight; }
};

namespace {

constexpr double kLimit = 1e9;
constexpr double kCornerRadius = 4;

// Rejects NaN, infinities and huge positions, which would not survive the later conversion to
// whole pixels.
bool usable(double v) {
    return std::isfinite(v) && std::abs(v) < kLimit;
}

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

}  // namespace

ScrollMapView::ScrollMapView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(hideDelayMs);
    connect(&m_hideTimer, &QTimer::timeout, this, [this] {
        // Scrolling restarts this timer even while the pointer is over the map, so the timeout has
        // to check again; leaving the map starts a new countdown.
        if (!m_hovering && !m_dragging) {
            fadeMap(0);
        }
    });
    connect(&ThemeStore::shared(), &ThemeStore::currentChanged, this, [this] {
        if (!isHidden()) {
            update();
        }
    });
    // An explicitly hidden child is not shown along with its parent, so the map waits for
    // setVisible(true).
    QWidget::setVisible(false);
    observe();
}

ScrollMapView::~ScrollMapView() = default;

void ScrollMapView::setHost(EditorViewport* view, EditorEngine* document,
                            EditorNavigator* navigator) {
    // The filter must come off the old viewport before m_hostViewport changes, because observe()
    // knows only the new one.
    if (m_hostViewport) {
        m_hostViewport->removeEventFilter(this);
    }
    // All three or none: if one is null, the host counts as absent and all the host pointers are
    // cleared, so code that has checked host() can use the document and navigator too.
    const bool complete = view && document && navigator;
    m_hostArea = complete ? &view->scrollArea() : nullptr;
    m_hostViewport = complete ? view->scrollArea().viewport() : nullptr;
    m_host = complete ? view : nullptr;
    m_hostDocument = complete ? document : nullptr;
    m_hostNavigator = complete ? navigator : nullptr;
    observe();
}

void ScrollMapView::setController(EditorController* controller) {
    m_controller = controller;
    observe();
}

void ScrollMapView::setFindSource(FindMatchSource* find) {
    m_find = find;
    observe();
}

void ScrollMapView::setAlwaysVisible(bool alwaysVisible) {
    m_alwaysVisible = alwaysVisible;
    if (!isHidden()) {
        // A countdown left from before would fade out a map that is now to stay. Switching the
        // setting off fades the map at once, without the hide delay.
        m_hideTimer.stop();
        fadeMap(alwaysVisible ? 1 : 0);
    }
}

void ScrollMapView::setVisible(bool visible) {
    QWidget::setVisible(visible);
    // observe() looks at isHidden(), so it has to follow the base call: it connects on showing and
    // drops everything on hiding.
    observe();
    if (visible) {
        // A fade still running would overwrite the opacity set below on its next tick.
        if (m_mapFade) {
            m_mapFade->stop();
        }
        m_mapOpacity = m_alwaysVisible ? 1 : 0;
        update();
    } else {
        m_hideTimer.stop();
        if (m_mapFade) {
            m_mapFade->stop();
        }
    }
}

// Observation runs only while the map is shown: the editor's scrolling, size and caret, the
// editing model's pages, outline, edits and caret, and the find state.
void ScrollMapView::observe() {
    // Everything is dropped and built anew on each call, so the method can be called after any
    // change without connecting twice.
    for (const QMetaObject::Connection& c : m_connections) {
        disconnect(c);
    }
    m_connections.clear();
    if (m_hostViewport) {
        m_hostViewport->removeEventFilter(this);
    }
    if (isHidden()) {
        return;
    }
    if (EditorViewport* view = host()) {
        QAbstractScrollArea& area = view->scrollArea();
        // Scrolling also reveals the map, while the model's signals further down only refresh its
        // picture.
        for (QScrollBar* bar : {area.verticalScrollBar(), area.horizontalScrollBar()}) {
            m_connections.push_back(connect(bar, &QScrollBar::valueChanged, this, [this] {
                pictureMayHaveChanged();
                revealMap();
            }));
        }
        area.viewport()->installEventFilter(this);
        // The caret's line follows the caret, edited or moved.
        m_connections.push_back(connect(&m_hostDocument->selection(), &DocumentSelection::changed,
                                        this, [this] { pictureMayHaveChanged(); }));
    }
    if (m_controller) {
        // The loop's list takes its type from its elements, so a signal added here must have the
        // same signature as the others.
        for (const auto signal :
             {&EditorController::pageBreaksChanged, &EditorController::outlineChanged,
              &EditorController::currentOutlineIndexChanged, &EditorController::dirtyTickChanged,
              &EditorController::caretTickChanged}) {
            m_connections.push_back(
                connect(m_controller, signal, this, [this] { pictureMayHaveChanged(); }));
        }
    }
    if (m_find) {
        m_connections.push_back(connect(m_find, &FindMatchSource::changed, this, [this] {
            update();
            revealMap();
        }));
    }
}

bool ScrollMapView::eventFilter(QObject* watched, QEvent* event) {
    if (m_hostViewport && watched == m_hostViewport && event->type() == QEvent::Resize) {
        update();
    }
    return QWidget::eventFilter(watched, event);
}

// Starts from the opacity reached so far, so a fade that is turned round halfway continues without
// a jump. If the map is already at the target, the running fade is stopped and no new one starts.
void ScrollMapView::fadeMap(double to) {
    if (m_mapFade) {
        m_mapFade->stop();
    }
    const double from = m_mapOpacity;
    if (std::abs(from - to) < 0.001) {
        return;
    }
    QPointer<ScrollMapView> self(this);
    m_mapFade = std::make_unique<Fade>(mapFadeMs, [self, from, to](double progress) {
        if (self) {
            self->m_mapOpacity = from + progress * (to - from);
            self->update();
        }
    });
}

void ScrollMapView::fadeHandle(double to) {
    if (m_handleFade) {
        m_handleFade->stop();
    }
    const double from = m_handleOpacity;
    QPointer<ScrollMapView> self(this);
    m_handleFade = std::make_unique<Fade>(handleFadeMs, [self, from, to](double progress) {
        if (self) {
            self->m_handleOpacity = from + progress * (to - from);
            if (!self->isHidden()) {
                self->update();
            }
        }
    });
}

// Brings the map in and restarts the countdown, so the map goes only after hideDelayMs without
// another call. With m_alwaysVisible no countdown runs.
void ScrollMapView::revealMap() {
    if (isHidden()) {
        return;
    }
    fadeMap(1);
    m_hideTimer.stop();
    if (m_alwaysVisible) {
        return;
    }
    m_hideTimer.start();
}

ScrollMapView::Metrics ScrollMapView::metrics() const {
    Metrics m;
    m.mapHeight = height();
    m.mapWidth = width();
    if (!host()) {
        return m;
    }
    m.documentHeight = std::max(1.0, m_host->viewHeight());
    m.pageOffset = m_host->geometry().verticalInset();
    // The viewport's rectangle, mapped back through the view's transform, gives the visible part
    // in view points, the unit that toMap expects.
    const QRectF visible = m_host->viewToViewport().inverted().mapRect(
        QRectF(QPointF(0, 0), QSizeF(m_host->scrollArea().viewport()->size())));
    m.visibleTop = visible.top();
    m.visibleHeight = visible.height();
    m.valid = m.mapHeight > 0 && m.mapWidth > 0;
    return m;
}

// Lists the map's fills from back to front: track, page breaks, scenes, find bands, caret line and
// handle. Making a list instead of painting directly lets two pictures be compared. The result is
// empty without a host or a usable size.
std::vector<ScrollMapView::Fill> ScrollMapView::picture() {
    std::vector<Fill> fills;
    if (!m_spareLists.empty()) {
        // A list handed back by spare() keeps its capacity through clear(), which saves an
        // allocation per picture.
        fills = std::move(m_spareLists.back());
        m_spareLists.pop_back();
        fills.clear();
    }
    const Metrics m = metrics();
    if (!host() || !m.valid) {
        return fills;
    }
    // As many fills as the last paint's, with room for a few more, so the list is not regrown.
    fills.reserve(m_painted.size() + 8);
    const Theme& theme = ThemeStore::shared().current();
    const double H = m.mapHeight;
    const double W = m.mapWidth;
    // Outline, page-break and caret positions count from the top of the text; pageOffset turns
    // them into view positions before scaling.
    const auto mapY = [&](double textY) { return m.toMap(m.pageOffset + textY); };
    const auto add = [&](const QRectF& r, const QColor& color, double opacity = 1) {
        fills.push_back(Fill{r, color, m_mapOpacity * opacity});
    };

    // The track and its divider: the first trackFills fills.
    add(QRectF(0, 0, W, H), QColor(theme.scrollBar));
    add(QRectF(0.25, 0, 0.5, H), QColor(theme.divider));

    if (W > 4) {
        for (const PageBreak& pageBreak : m_host->pageBreaks()) {
            const double y = mapY(pageBreak.yPosition);
            if (usable(y)) {
                add(QRectF(2, y - 0.25, W - 4, 0.5), QColor(theme.divider));
            }
        }
    }

    const double caretY = m_host->caretRect().top();
    std::vector<const OutlineEntry*> scenes;
    if (m_controller) {
        for (const OutlineEntry& entry : m_controller->outline()) {
            if (entry.kind == OutlineEntry::Kind::sceneHeading) {
                scenes.push_back(&entry);
            }
        }
    }
    // The current scene is the last one that starts at or above the caret. With scenes at 0, 300
    // and 700 and the caret at 450 it is index 1; with the caret above the first scene there is
    // none.
    std::optional<std::size_t> current;
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        if (scenes[i]->yPosition <= caretY) {
            current = i;
        }
    }
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        const double y = mapY(scenes[i]->yPosition);
        if (!usable(y)) {
            continue;
        }
        const bool emphasised = current && *current == i;
        const double width = emphasised ? 0.55 * W : 0.3 * W;
        const double height = emphasised ? 4 : 2;
        // The marker is centred on its scene's position; one at the very top is moved down to
        // start at 0 instead of being cut off.
        add(QRectF(0, std::max(0.0, y - height / 2), width, height),
            withOpacity(theme.scrollScene, emphasised ? 1 : 0.55));
    }
    if (current) {
        const double start = scenes[*current]->yPosition;
        // The tinted stretch runs to the next scene or, for the last one, to the document's end.
        // That end is a view height, so pageOffset is taken off here because mapY adds it again.
        const double end = *current + 1 < scenes.size()
                               ? scenes[*current + 1]->yPosition
                               : std::max(0.0, m.documentHeight - m.pageOffset);
        const double y0 = mapY(start);
        const double y1 = mapY(end);
        if (usable(y0) && usable(y1)) {
            add(QRectF(0, y0, 0.3 * W, std::max(y1 - y0, 1.0)),
                withOpacity(theme.scrollScene, 0.18));
        }
    }

    if (m_find && m_find->isVisible()) {
        const QTextDocument& document = *m_hostDocument->textStorage().document();
        for (const TextRange& match : m_find->matches()) {
            const QRectF top = TextLayoutQueries::caretRect(document, match.location, false);
            const QRectF bottom = TextLayoutQueries::caretRect(document, match.end(), false);
            const double y = mapY(top.top());
            // A match over several lines reaches from the top of its first line to the bottom of
            // its last; the band is never lower than one line.
            const double bandHeight = std::max(bottom.bottom() - top.top(), top.height());
            if (usable(y)) {
                add(QRectF(0, std::max(0.0, y - 1), W,
                           std::max(bandHeight / m.documentHeight * H, 2.0)),
                    withOpacity(theme.scrollFind, 0.55));
            }
        }
    }

    const double caretMapY = mapY(caretY);
    if (usable(caretMapY)) {
        add(QRectF(0, std::max(0.0, caretMapY - 1), W, 2), QColor(theme.scrollCursor));
    }

    const double handleY = m.toMap(m.visibleTop);
    // In a long document the handle would shrink to almost nothing, so it has a least height.
    // mousePressEvent computes the same height for its hit test; the two must agree.
    const double handleHeight = std::max(smallestHandle, m.toMap(m.visibleHeight));
    if (usable(handleY) && usable(handleHeight)) {
        add(QRectF(0, handleY, W, handleHeight), QColor(theme.scrollHandle), m_handleOpacity);
    }
    return fills;
}

QRegion ScrollMapView::difference(const std::vector<Fill>& a, const std::vector<Fill>& b) const {
    // Fills are compared by index. With different counts the pairs no longer belong together, so
    // the whole map counts as changed.
    if (a.size() != b.size()) {
        return QRegion(rect());
    }
    // The rows of pixels that a changed fill touches, antialiased edges included, as spans (a
    // region built rectangle by rectangle grows slowly when every scene's marker moved).
    const int rows = height();
    std::vector<char> changedRows(std::size_t(std::max(rows, 0)), 0);
    bool any = false;
    const auto mark = [&](const QRectF& r) {
        // Cutting the rows to the widget's own rectangle also keeps the index into changedRows
        // within bounds.
        const QRect pixels = r.toAlignedRect().adjusted(-1, -1, 1, 1) & rect();
        for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
            changedRows[std::size_t(y)] = 1;
            any = true;
        }
    };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            // Both places need painting: the old one to remove the fill, the new one to show it.
            mark(a[i].rect);
            mark(b[i].rect);
        }
    }
    QRegion changed;
    if (!any) {
        return changed;
    }
    // Joins neighbouring rows into one rectangle each: changed rows 3, 4, 5 and 9 give one
    // rectangle of three rows and one of a single row.
    for (int y = 0; y < rows;) {
        if (!changedRows[std::size_t(y)]) {
            ++y;
            continue;
        }
        int end = y;
        while (end < rows && changedRows[std::size_t(end)]) {
            ++end;
        }
        changed += QRect(0, y, width(), end - y);
        y = end;
    }
    return changed;
}

void ScrollMapView::pictureMayHaveChanged() {
    if (isHidden()) {
        return;
    }
    // With nothing painted yet there is no picture to compare with, so the whole map is asked for.
    if (!m_paintedKnown) {
        update();
        return;
    }
    // One edit can send several signals; they share a single comparison, which runs once control
    // is back in the event loop.
    if (m_comparisonQueued) {
        return;
    }
    m_comparisonQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_comparisonQueued = false;
            // The map may have been hidden between the queuing and this call.
            if (isHidden() || !m_paintedKnown) {
                return;
            }
            std::vector<Fill> fills = picture();
            const QRegion changed = difference(fills, m_painted);
            if (!changed.isEmpty()) {
                update(changed);
            }
            if (m_compared) {
                spare(std::move(m_compared->fills));
            }
            // The paint count records which painted picture this answer refers to; paintEvent uses
            // the answer only while that count still holds.
            m_compared = Comparison{std::move(fills), changed, m_paintCount};
        },
        Qt::QueuedConnection);
}

void ScrollMapView::paintEvent(QPaintEvent* event) {
    std::vector<Fill> fills = picture();
    // What changed outside the part painted now (a change that no signal announced) is painted
    // next, so the map never keeps a stale part. The comparison made since the last paint
    // already knows where its picture differs from the painted one: when the picture is still
    // that one, its answer is taken.
    if (m_paintedKnown) {
        const bool compared =
            m_compared && m_compared->paintCount == m_paintCount && m_compared->fills == fills;
        // Changed rows 10 to 20 with only 10 to 14 painted now leave 15 to 20 for the next update.
        const QRegion rest =
            (compared ? m_compared->changed : difference(fills, m_painted)) - event->region();
        if (!rest.isEmpty()) {
            update(rest);
        }
    } else if (!event->region().contains(rect())) {
        // m_painted will stand for the whole map from here on, so a first paint that covers only a
        // part must be followed by a full one.
        update();
    }
    if (!fills.empty()) {
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        // The track and its divider span the map's height. Filled into a painted region of many
        // rows, such a fill is clipped row by row; they are drawn once into an image instead,
        // which is copied rectangle by rectangle of the region.
        const std::size_t tracks = std::min<std::size_t>(trackFills, fills.size());
        const qreal ratio = devicePixelRatioF();
        const QSize pixels = (QSizeF(size()) * ratio).toSize();
        // The image is kept until the size, the pixel ratio or the track's fills change. The fills
        // carry the map's opacity, so a fade of the map redraws it.
        if (m_track.size() != pixels || m_track.devicePixelRatio() != ratio ||
            !std::equal(fills.begin(), fills.begin() + std::ptrdiff_t(tracks), m_trackFills.begin(),
                        m_trackFills.end())) {
            m_track = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            m_track.setDevicePixelRatio(ratio);
            m_track.fill(Qt::transparent);
            QPainter painter(&m_track);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setClipPath(rounded);
            for (std::size_t i = 0; i < tracks; ++i) {
                painter.setOpacity(fills[i].opacity);
                painter.fillRect(fills[i].rect, fills[i].color);
            }
            m_trackFills.assign(fills.begin(), fills.begin() + std::ptrdiff_t(tracks));
        }
        QPainter painter(this);
        for (const QRect& r : event->region()) {
            painter.setClipRect(r);
            // The target is in widget coordinates, the source in the image's pixels: at a ratio of
            // 2, row 10 is read from row 20.
            painter.drawImage(QRectF(r), m_track,
                              QRectF(QPointF(r.topLeft()) * ratio, QSizeF(r.size()) * ratio));
        }
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipping(false);
        // The rounded corners clip only what reaches into the top or bottom corner rows; the
        // rest is filled without the path, which is the costly part of a clipped fill. The path
        // is set up only when such a fill is painted.
        const QRectF unclipped = QRectF(rect()).adjusted(0, kCornerRadius, 0, -kCornerRadius);
        const QRect area = event->rect();
        bool roundedSet = false;
        for (std::size_t i = tracks; i < fills.size(); ++i) {
            const Fill& fill = fills[i];
            if (!area.intersects(fill.rect.toAlignedRect().adjusted(-1, -1, 1, 1))) {
                continue;
            }
            const bool clipped = !unclipped.contains(fill.rect);
            if (clipped && !roundedSet) {
                painter.setClipPath(rounded);
                roundedSet = true;
            }
            // Switches the path set above on or off for this fill without setting it again.
            painter.setClipping(clipped);
            painter.setOpacity(fill.opacity);
            painter.fillRect(fill.rect, fill.color);
        }
    }
    // The new list becomes the reference for later comparisons, and the one it replaces goes back
    // for reuse. This has to follow the last use of fills, which is moved from here.
    spare(std::exchange(m_painted, std::move(fills)));
    m_paintedKnown = true;
    ++m_paintCount;
    if (m_compared) {
        spare(std::move(m_compared->fills));
        m_compared.reset();
    }
}

void ScrollMapView::spare(std::vector<Fill>&& fills) {
    // A paint and the comparison before it need two lists at most.
    if (m_spareLists.size() < 2) {
        m_spareLists.push_back(std::move(fills));
    }
}

// Spreads the map's height over the scrollable range, so its top is the document's start and its
// bottom the last scroll position. With a map of 500, a document of 2000 and 400 visible, 250
// gives 0.5 * 1600 = 800; zoom 1.5 and a top inset of 38 make that a scroll value of 1238.
void ScrollMapView::scrollToMapY(double mapY) {
    const Metrics m = metrics();
    if (!host() || !(m.mapHeight > 0) || !(m.documentHeight > 0)) {
        return;
    }
    const double fraction = std::clamp(mapY / m.mapHeight, 0.0, 1.0);
    const double target = fraction * std::max(0.0, m.documentHeight - m.visibleHeight);
    const EditorPageGeometry& geometry = m_host->geometry();
    QScrollBar* scroller = m_host->scrollArea().verticalScrollBar();
    scroller->setValue(int(std::lround(target * geometry.zoom() + geometry.topInset())));
}

void ScrollMapView::mousePressEvent(QMouseEvent* event) {
    const Metrics m = metrics();
    if (!host() || !(m.mapHeight > 0) || !(m.documentHeight > 1) ||
        event->button() != Qt::LeftButton) {
        return;
    }
    const double y = event->position().y();
    const double handleTop = m.toMap(m.visibleTop);
    const double hitHeight = std::max(smallestHandle, m.toMap(m.visibleHeight));
    if (y >= handleTop && y <= handleTop + hitHeight) {
        // Remembers where the handle was gripped, so it does not jump: gripped at 110 with its top
        // at 100, the offset is 10, and moving to 150 asks for 140.
        m_dragOffsetY = y - handleTop;
    } else {
        // A press beside the handle centres it on the pointer and scrolls there at once; the drag
        // then goes on from its middle. The lambda refers to the local y, so it has to run before
        // this handler returns.
        m_dragOffsetY = hitHeight / 2;
        m_hostNavigator->performNavigationJump([&] { scrollToMapY(y - m_dragOffsetY); });
    }
    m_dragging = true;
    fadeHandle(draggedHandleOpacity);
    event->accept();
}

void ScrollMapView::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        scrollToMapY(event->position().y() - m_dragOffsetY);
        event->accept();
    }
}

void ScrollMapView::mouseReleaseEvent(QMouseEvent* event) {
    m_dragging = false;
    fadeHandle(m_hovering ? hoveredHandleOpacity : restingHandleOpacity);
    event->accept();
}

void ScrollMapView::wheelEvent(QWheelEvent* event) {
    if (!host()) {
        return;
    }
    // Points of the wheel's movement: the pixels of a precise device, or 10 a notch.
    const double delta = !event->pixelDelta().isNull() ? event->pixelDelta().y()
                                                       : event->angleDelta().y() / 120.0 * 10;
    QScrollBar* scroller = m_host->scrollArea().verticalScrollBar();
    // One notch is 120 units, so 10 points; doubled and at zoom 1.5 it moves the editor by 30. It
    // is subtracted because a positive delta means scrolling up.
    scroller->setValue(scroller->value() - int(std::lround(2 * delta * m_host->geometry().zoom())));
    event->accept();
}

void ScrollMapView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    m_hovering = true;
    if (!m_dragging) {
        fadeHandle(hoveredHandleOpacity);
    }
    // No countdown should hide the map under the pointer; leaveEvent starts it again through
    // revealMap().
    m_hideTimer.stop();
    fadeMap(1);
}

void ScrollMapView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    m_hovering = false;
    // A drag may go on outside the map, so the handle keeps its dragged opacity until
    // mouseReleaseEvent chooses the next one from m_hovering.
    if (m_dragging) {
        return;
    }
    fadeHandle(restingHandleOpacity);
    revealMap();
}

}  // namespace vivevod
