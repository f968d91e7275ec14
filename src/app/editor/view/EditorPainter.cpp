#include "editor/view/EditorPainter.h"

#include "PerfInterval.h"
#include "editor/engine/TextStorage.h"
#include "editor/layout/PaintedPixels.h"
#include "editor/layout/ScreenplayDocumentLayout.h"
#include "editor/layout/TextLayoutQueries.h"
#include "editor/view/EditorFindSupport.h"
#include "editor/view/EditorSpellcheck.h"
#include "editor/view/TitlePageArea.h"
#include "editor/view/WaveUnderline.h"
#include "renderkit/Theme.h"

#include <QImage>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTextCursor>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace vivevod {

namespace {

// The shadow is a Gaussian blur of the sheet's rectangle; its reach is 4 standard deviations.
constexpr double kSigma = EditorPainter::shadowRadius / 2;
constexpr double kReach = 2 * EditorPainter::shadowRadius;

// Share of the shadow at `d` points inside the rectangle's edge (negative outside).
double coverage(double d) {
    return 0.5 * std::erfc(-d / (kSigma * std::sqrt(2.0)));
}

// The four corners of the blurred rectangle (alpha = product of the two edge shares), rendered
// once at four pixels per point: top-left, top-right, bottom-left, bottom-right. Each covers
// 2 x reach points centred on its corner.
const std::array<QImage, 4>& cornerImages() {
    static const std::array<QImage, 4> images = [] {
        constexpr int scale = 4;
        const int size = int(2 * kReach * scale);
        // The share along one axis, the same for rows and columns; read for every pixel.
        std::vector<double> shares(std::size_t(size), 0.0);
        for (int i = 0; i < size; ++i) {
            shares[std::size_t(i)] = coverage((i + 0.5) / scale - kReach);
        }
        QImage topLeft(size, size, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < size; ++y) {
            auto* row = reinterpret_cast<QRgb*>(topLeft.scanLine(y));
            const double cy = shares[std::size_t(y)];
            for (int x = 0; x < size; ++x) {
                const double cx = shares[std::size_t(x)];
                const int alpha = int(std::lround(255 * EditorPainter::shadowOpacity * cx * cy));
                row[x] = qRgba(0, 0, 0, alpha);
            }
        }
        return std::array<QImage, 4>{topLeft, topLeft.mirrored(true, false),
                                     topLeft.mirrored(false, true), topLeft.mirrored(true, true)};
    }();
    return images;
}

// A gradient across one edge, from `outside` (reach outside the edge) to `inside`.
QLinearGradient edgeGradient(QPointF outside, QPointF inside) {
    QLinearGradient gradient(outside, inside);
    constexpr int steps = 16;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        QColor color(0, 0, 0);
        color.setAlphaF(float(EditorPainter::shadowOpacity * coverage(-kReach + t * 2 * kReach)));
        gradient.setColorAt(t, color);
    }
    return gradient;
}

// The parts of `rect` a fill needs where `hole` is filled over afterwards: the bands above and
// below the hole, and beside it the rows' part up to the hole. A row is never cut at its start:
// Qt steps a gradient along a row from where the fill's span begins, so a span begun further on
// would differ from the whole row's in the last bit of a few pixels.
std::vector<QRectF> uncovered(const QRectF& rect, const QRectF& hole) {
    if (rect.isEmpty()) {
        return {};
    }
    if (hole.isEmpty() || !rect.intersects(hole)) {
        return {rect};
    }
    std::vector<QRectF> parts;
    const auto add = [&](double left, double top, double right, double bottom) {
        if (right > left && bottom > top) {
            parts.emplace_back(QPointF(left, top), QPointF(right, bottom));
        }
    };
    add(rect.left(), rect.top(), rect.right(), hole.top());
    const double top = std::max(rect.top(), hole.top());
    const double bottom = std::min(rect.bottom(), hole.bottom());
    if (hole.left() > rect.left()) {
        add(rect.left(), top, std::min(hole.left(), rect.right()), bottom);
    } else if (hole.right() < rect.right()) {
        add(rect.left(), top, rect.right(), bottom);
    }
    add(rect.left(), hole.bottom(), rect.right(), rect.bottom());
    return parts;
}

// The colour a fill of `over` leaves on a pixel of `base` (opaque) on `painter`'s device, as Qt
// blends it there (worked out on one pixel of the device's format); nothing where the device's
// pixels are not 8-bit colour channels that a colour reads back from unchanged.
std::optional<QColor> blendedOnDevice(QPainter& painter, const QColor& base, const QColor& over) {
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image || base.alpha() != 255) {
        return std::nullopt;
    }
    const QImage::Format format = static_cast<const QImage*>(device)->format();
    switch (format) {
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied:
        case QImage::Format_RGBX8888:
        case QImage::Format_RGBA8888:
        case QImage::Format_RGBA8888_Premultiplied:
            break;
        default:
            return std::nullopt;
    }
    // The last blend asked for (every frame asks for the same one until the theme changes).
    struct Blend {
        QImage::Format format = QImage::Format_Invalid;
        QRgb base = 0;
        QRgb over = 0;
        QColor result;
    };
    static Blend last;
    if (last.format != format || last.base != base.rgba() || last.over != over.rgba()) {
        QImage pixel(1, 1, format);
        QPainter blend(&pixel);
        blend.fillRect(QRect(0, 0, 1, 1), base);
        blend.fillRect(QRect(0, 0, 1, 1), over);
        blend.end();
        last = Blend{format, base.rgba(), over.rgba(), QColor::fromRgba(pixel.pixel(0, 0))};
    }
    return last.result;
}

}  // namespace

EditorPainter::EditorPainter(const TextStorage& storage, SceneNumberCache& scenes)
    : m_document(*storage.document()), m_overlays(storage, scenes) {}

void EditorPainter::paint(QPainter& painter, const Frame& frame) const {
    PerfInterval total("draw.total", frame.perf);
    const QRectF viewClip = frame.viewToViewport.inverted().mapRect(QRectF(frame.dirty));
    {
        PerfInterval perf("draw.background", frame.perf);
        paintWorkspace(painter, frame);
        painter.setTransform(frame.viewToViewport);
        painter.setRenderHint(QPainter::TextAntialiasing);
        paintPaper(painter, frame, viewClip);
    }
    {
        PerfInterval perf("draw.super", frame.perf);
        paintText(painter, frame, viewClip);
        paintCaret(painter, frame);
    }
    if (frame.titlePage) {
        PerfInterval perf("draw.titlePage", frame.perf);
        TitlePageArea::draw(painter, *frame.titlePage, *frame.theme);
    }
    PageOverlayPainter::Overlays overlays;
    overlays.theme = frame.theme;
    overlays.viewClip = viewClip;
    overlays.verticalInset = frame.containerOrigin.y();
    overlays.pageBreaks = frame.pageBreaks;
    overlays.pills = frame.pills;
    overlays.perf = frame.perf;
    m_overlays.paint(painter, overlays);
}

void EditorPainter::paintWorkspace(QPainter& painter, const Frame& frame) const {
    const Theme& theme = *frame.theme;
    // An opaque sheet is filled over the workspace afterwards: the pixels it covers whole are
    // left out (a pixel in from each of its edges, whatever the rounding of its fill).
    QRegion area(frame.dirty);
    if (QColor(theme.paperBackground).alpha() == 255 &&
        frame.viewToViewport.type() <= QTransform::TxScale) {
        const QRectF sheet =
            frame.viewToViewport.mapRect(EditorPageGeometry::paperRect(frame.sheetHeight));
        area -=
            QRect(QPoint(int(std::ceil(sheet.left())) + 1, int(std::ceil(sheet.top())) + 1),
                  QPoint(int(std::floor(sheet.right())) - 2, int(std::floor(sheet.bottom())) - 2));
    }
    // The gutter tint of the light and sepia themes.
    double alpha = 0;
    if (theme.id == QLatin1String("sepia")) {
        alpha = 0.15;
    } else if (theme.id == QLatin1String("light")) {
        alpha = 0.1;
    }
    QColor tint = theme.paperAlt;
    tint.setAlphaF(float(tint.alphaF() * alpha));
    const QColor workspace(theme.workspaceBackground);
    // The tint over the opaque workspace colour comes to one colour: filled at once, where the
    // device's pixels tell it exactly.
    const std::optional<QColor> tinted =
        alpha > 0 ? blendedOnDevice(painter, workspace, tint) : std::optional<QColor>(workspace);
    for (const QRect& rect : area) {
        if (tinted) {
            painter.fillRect(rect, *tinted);
            continue;
        }
        painter.fillRect(rect, workspace);
        painter.fillRect(rect, tint);
    }
}

void EditorPainter::paintPaper(QPainter& painter, const Frame& frame,
                               const QRectF& viewClip) const {
    // Only what lies in the area painted (grown by a little, so that no pixel at its edge is
    // left out by rounding) is filled: a long script's sheet is tens of thousands of points high.
    const QRectF area = viewClip.adjusted(-2, -2, 2, 2);
    const QRectF paper = EditorPageGeometry::paperRect(frame.sheetHeight);
    const QColor paperColour(frame.theme->paperBackground);
    // An opaque sheet filled without antialiasing under a scale covers its pixels whole (its
    // edges round as those of the shadow's fills do), so no shadow need be drawn under it.
    const bool covers = paperColour.alpha() == 255 &&
                        painter.transform().type() <= QTransform::TxScale &&
                        !painter.testRenderHint(QPainter::Antialiasing);
    paintShadow(painter, paper, covers ? paper : QRectF(), area);
    painter.fillRect(paper.intersected(area), paperColour);
}

void EditorPainter::paintShadow(QPainter& painter, const QRectF& paper, const QRectF& covered,
                                const QRectF& area) const {
    // The blurred rectangle under the sheet, moved down: four corner tiles and the four edges
    // between them. What lies under the sheet is covered by it afterwards. The gradients are
    // fixed to the sheet, so a part of an edge draws the pixels the whole edge would there.
    const QRectF shadow = paper.translated(0, shadowOffset);
    const double r = kReach;
    const std::array<QImage, 4>& corners = cornerImages();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF tile(2 * r, 2 * r);
    const auto corner = [&](QPointF centre, const QImage& image) {
        const QRectF target(centre - QPointF(r, r), tile);
        if (target.intersects(area)) {
            painter.drawImage(target, image);
        }
    };
    corner(shadow.topLeft(), corners[0]);
    corner(shadow.topRight(), corners[1]);
    corner(shadow.bottomLeft(), corners[2]);
    corner(shadow.bottomRight(), corners[3]);
    const double left = shadow.left();
    const double right = shadow.right();
    const double top = shadow.top();
    const double bottom = shadow.bottom();
    const auto edge = [&](const QRectF& rect, const QLinearGradient& gradient) {
        for (const QRectF& part : uncovered(rect.intersected(area), covered)) {
            painter.fillRect(part, gradient);
        }
    };
    if (bottom - top > 2 * r) {
        edge(QRectF(left - r, top + r, 2 * r, bottom - top - 2 * r),
             edgeGradient(QPointF(left - r, 0), QPointF(left + r, 0)));
        edge(QRectF(right - r, top + r, 2 * r, bottom - top - 2 * r),
             edgeGradient(QPointF(right + r, 0), QPointF(right - r, 0)));
    }
    if (right - left > 2 * r) {
        edge(QRectF(left + r, top - r, right - left - 2 * r, 2 * r),
             edgeGradient(QPointF(0, top - r), QPointF(0, top + r)));
        edge(QRectF(left + r, bottom - r, right - left - 2 * r, 2 * r),
             edgeGradient(QPointF(0, bottom + r), QPointF(0, bottom - r)));
    }
    painter.restore();
}

void EditorPainter::paintText(QPainter& painter, const Frame& frame, const QRectF& viewClip) const {
    const Theme& theme = *frame.theme;
    painter.save();
    painter.translate(frame.containerOrigin);
    QAbstractTextDocumentLayout::PaintContext context;
    context.cursorPosition = -1;
    context.clip = viewClip.translated(-frame.containerOrigin);
    context.palette.setColor(QPalette::Text, QColor(theme.bodyText));
    const bool underlines = frame.spelling && !frame.spelling->misspellings().empty();
    qsizetype from = 0;
    qsizetype to = 0;
    if (frame.decorations || underlines || (frame.find && !frame.find->findMatchRanges().empty())) {
        from = TextLayoutQueries::hitTest(m_document, context.clip.topLeft());
        to = TextLayoutQueries::hitTest(
            m_document, QPointF(EditorPageGeometry::textColumnWidth, context.clip.bottom()));
    }
    TextPaint decorations;
    if (frame.decorations || (frame.find && !frame.find->findMatchRanges().empty())) {
        if (frame.decorations) {
            decorations = frame.decorations(from, to);
            context.selections = std::move(decorations.selections);
        }
        if (frame.find) {
            PerfInterval perf("draw.findHighlights", frame.perf);
            frame.find->drawFindHighlights(painter, theme, context.clip,
                                           TextRange{from, to - from});
        }
    }
    if (frame.underText) {
        frame.underText(painter, context.clip);
    }
    if (!frame.selection.isEmpty()) {
        QAbstractTextDocumentLayout::Selection s;
        s.cursor = QTextCursor(const_cast<QTextDocument*>(&m_document));
        s.cursor.setPosition(int(frame.selection.location));
        s.cursor.setPosition(int(frame.selection.end()), QTextCursor::KeepAnchor);
        s.format.setBackground(QColor(theme.selection));
        context.selections.append(s);
    }
    // The document's text system always lays it out with the screenplay layout, which draws
    // the colour runs; another layout would draw the text without them.
    if (auto* layout = qobject_cast<ScreenplayDocumentLayout*>(m_document.documentLayout())) {
        layout->draw(&painter, context, decorations.colours);
    } else {
        m_document.documentLayout()->draw(&painter, context);
    }
    if (underlines) {
        paintMisspellings(painter, *frame.spelling, QColor(theme.statusError), context.clip,
                          TextRange{from, to - from});
    }
    painter.restore();
}

void EditorPainter::paintMisspellings(QPainter& painter, const EditorSpellcheck& spelling,
                                      const QColor& colour, const QRectF& clip,
                                      TextRange visible) const {
    // The document's characters without the closing paragraph separator.
    const qsizetype total = std::max(0, m_document.characterCount() - 1);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour);
    pen.setWidthF(1);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A wave between two bands far apart that the paint's clip spans would be built and stroked
    // for nothing.
    const PaintedPixels painted(painter);
    // The words lie in text order: from the first that reaches the span to the last that starts
    // in it.
    const std::vector<EditorSpellcheck::Misspelling>& words = spelling.misspellings();
    const auto first = std::partition_point(words.begin(), words.end(),
                                            [&](const EditorSpellcheck::Misspelling& word) {
                                                return word.range.end() < visible.location;
                                            });
    for (auto it = first; it != words.end() && it->range.location <= visible.end(); ++it) {
        const EditorSpellcheck::Misspelling& word = *it;
        const TextRange clipped = word.range.clamped(total);
        if (clipped.isEmpty()) {
            continue;
        }
        for (const QRectF& rect : TextLayoutQueries::rangeRects(m_document, clipped)) {
            if (!rect.intersects(clip) || rect.width() <= 0 || !painted.reach(rect, 2)) {
                continue;
            }
            m_waves.draw(painter, rect);
        }
    }
    painter.restore();
}

void EditorPainter::paintCaret(QPainter& painter, const Frame& frame) const {
    if (!frame.caretShown) {
        return;
    }
    const qsizetype position = frame.selection.end();
    QRectF caret = TextLayoutQueries::caretRect(m_document, position, frame.caretLineStyle)
                       .translated(frame.containerOrigin);
    if (frame.compositionCaret) {
        // The caret stands inside the composition.
        if (const std::optional<double> x = TextLayoutQueries::compositionCaretX(
                m_document, position, *frame.compositionCaret)) {
            caret.moveLeft(frame.containerOrigin.x() + *x);
        }
    }
    painter.fillRect(caret, QColor(frame.theme->caret));
}

}  // namespace vivevod
