/*
 * Stacks a script's title page and element rows into one column, scrolls it and paints the part in
 * sight. The setters store their input and mark the layout stale; a visible view rebuilds at once,
 * a hidden one when geometry is next needed. ensureLayout() places everything in column
 * coordinates, and painting and frame collection subtract the scroll offset to get viewport
 * coordinates. Scrolling, resizing and showing refresh the row frames, from which the topmost row
 * is reported when it changes.
 */
#include "renderkit/widgets/ScreenplayDocumentView.h"

#include "analysis/SidesPlanner.h"
#include "renderkit/widgets/ScreenplayElementRow.h"
#include "renderkit/widgets/ThemeStore.h"

#include <QEasingCurve>
#include <QPaintEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace vivevod {
namespace {

constexpr int scrollAnimationMs = 250;
constexpr qreal findSafeZoneFraction = 0.8;
constexpr qreal findAnchor = 0.4;

}  // namespace

// One placed element. `element` is its position in the script, which differs from the index in
// m_rows when a filter leaves elements out; `top` counts from the top of the column, so scrolling
// never touches it.
struct ScreenplayDocumentView::Row {
    QString id;
    qsizetype element = 0;
    std::unique_ptr<ScreenplayElementRow> row;
    qreal top = 0;
    qreal height = 0;
};

ScreenplayDocumentView::ScreenplayDocumentView(QWidget* parent)
    : ScreenplayDocumentView(ThemeStore::shared(), parent) {}

ScreenplayDocumentView::ScreenplayDocumentView(ThemeStore& themeStore, QWidget* parent)
    : QAbstractScrollArea(parent), m_themeStore(themeStore) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(24);
    viewport()->setAutoFillBackground(false);
    m_scrollAnimation = new QPropertyAnimation(verticalScrollBar(), "value", this);
    m_scrollAnimation->setDuration(scrollAnimationMs);
    m_scrollAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    // Find colours are written into a row's text when the row is built, so a new theme needs new
    // rows and not just a repaint.
    connect(&m_themeStore, &ThemeStore::currentChanged, this, [this] {
        invalidateLayout();
        viewport()->update();
    });
}

// Defaulted here because Row and ScreenplayElementRow are incomplete types in the header.
ScreenplayDocumentView::~ScreenplayDocumentView() = default;

const Theme& ScreenplayDocumentView::theme() const {
    return m_themeStore.current();
}

void ScreenplayDocumentView::setScript(const Script& script) {
    m_script = script;
    invalidateLayout();
}

void ScreenplayDocumentView::setFontScale(qreal scale) {
    // The negated comparison also turns away NaN, for which `scale <= 0` would be false.
    if (scale == m_fontScale || !(scale > 0) || !std::isfinite(scale)) {
        return;
    }
    m_fontScale = scale;
    invalidateLayout();
}

void ScreenplayDocumentView::setFindQuery(const QString& query) {
    if (query == m_findQuery) {
        return;
    }
    m_findQuery = query;
    invalidateLayout();
}

void ScreenplayDocumentView::setIncludedElementIndices(
    const std::optional<std::set<qsizetype>>& indices) {
    if (indices == m_includedElementIndices) {
        return;
    }
    m_includedElementIndices = indices;
    invalidateLayout();
}

void ScreenplayDocumentView::setHighlightedCharacters(const std::set<QString>& names) {
    if (names == m_highlightedCharacters) {
        return;
    }
    m_highlightedCharacters = names;
    invalidateLayout();
}

// The signal goes out before the scroll starts. The queued reset calls this method again with
// nothing, so one request emits twice. Without the reset, asking for the same id again would stop
// at the equality check.
void ScreenplayDocumentView::setScrollTarget(const std::optional<QString>& id) {
    if (id == m_scrollTarget) {
        return;
    }
    m_scrollTarget = id;
    emit scrollTargetChanged(m_scrollTarget);
    if (!id || id->isEmpty()) {
        return;
    }
    if (const auto frame = rowFrameInDocument(*id)) {
        scrollToOffset(frame->top());
    }
    // The request is consumed: reset on the next turn, whether or not a row matched.
    QMetaObject::invokeMethod(
        this, [this] { setScrollTarget(std::nullopt); }, Qt::QueuedConnection);
}

void ScreenplayDocumentView::setCurrentFindRowID(const std::optional<QString>& id) {
    if (id == m_currentFindRowID) {
        return;
    }
    m_currentFindRowID = id;
    // The safe-zone test reads the frames collected before this change.
    bool inSafeZone = false;
    const qreal viewportHeight = viewport()->height();
    if (id && !id->isEmpty() && !m_rowFrames.empty() && viewportHeight > 0) {
        // Only rows that touch the viewport have frames, so a row out of sight is not found and
        // counts as outside the safe zone.
        const auto it = std::find_if(m_rowFrames.begin(), m_rowFrames.end(),
                                     [&](const auto& entry) { return entry.first == *id; });
        inSafeZone = it != m_rowFrames.end() &&
                     rowIsInSafeZone(it->second, viewportHeight, findSafeZoneFraction);
    }
    // The old and the new current row both change their find colour, so the rows are rebuilt even
    // when no scroll follows.
    invalidateLayout();
    if (!id || id->isEmpty() || inSafeZone) {
        return;
    }
    if (const auto frame = rowFrameInDocument(*id)) {
        // Brings the point 40 % down the row to the point 40 % down the viewport. A row at 1000,
        // 50 high, in a viewport of 600 gives 1000 + 20 - 240 = 780, which shows the row from 220
        // to 270.
        scrollToOffset(frame->top() + findAnchor * frame->height() - findAnchor * viewportHeight);
    }
}

// The fallback id follows the position in the script, not among the drawn rows: a filter leaves it
// alone, but inserting an element earlier shifts it.
QString ScreenplayDocumentView::rowID(const ScriptElement& element, qsizetype position) {
    if (element.id && !element.id->isEmpty()) {
        return *element.id;
    }
    return QStringLiteral("el-") + QString::number(position);
}

bool ScreenplayDocumentView::rowIsInSafeZone(const QRectF& frame, qreal viewportHeight,
                                             qreal safeZoneFraction) {
    if (!(viewportHeight > 0) || !(safeZoneFraction > 0)) {
        return false;
    }
    // A height of 600 and a fraction of 0.8 give a margin of 60, so the row must lie between 60
    // and 540; a row taller than 480 never fits.
    const qreal margin = (1 - safeZoneFraction) * viewportHeight * 0.5;
    return frame.top() >= margin && frame.bottom() <= viewportHeight - margin;
}

std::optional<QString> ScreenplayDocumentView::topVisibleRowID(
    const std::vector<std::pair<QString, QRectF>>& frames) {
    std::optional<QString> best;
    qreal bestRank = 0;
    for (const auto& [id, frame] : frames) {
        if (frame.bottom() <= 0) {
            continue;
        }
        // Rows that begin above the viewport all rank 0, and the strict comparison keeps the first
        // of equals. With tops of -30 and 10, both reaching into view, the ranks are 0 and 10 and
        // the first row wins.
        const qreal rank = std::max<qreal>(frame.top(), 0);
        if (!best || rank < bestRank) {
            best = id;
            bestRank = rank;
        }
    }
    return best;
}

// Lays out first if needed, so it also answers for a hidden view. When several rows share an id,
// the first one is returned.
std::optional<QRectF> ScreenplayDocumentView::rowFrameInDocument(const QString& id) {
    ensureLayout();
    const qreal column = std::max<qreal>(m_layoutWidth - 2 * m_metrics.outerMargin, 0);
    if (id == titlePageID) {
        if (!m_title) {
            return std::nullopt;
        }
        return QRectF(m_metrics.outerMargin, m_titleTop, column, m_title->height());
    }
    for (const Row& row : m_rows) {
        if (row.id == id) {
            return QRectF(m_metrics.outerMargin, row.top, column, row.height);
        }
    }
    return std::nullopt;
}

// The pointer holds only until the next rebuild, which destroys every row. An element left out by
// the filter gives null.
const ScreenplayElementRow* ScreenplayDocumentView::rowForElement(qsizetype position) {
    ensureLayout();
    for (const Row& row : m_rows) {
        if (row.element == position) {
            return row.row.get();
        }
    }
    return nullptr;
}

// While hidden, several setters in a row cost one rebuild, made later by showEvent() or by a
// geometry query.
void ScreenplayDocumentView::invalidateLayout() {
    m_layoutValid = false;
    if (isVisible()) {
        ensureLayout();
        collectFrames();
    }
    viewport()->update();
}

void ScreenplayDocumentView::ensureLayout() {
    const qreal width = viewport()->width();
    // The height is not compared, because line breaks and row heights depend on the width alone.
    if (m_layoutValid && width == m_layoutWidth) {
        return;
    }
    // Marked valid before the work is done, because updateScrollRange() below can lead back into
    // this method.
    m_layoutValid = true;
    m_layoutWidth = width;
    m_metrics = ResponsiveMetrics::forWidth(width);
    const qreal column = std::max<qreal>(width - 2 * m_metrics.outerMargin, 1);
    const Theme& theme = m_themeStore.current();

    // With a margin of 20, a title page 300 high and rows of 30 and 40, the tops are 20, 320 and
    // 350 and the content height is 410.
    qreal y = m_metrics.outerMargin;
    m_title.reset();
    if (TitlePageView::shouldDisplay(m_script.metadata)) {
        m_title.emplace(m_script.metadata, theme, column);
        m_titleTop = y;
        y += m_title->height();
    }
    m_rows.clear();
    const auto& elements = m_script.elements;
    for (qsizetype position = 0; position < qsizetype(elements.size()); ++position) {
        if (m_includedElementIndices && !m_includedElementIndices->contains(position)) {
            continue;
        }
        const ScriptElement& element = elements[std::size_t(position)];
        const QString id = rowID(element, position);
        const bool isCurrentFindRow = m_currentFindRowID && *m_currentFindRowID == id;
        const bool isCueHighlighted =
            !m_highlightedCharacters.empty() && isAnyCharacterCue(element.type) &&
            SidesPlanner::cueMatches(element.content.value_or(QString()), m_highlightedCharacters);
        auto row =
            std::make_unique<ScreenplayElementRow>(element, theme, m_metrics, m_fontScale,
                                                   m_findQuery, isCurrentFindRow, isCueHighlighted);
        const qreal height = row->layout(column);
        // Kinds that draw nothing, such as a section, still get a row of height 0, so their ids
        // can be found and scrolled to.
        m_rows.push_back(Row{id, position, std::move(row), y, height});
        y += height;
    }
    m_contentHeight = y + m_metrics.outerMargin;
    // Must come last: a smaller range can clamp the scroll value, which runs scrollContentsBy()
    // and collectFrames() at once, and these read the finished rows and content height.
    updateScrollRange();
}

void ScreenplayDocumentView::updateScrollRange() {
    const int viewportHeight = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(std::max(viewportHeight, 1));
    // Rounded up so that the last fraction of a point can be reached: 1000.2 points in a viewport
    // of 600 give a range of 0 to 401.
    bar->setRange(0, std::max(0, int(std::ceil(m_contentHeight)) - viewportHeight));
}

qreal ScreenplayDocumentView::scrollOffset() const {
    return verticalScrollBar()->value();
}

// Clamped to the range, so a row near the end of the script stops short of the top of the
// viewport.
void ScreenplayDocumentView::scrollToOffset(qreal offset) {
    QScrollBar* bar = verticalScrollBar();
    const int target = std::clamp(int(std::lround(offset)), bar->minimum(), bar->maximum());
    // Stopped before the comparison; otherwise a running animation would carry the view away from
    // a target it happens to be passing.
    m_scrollAnimation->stop();
    if (target == bar->value()) {
        return;
    }
    if (!isVisible()) {
        bar->setValue(target);
        return;
    }
    m_scrollAnimation->setStartValue(bar->value());
    m_scrollAnimation->setEndValue(target);
    m_scrollAnimation->start();
}

void ScreenplayDocumentView::collectFrames() {
    if (!isVisible()) {
        return;
    }
    ensureLayout();
    const qreal offset = scrollOffset();
    const qreal viewportHeight = viewport()->height();
    const qreal column = std::max<qreal>(m_layoutWidth - 2 * m_metrics.outerMargin, 0);
    m_rowFrames.clear();
    // Rows are in order of their tops: start at the first that reaches into the visible area.
    auto it = std::lower_bound(m_rows.begin(), m_rows.end(), offset,
                               [](const Row& row, qreal y) { return row.top + row.height < y; });
    // A row whose bottom is exactly at the offset is still collected; topVisibleRowID() then
    // passes over it. The title page has no frame, so while it fills the viewport alone the
    // topmost row is nothing.
    for (; it != m_rows.end() && it->top - offset <= viewportHeight; ++it) {
        m_rowFrames.emplace_back(
            it->id, QRectF(m_metrics.outerMargin, it->top - offset, column, it->height));
    }
    const std::optional<QString> top = topVisibleRowID(m_rowFrames);
    if (top != m_topVisibleID) {
        // Stored before the signal, so a slot that asks topVisibleID() gets the new value.
        m_topVisibleID = top;
        emit visibleRowChanged(m_topVisibleID);
    }
}

void ScreenplayDocumentView::paintEvent(QPaintEvent* event) {
    ensureLayout();
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const Theme& theme = m_themeStore.current();
    const QRectF area = viewport()->rect();
    const qreal offset = scrollOffset();
    painter.fillRect(event->rect(), theme.workspaceBackground.resolved());
    // The paper is as tall as the content and moves with it; below a short script the workspace
    // colour stays visible.
    painter.fillRect(QRectF(0, -offset, area.width(), m_contentHeight),
                     theme.paperBackground.resolved());
    if (m_title && m_titleTop - offset <= area.height() &&
        m_titleTop + m_title->height() >= offset) {
        m_title->paint(painter, QPointF(m_metrics.outerMargin, m_titleTop - offset));
    }
    // Starts at the first row in sight, so the cost of a repaint follows the viewport and not the
    // length of the script.
    auto it = std::lower_bound(m_rows.begin(), m_rows.end(), offset,
                               [](const Row& row, qreal y) { return row.top + row.height < y; });
    for (; it != m_rows.end() && it->top - offset <= area.height(); ++it) {
        it->row->paint(painter, QPointF(m_metrics.outerMargin, it->top - offset));
    }
}

void ScreenplayDocumentView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    ensureLayout();
    // Needed when only the height changed, since ensureLayout() then returns early without
    // touching the range.
    updateScrollRange();
    collectFrames();
}

// The deltas are not needed: painting and frame collection read the offset from the scroll bar.
void ScreenplayDocumentView::scrollContentsBy(int, int) {
    viewport()->update();
    collectFrames();
}

void ScreenplayDocumentView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    ensureLayout();
    collectFrames();
}

}  // namespace vivevod
