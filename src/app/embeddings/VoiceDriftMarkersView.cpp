/*
 * Draws the drift markers as a transparent widget over the editor's viewport and opens a popover
 * when a dot is pressed. updateMarkers() turns flags into dots, which hold a flag, a text cursor
 * and a copy of the paragraph's text, but no position. Painting and hit testing work out the
 * geometry afresh from those, so scrolling, zooming and editing need only a repaint. The widget
 * lets the mouse through, so an event filter on the viewport catches the presses. Ignoring a line
 * goes to the store first, then rebuilds the dots from the provider's list.
 */
#include "embeddings/VoiceDriftMarkersView.h"

#include "editor/engine/EditorEngine.h"
#include "editor/engine/TextAttributeKey.h"
#include "editor/view/EditorViewport.h"
#include "editor/view/ViewMotion.h"
#include "embeddings/VoiceDriftPopoverView.h"
#include "embeddings/VoiceDriftStore.h"
#include "platform/SettingsSignals.h"
#include "platform/UserDefaults.h"
#include "text/ScreenplayText.h"
#include "windowing/CommandNames.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <cmath>
#include <memory>

namespace vivevod {
namespace {

// In view points, before zoom. The offset and the minimum both place the dot's centre, not its
// left edge.
constexpr double kDotSize = 9;
constexpr double kDotOffset = 16;
constexpr double kDotMinimumX = 8;
constexpr double kCoordinateLimit = 1e9;

// isValid() already demands a positive size but lets an infinite width through, hence the finite
// checks.
bool usable(const QRectF& r) {
    return r.isValid() && std::isfinite(r.x()) && std::isfinite(r.y()) &&
           std::isfinite(r.width()) && std::isfinite(r.height()) && r.width() > 0 &&
           r.height() > 0 && std::abs(r.left()) < kCoordinateLimit &&
           std::abs(r.right()) < kCoordinateLimit && std::abs(r.top()) < kCoordinateLimit &&
           std::abs(r.bottom()) < kCoordinateLimit;
}

QString trimmed(const QString& text) {
    return text::trimmedWhitespaceAndNewlines(text);
}

// Looks at the attributes of the paragraph's first position only and takes them to stand for the
// whole paragraph.
bool isProposal(EditorEngine& engine, const QTextBlock& block) {
    return textattr::has(engine.textStorage().attributes(block.position()),
                         TextAttributeKey::proposedEdit);
}

}  // namespace

VoiceDriftMarkersView::VoiceDriftMarkersView(const EditorViewParts& view, VoiceDriftStore& store,
                                             UserDefaults& defaults)
    : QWidget(view.view->viewport()), m_view(view), m_store(store), m_defaults(defaults) {
    setObjectName(QStringLiteral("voiceDriftMarkers"));
    // Presses must fall through to the viewport, where eventFilter() sees them before the text
    // does.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(view.view->viewport()->rect());
    view.view->viewport()->installEventFilter(this);
    connect(view.motion, &ViewMotion::scrolled, this, [this] { update(); });
    connect(view.motion, &ViewMotion::zoomChanged, this, [this] { update(); });
    // An edit only repaints: paragraphGeometry() then leaves out dots whose paragraph no longer
    // has its recorded text.
    connect(view.document->textStorage().document(), &QTextDocument::contentsChanged, this,
            [this] { update(); });
    connect(&SettingsSignals::shared(), &SettingsSignals::voiceDriftHintsChanged, this,
            [this] { refreshMarkers(); });
    // A child created after its parent is already on screen stays hidden until it is shown
    // explicitly.
    show();
}

VoiceDriftMarkersView::~VoiceDriftMarkersView() {
    if (m_popover) {
        m_popover->close();
    }
}

// Looks the overlay up by the object name set in the constructor. The result is null when the
// viewport has no such direct child.
VoiceDriftMarkersView* VoiceDriftMarkersView::of(const EditorViewParts& view) {
    return view.view->viewport()->findChild<VoiceDriftMarkersView*>(
        QStringLiteral("voiceDriftMarkers"), Qt::FindDirectChildrenOnly);
}

QColor VoiceDriftMarkersView::severityColor(VoiceDriftSeverity severity) {
    switch (severity) {
        case VoiceDriftSeverity::subtle:
            return QColor::fromRgbF(1.0f, 0.8f, 0.0f, 0.55f);
        case VoiceDriftSeverity::moderate:
            return QColor::fromRgbF(1.0f, 0.584f, 0.0f, 0.65f);
        case VoiceDriftSeverity::strong:
            return QColor::fromRgbF(1.0f, 0.231f, 0.188f, 0.75f);
    }
    return {};
}

// Checks the text twice: it must equal the element's content, and it must lie inside the paragraph
// reached by counting. Empty text is refused first, because contains() would find it in any
// paragraph.
std::optional<int> VoiceDriftMarkersView::paragraphBlock(EditorEngine& engine,
                                                         const VoiceDriftFlag& flag) {
    const QString wanted = trimmed(flag.text);
    if (wanted.isEmpty() || flag.elementIndex < 0) {
        return std::nullopt;
    }
    const std::vector<ScriptElement> elements = engine.elements();
    if (flag.elementIndex >= qsizetype(elements.size()) ||
        trimmed(elements[std::size_t(flag.elementIndex)].content.value_or(QString())) != wanted) {
        return std::nullopt;
    }
    // Counts elements while walking blocks, so the two numbers can differ. With blocks A, a
    // proposal and B, element 1 is B, and the block number returned is 2.
    qsizetype index = 0;
    for (QTextBlock block = engine.textStorage().document()->begin(); block.isValid();
         block = block.next()) {
        if (isProposal(engine, block)) {
            continue;
        }
        if (index == flag.elementIndex) {
            // The element's text without its force or centring marks lies inside the paragraph.
            if (!trimmed(block.text()).contains(wanted)) {
                return std::nullopt;
            }
            return block.blockNumber();
        }
        ++index;
    }
    return std::nullopt;
}

void VoiceDriftMarkersView::clear() {
    m_dots.clear();
    if (m_popover) {
        m_popover->close();
    }
    // WA_DeleteOnClose deletes the popover later, from the event loop. Without this reset
    // activePopover() would still return the closed one until then.
    m_popover = nullptr;
    update();
}

void VoiceDriftMarkersView::updateMarkers(const std::vector<VoiceDriftFlag>& flags) {
    // Comes before the early return, so switching the hints off or passing an empty list also
    // removes the dots already there.
    clear();
    if (!m_defaults.boolForKey(QString::fromLatin1(hintsEnabledKey)) || flags.empty()) {
        return;
    }
    EditorEngine& engine = *m_view.document;
    for (const VoiceDriftFlag& flag : flags) {
        const std::optional<int> number = paragraphBlock(engine, flag);
        if (!number) {
            continue;
        }
        const QTextBlock block = engine.textStorage().document()->findBlockByNumber(*number);
        // The cursor moves with text inserted above the paragraph, while the text copy reveals
        // changes to the paragraph itself.
        Dot dot{flag, QTextCursor(block), trimmed(block.text())};
        const std::optional<Geometry> laidOut = paragraphGeometry(dot);
        if (!laidOut || !dotFrameInView(*laidOut)) {
            continue;
        }
        m_dots.push_back(std::move(dot));
    }
    update();
}

void VoiceDriftMarkersView::refreshMarkers() {
    updateMarkers(m_provider ? m_provider() : std::vector<VoiceDriftFlag>());
}

std::optional<VoiceDriftMarkersView::Geometry> VoiceDriftMarkersView::paragraphGeometry(
    const Dot& dot) const {
    const QTextBlock block = dot.paragraph.block();
    // An edited paragraph yields no geometry, so its marker is neither drawn nor clickable. The
    // dot stays in the list, so the marker returns if the edit is undone.
    if (!block.isValid() || trimmed(block.text()) != dot.text) {
        return std::nullopt;
    }
    const QTextLayout* layout = block.layout();
    if (layout == nullptr || layout->lineCount() == 0) {
        return std::nullopt;
    }
    const QPointF origin = m_view.viewport->geometry().containerOrigin() + layout->position();
    Geometry result;
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        const QRectF rect = line.naturalTextRect().translated(origin);
        // An empty line gets no underline, but it still extends the bounds that centre the dot
        // vertically.
        if (rect.width() > 0) {
            result.lines.push_back(rect);
        }
        result.bounds = result.bounds.isNull() ? rect : result.bounds.united(rect);
    }
    if (!usable(result.bounds)) {
        return std::nullopt;
    }
    return result;
}

std::optional<QRectF> VoiceDriftMarkersView::dotFrameInView(const Geometry& geometry) const {
    // With text starting at 100 the centre is at 84 and the frame spans 79.5 to 88.5. With text at
    // 20, 20 - 16 = 4 is raised to 8, giving 3.5 to 12.5.
    const double x = std::max(kDotMinimumX, geometry.bounds.left() - kDotOffset);
    const double y = geometry.bounds.center().y();
    const QRectF frame(x - kDotSize / 2, y - kDotSize / 2, kDotSize, kDotSize);
    return usable(frame) ? std::optional<QRectF>(frame) : std::nullopt;
}

std::optional<QRectF> VoiceDriftMarkersView::dotFrame(const Dot& dot) const {
    const std::optional<Geometry> laidOut = paragraphGeometry(dot);
    if (!laidOut) {
        return std::nullopt;
    }
    const std::optional<QRectF> frame = dotFrameInView(*laidOut);
    if (!frame) {
        return std::nullopt;
    }
    return m_view.viewport->viewToViewport().mapRect(*frame);
}

void VoiceDriftMarkersView::paintEvent(QPaintEvent*) {
    if (m_dots.empty()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QTransform toViewport = m_view.viewport->viewToViewport();
    const double zoom = m_view.viewport->geometry().zoom();
    QColor ring = palette().color(QPalette::Base);
    ring.setAlphaF(0.6f);
    for (const Dot& dot : m_dots) {
        const std::optional<Geometry> laidOut = paragraphGeometry(dot);
        if (!laidOut) {
            continue;
        }
        const QColor color = severityColor(dot.flag.severity);
        // The painter is not scaled, only the rectangles are mapped, so the pen takes the zoom
        // itself: 2.4 pixels at zoom 2, but 1 rather than 0.6 at zoom 0.5.
        QPen underline(color, std::max(1.0, 1.2 * zoom), Qt::DotLine, Qt::RoundCap);
        p.setPen(underline);
        for (const QRectF& line : laidOut->lines) {
            const QRectF onScreen = toViewport.mapRect(line);
            const double y = onScreen.bottom() - 0.5;
            p.drawLine(QPointF(onScreen.left(), y), QPointF(onScreen.right(), y));
        }
        if (const std::optional<QRectF> frame = dotFrameInView(*laidOut)) {
            const QRectF onScreen = toViewport.mapRect(*frame);
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(onScreen);
            p.setPen(QPen(ring, 1));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(onScreen);
        }
    }
}

bool VoiceDriftMarkersView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_view.view->viewport()) {
        if (event->type() == QEvent::Resize) {
            // No layout manages the overlay, so it has to follow the viewport's size by hand.
            setGeometry(m_view.view->viewport()->rect());
        } else if (event->type() == QEvent::MouseButtonPress && !m_dots.empty()) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // The first dot in list order wins where frames overlap. Returning true keeps the
            // press from the text, so the caret does not move.
            for (const Dot& dot : m_dots) {
                const std::optional<QRectF> frame = dotFrame(dot);
                if (frame && frame->contains(mouse->position())) {
                    showPopover(dot);
                    return true;
                }
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void VoiceDriftMarkersView::showPopover(const Dot& dot) {
    if (m_popover) {
        m_popover->close();
    }
    const std::optional<QRectF> frame = dotFrame(dot);
    if (!frame) {
        return;
    }
    QPointer<VoiceDriftMarkersView> self(this);
    // Copied because `dot` may refer into m_dots, which the refresh after a dismissal clears.
    const VoiceDriftFlag flag = dot.flag;
    // The callback has to exist before the popover it closes, so it holds a shared slot that is
    // filled once the popover is built.
    auto popoverSlot = std::make_shared<QPointer<VoiceDriftPopoverView>>();
    auto* popover = new VoiceDriftPopoverView(
        flag,
        [this, self, popoverSlot, flag] {
            m_store.dismiss(flag);
            if (*popoverSlot) {
                (*popoverSlot)->close();
            }
            // Queued so that the rebuild runs after the button's click handler has returned.
            QMetaObject::invokeMethod(
                this,
                [self] {
                    if (self) {
                        self->refreshMarkers();
                    }
                },
                Qt::QueuedConnection);
        },
        this);
    *popoverSlot = popover;
    popover->adjustSize();
    // The overlay shares the viewport's origin, so the frame can be mapped from this widget. A
    // frame ending at 88.5 puts the popover at 93; a centre at 300 and a height of 200 put its top
    // at 200.
    const QPoint anchor =
        mapToGlobal(QPoint(int(std::ceil(frame->right())) + 4,
                           int(frame->center().y()) - popover->sizeHint().height() / 2));
    popover->move(anchor);
    popover->show();
    m_popover = popover;
}

}  // namespace vivevod
