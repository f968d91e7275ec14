#include "ScreenplayDocumentView.h"

#include "ScreenplayElementRow.h"
#include "ThemeStore.h"
#include "analysis/SidesPlanner.h"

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
    : QAbstractScrollArea(parent), themeStore_(themeStore) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(24);
    viewport()->setAutoFillBackground(false);
    scrollAnimation_ = new QPropertyAnimation(verticalScrollBar(), "value", this);
    scrollAnimation_->setDuration(scrollAnimationMs);
    scrollAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(&themeStore_, &ThemeStore::currentChanged, this, [this] {
        invalidateLayout();
        viewport()->update();
    });
}

ScreenplayDocumentView::~ScreenplayDocumentView() = default;

const Theme& ScreenplayDocumentView::theme() const {
    return themeStore_.current();
}

void ScreenplayDocumentView::setScript(const Script& script) {
    script_ = script;
    invalidateLayout();
}

void ScreenplayDocumentView::setFontScale(qreal scale) {
    if (scale == fontScale_ || !(scale > 0) || !std::isfinite(scale)) {
        return;
    }
    fontScale_ = scale;
    invalidateLayout();
}

void ScreenplayDocumentView::setFindQuery(const QString& query) {
    if (query == findQuery_) {
        return;
    }
    findQuery_ = query;
    invalidateLayout();
}

void ScreenplayDocumentView::setIncludedElementIndices(
    const std::optional<std::set<qsizetype>>& indices) {
    if (indices == includedElementIndices_) {
        return;
    }
    includedElementIndices_ = indices;
    invalidateLayout();
}

void ScreenplayDocumentView::setHighlightedCharacters(const std::set<QString>& names) {
    if (names == highlightedCharacters_) {
        return;
    }
    highlightedCharacters_ = names;
    invalidateLayout();
}

void ScreenplayDocumentView::setScrollTarget(const std::optional<QString>& id) {
    if (id == scrollTarget_) {
        return;
    }
    scrollTarget_ = id;
    emit scrollTargetChanged(scrollTarget_);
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
    if (id == currentFindRowID_) {
        return;
    }
    currentFindRowID_ = id;
    // The safe-zone test reads the frames collected before this change.
    bool inSafeZone = false;
    const qreal viewportHeight = viewport()->height();
    if (id && !id->isEmpty() && !rowFrames_.empty() && viewportHeight > 0) {
        const auto it = std::find_if(rowFrames_.begin(), rowFrames_.end(),
                                     [&](const auto& entry) { return entry.first == *id; });
        inSafeZone = it != rowFrames_.end() &&
                     rowIsInSafeZone(it->second, viewportHeight, findSafeZoneFraction);
    }
    invalidateLayout();
    if (!id || id->isEmpty() || inSafeZone) {
        return;
    }
    if (const auto frame = rowFrameInDocument(*id)) {
        scrollToOffset(frame->top() + findAnchor * frame->height() - findAnchor * viewportHeight);
    }
}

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
        const qreal rank = std::max<qreal>(frame.top(), 0);
        if (!best || rank < bestRank) {
            best = id;
            bestRank = rank;
        }
    }
    return best;
}

std::optional<QRectF> ScreenplayDocumentView::rowFrameInDocument(const QString& id) {
    ensureLayout();
    const qreal column = std::max<qreal>(layoutWidth_ - 2 * metrics_.outerMargin, 0);
    if (id == titlePageID) {
        if (!title_) {
            return std::nullopt;
        }
        return QRectF(metrics_.outerMargin, titleTop_, column, title_->height());
    }
    for (const Row& row : rows_) {
        if (row.id == id) {
            return QRectF(metrics_.outerMargin, row.top, column, row.height);
        }
    }
    return std::nullopt;
}

const ScreenplayElementRow* ScreenplayDocumentView::rowForElement(qsizetype position) {
    ensureLayout();
    for (const Row& row : rows_) {
        if (row.element == position) {
            return row.row.get();
        }
    }
    return nullptr;
}

void ScreenplayDocumentView::invalidateLayout() {
    layoutValid_ = false;
    if (isVisible()) {
        ensureLayout();
        collectFrames();
    }
    viewport()->update();
}

void ScreenplayDocumentView::ensureLayout() {
    const qreal width = viewport()->width();
    if (layoutValid_ && width == layoutWidth_) {
        return;
    }
    layoutValid_ = true;
    layoutWidth_ = width;
    metrics_ = ResponsiveMetrics::forWidth(width);
    const qreal column = std::max<qreal>(width - 2 * metrics_.outerMargin, 1);
    const Theme& theme = themeStore_.current();

    qreal y = metrics_.outerMargin;
    title_.reset();
    if (TitlePageView::shouldDisplay(script_.metadata)) {
        title_.emplace(script_.metadata, theme, column);
        titleTop_ = y;
        y += title_->height();
    }
    rows_.clear();
    const auto& elements = script_.elements;
    for (qsizetype position = 0; position < qsizetype(elements.size()); ++position) {
        if (includedElementIndices_ && !includedElementIndices_->contains(position)) {
            continue;
        }
        const ScriptElement& element = elements[std::size_t(position)];
        const QString id = rowID(element, position);
        const bool isCurrentFindRow = currentFindRowID_ && *currentFindRowID_ == id;
        const bool isCueHighlighted =
            !highlightedCharacters_.empty() && isAnyCharacterCue(element.type) &&
            SidesPlanner::cueMatches(element.content.value_or(QString()), highlightedCharacters_);
        auto row = std::make_unique<ScreenplayElementRow>(
            element, theme, metrics_, fontScale_, findQuery_, isCurrentFindRow, isCueHighlighted);
        const qreal height = row->layout(column);
        rows_.push_back(Row{id, position, std::move(row), y, height});
        y += height;
    }
    contentHeight_ = y + metrics_.outerMargin;
    updateScrollRange();
}

void ScreenplayDocumentView::updateScrollRange() {
    const int viewportHeight = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(std::max(viewportHeight, 1));
    bar->setRange(0, std::max(0, int(std::ceil(contentHeight_)) - viewportHeight));
}

qreal ScreenplayDocumentView::scrollOffset() const {
    return verticalScrollBar()->value();
}

void ScreenplayDocumentView::scrollToOffset(qreal offset) {
    QScrollBar* bar = verticalScrollBar();
    const int target = std::clamp(int(std::lround(offset)), bar->minimum(), bar->maximum());
    scrollAnimation_->stop();
    if (target == bar->value()) {
        return;
    }
    if (!isVisible()) {
        bar->setValue(target);
        return;
    }
    scrollAnimation_->setStartValue(bar->value());
    scrollAnimation_->setEndValue(target);
    scrollAnimation_->start();
}

void ScreenplayDocumentView::collectFrames() {
    if (!isVisible()) {
        return;
    }
    ensureLayout();
    const qreal offset = scrollOffset();
    const qreal viewportHeight = viewport()->height();
    const qreal column = std::max<qreal>(layoutWidth_ - 2 * metrics_.outerMargin, 0);
    rowFrames_.clear();
    // Rows are in order of their tops: start at the first that reaches into the visible area.
    auto it = std::lower_bound(rows_.begin(), rows_.end(), offset,
                               [](const Row& row, qreal y) { return row.top + row.height < y; });
    for (; it != rows_.end() && it->top - offset <= viewportHeight; ++it) {
        rowFrames_.emplace_back(it->id,
                                QRectF(metrics_.outerMargin, it->top - offset, column, it->height));
    }
    const std::optional<QString> top = topVisibleRowID(rowFrames_);
    if (top != topVisibleID_) {
        topVisibleID_ = top;
        emit visibleRowChanged(topVisibleID_);
    }
}

void ScreenplayDocumentView::paintEvent(QPaintEvent* event) {
    ensureLayout();
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const Theme& theme = themeStore_.current();
    const QRectF area = viewport()->rect();
    const qreal offset = scrollOffset();
    painter.fillRect(event->rect(), theme.workspaceBackground.resolved());
    painter.fillRect(QRectF(0, -offset, area.width(), contentHeight_),
                     theme.paperBackground.resolved());
    if (title_ && titleTop_ - offset <= area.height() && titleTop_ + title_->height() >= offset) {
        title_->paint(painter, QPointF(metrics_.outerMargin, titleTop_ - offset));
    }
    auto it = std::lower_bound(rows_.begin(), rows_.end(), offset,
                               [](const Row& row, qreal y) { return row.top + row.height < y; });
    for (; it != rows_.end() && it->top - offset <= area.height(); ++it) {
        it->row->paint(painter, QPointF(metrics_.outerMargin, it->top - offset));
    }
}

void ScreenplayDocumentView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    ensureLayout();
    updateScrollRange();
    collectFrames();
}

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
