/*
 * Paints a small capsule that sums up two embedding indexers in one symbol and one line of text.
 * Nothing about the status is stored: state() derives it from the indexers' counters and errors
 * each time, and label(), helpText(), sizeHint() and paintEvent() all build on it. Signals from
 * either indexer lead to storesChanged(), which refreshes the texts, the geometry and the spinner
 * timer. The timer only advances the spinner's step and asks for a repaint.
 */
#include "embeddings/BackgroundTaskStatusPill.h"

#include "embeddings/DialogueEmbeddingsStore.h"
#include "embeddings/SceneEmbeddingsStore.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace vivevod {
namespace {

constexpr int kHorizontalPadding = 8;
constexpr int kVerticalPadding = 3;
constexpr int kSpacing = 5;
constexpr int kSymbolSize = 10;
const QColor kFailedOrange(255, 149, 0);

// Both sizeHint() and paintEvent() must use this font, otherwise the measured width would not fit
// the drawn text.
QFont captionFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.85);
    return font;
}

// Scales the alpha the colour already has instead of replacing it: a colour at 0.5 with opacity
// 0.1 ends at 0.05.
QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

void drawTriangle(QPainter& p, const QRectF& r, const QColor& color) {
    QPainterPath outline;
    outline.moveTo(r.center().x(), r.top() + 0.5);
    outline.lineTo(r.right() - 0.5, r.bottom() - 0.5);
    outline.lineTo(r.left() + 0.5, r.bottom() - 0.5);
    outline.closeSubpath();
    p.setPen(QPen(color, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
    // The exclamation mark is placed by fractions of the height: in a box 10 high the stem runs
    // from 3.8 to 6.4 and the dot sits at 8.
    const double x = r.center().x();
    p.drawLine(QPointF(x, r.top() + r.height() * 0.38), QPointF(x, r.top() + r.height() * 0.64));
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(x, r.top() + r.height() * 0.8), 0.8, 0.8);
}

void drawDottedCircle(QPainter& p, const QRectF& r, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const QPointF c = r.center();
    // The inset of 1 leaves room for the dots themselves: in a box 10 wide the ring has radius 4,
    // and dots of radius 0.7 reach 4.7, still inside.
    const double radius = r.width() / 2 - 1;
    for (int i = 0; i < 10; ++i) {
        const double angle = 2 * std::numbers::pi * i / 10;
        p.drawEllipse(c + QPointF(radius * std::cos(angle), radius * std::sin(angle)), 0.7, 0.7);
    }
}

void drawCheckCircle(QPainter& p, const QRectF& r, const QColor& color) {
    p.setPen(QPen(color, 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
    QPainterPath tick;
    tick.moveTo(r.left() + r.width() * 0.3, r.top() + r.height() * 0.52);
    tick.lineTo(r.left() + r.width() * 0.45, r.top() + r.height() * 0.67);
    tick.lineTo(r.left() + r.width() * 0.72, r.top() + r.height() * 0.36);
    p.drawPath(tick);
}

void drawSpinner(QPainter& p, const QRectF& r, const QColor& color, int step) {
    for (int i = 0; i < 8; ++i) {
        const double angle = 2 * std::numbers::pi * i / 8;
        // Adding 8 keeps the remainder from going negative when i is below step: i = 2 with step =
        // 5 gives 5, hence an alpha of about 0.46. The range is 0.25 to 1.
        const int age = (i - step + 8) % 8;
        QColor spoke = color;
        spoke.setAlphaF(float(0.25 + 0.75 * (7 - age) / 7.0));
        p.setPen(QPen(spoke, 1.3, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = r.center();
        const QPointF direction(std::cos(angle), std::sin(angle));
        p.drawLine(c + direction * (r.width() * 0.22), c + direction * (r.width() * 0.48));
    }
}

}  // namespace

BackgroundTaskStatusPill::BackgroundTaskStatusPill(QWidget* parent)
    : BackgroundTaskStatusPill(SceneEmbeddingsStore::shared(), DialogueEmbeddingsStore::shared(),
                               ThemeStore::shared(), parent) {}

// Both stores and the theme store must outlive the use of this widget: the status methods
// dereference the stores without a check, and the theme is held by reference.
BackgroundTaskStatusPill::BackgroundTaskStatusPill(EmbeddingIndexer& scenes,
                                                   EmbeddingIndexer& dialogue, ThemeStore& theme,
                                                   QWidget* parent)
    : QWidget(parent), m_scenes(&scenes), m_dialogue(&dialogue), m_theme(theme) {
    setObjectName(QStringLiteral("backgroundTaskStatusPill"));
    setAccessibleName(QStringLiteral("Embeddings"));
    // Eight steps of 90 ms make one turn of the spinner in 720 ms.
    m_spin.setInterval(90);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        m_spinStep = (m_spinStep + 1) % 8;
        update();
    });
    follow();
    // The signals only report later changes, so the first tool tip, description and timer state
    // are set here.
    storesChanged();
}

void BackgroundTaskStatusPill::follow() {
    for (EmbeddingIndexer* store : {m_scenes.data(), m_dialogue.data()}) {
        connect(store, &EmbeddingIndexer::pendingCountChanged, this,
                &BackgroundTaskStatusPill::storesChanged);
        connect(store, &EmbeddingIndexer::lastErrorChanged, this,
                &BackgroundTaskStatusPill::storesChanged);
        connect(store, &EmbeddingIndexer::cachedCountChanged, this,
                &BackgroundTaskStatusPill::storesChanged);
    }
    // A theme changes colours but not the label, so a repaint is enough and the geometry is left
    // alone.
    connect(&m_theme, &ThemeStore::currentChanged, this, [this] { update(); });
}

void BackgroundTaskStatusPill::storesChanged() {
    const State current = state();
    // Starting a running QTimer restarts its interval. Without the isActive() check, count changes
    // arriving faster than every 90 ms would keep the spinner from turning.
    if (current == State::indexing && !m_spin.isActive()) {
        m_spin.start();
    } else if (current != State::indexing) {
        m_spin.stop();
    }
    setToolTip(helpText());
    setAccessibleDescription(label());
    // The label's length changes with the counts, so the layout has to ask for the size hint
    // again.
    updateGeometry();
    update();
}

// The order of the tests sets the priority: queued work hides a failure, and a failure hides the
// cached counts. With 3 scenes pending and an error in the dialogue store the answer is still
// indexing.
BackgroundTaskStatusPill::State BackgroundTaskStatusPill::state() const {
    const int pending = m_scenes->pendingCount() + m_dialogue->pendingCount();
    if (pending >= 1) {
        return State::indexing;
    }
    if (m_scenes->lastError() || m_dialogue->lastError()) {
        return State::failed;
    }
    // The counts are added, so one filled store is enough: 0 scenes and 12 lines count as up to
    // date and read "0 scenes · 12 lines".
    if (m_scenes->cachedCount() + m_dialogue->cachedCount() < 1) {
        return State::notIndexed;
    }
    return State::upToDate;
}

QString BackgroundTaskStatusPill::label() const {
    switch (state()) {
        case State::indexing:
            return QStringLiteral("Indexing — %1 left")
                .arg(m_scenes->pendingCount() + m_dialogue->pendingCount());
        case State::failed:
            return QStringLiteral("Indexing failed");
        case State::notIndexed:
            return QStringLiteral("Not indexed");
        case State::upToDate:
            return QStringLiteral("%1 scenes · %2 lines")
                .arg(m_scenes->cachedCount())
                .arg(m_dialogue->cachedCount());
    }
    return {};
}

QString BackgroundTaskStatusPill::helpText() const {
    switch (state()) {
        case State::indexing:
            return tr(
                "Vevoz is computing semantic embeddings for the script's scenes and dialogue "
                "lines. Embeddings power find_similar_scenes and the semantic dimension of "
                "find_off_voice_lines.");
        case State::failed:
            return tr("Couldn't compute embeddings: ") +
                   m_scenes->lastError().value_or(m_dialogue->lastError().value_or(QString()));
        case State::notIndexed:
            return tr(
                "No embeddings cached yet. Vevoz will index automatically once a script is "
                "loaded and you're signed in.");
        case State::upToDate:
            return tr(
                "Scene + dialogue embeddings are up to date. Voice tools and "
                "find_similar_scenes can run instantly.");
    }
    return {};
}

QSize BackgroundTaskStatusPill::sizeHint() const {
    const QFontMetrics metrics(captionFont(font()));
    // A label 60 wide gives 16 + 10 + 5 + 60 + 1 = 92. paintEvent() lays out its parts with the
    // same constants, so a change here must be matched there.
    const int width =
        kHorizontalPadding * 2 + kSymbolSize + kSpacing + metrics.horizontalAdvance(label()) + 1;
    const int height = std::max(metrics.height(), kSymbolSize) + kVerticalPadding * 2;
    return {width, height};
}

void BackgroundTaskStatusPill::paintEvent(QPaintEvent*) {
    const Theme& theme = m_theme.current();
    const QColor muted = theme.chromeMutedText;
    // Read once, so that the tint chosen here and the symbol drawn below belong to the same state.
    const State current = state();
    QColor tint;
    QColor symbol;
    switch (current) {
        case State::indexing:
            tint = withOpacity(theme.accent, 0.1);
            symbol = muted;
            break;
        case State::failed:
            tint = withOpacity(kFailedOrange, 0.1);
            symbol = kFailedOrange;
            break;
        case State::notIndexed:
        case State::upToDate:
            tint = withOpacity(muted, 0.1);
            symbol = muted;
            break;
    }

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QSize content = sizeHint();
    // The capsule keeps to the left edge and is centred vertically: content 20 high in a widget 24
    // high starts at 2. It narrows when the layout grants less than the hint.
    const QRectF capsule(QPointF(0, (height() - content.height()) / 2.0),
                         QSizeF(std::min(width(), content.width()), content.height()));
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);

    const QRectF symbolRect(capsule.left() + kHorizontalPadding,
                            capsule.center().y() - kSymbolSize / 2.0, kSymbolSize, kSymbolSize);
    switch (current) {
        case State::indexing:
            drawSpinner(p, symbolRect, symbol, m_spinStep);
            break;
        case State::failed:
            drawTriangle(p, symbolRect, symbol);
            break;
        case State::notIndexed:
            drawDottedCircle(p, symbolRect, symbol);
            break;
        case State::upToDate:
            drawCheckCircle(p, symbolRect, symbol);
            break;
    }
    p.setFont(captionFont(font()));
    p.setPen(muted);
    // The text may run to the capsule's right edge, so this rectangle includes the right padding.
    const QRectF textRect(symbolRect.right() + kSpacing, capsule.top(),
                          capsule.right() - symbolRect.right() - kSpacing, capsule.height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, label());
}

}  // namespace vivevod
