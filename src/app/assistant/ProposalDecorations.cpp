/*
 * Shows pending script edits in the editor: coloured grounds and strike lines on a
 * mouse-transparent layer, and one small accept/reject capsule for each edit found in the text.
 * refresh() is the full pass: it discards the capsules, walks the text for paragraphs marked with
 * an edit's id, fills m_paint and m_capsules and ends in place(). place() only positions, so
 * scrolling, zooming and resizing call it alone, while text changes go through scheduleRefresh(),
 * which merges them into one later pass. The layer paints from m_paint, and a click on a capsule
 * goes to the assistant, whose edit store signals the next refresh().
 */
#include "assistant/ProposalDecorations.h"

#include "assistant/PanelStyle.h"

#include "assistant/DocumentAssistant.h"
#include "editor/engine/EditorEngine.h"
#include "editor/view/EditorViewport.h"
#include "editor/view/SymbolPainter.h"
#include "editor/view/ViewMotion.h"
#include "renderkit/widgets/ThemeStore.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <limits>
#include <map>

namespace vivevod {

using namespace panelstyle;

namespace {

const QColor systemRed(255, 59, 48);
const QColor systemGreen(52, 199, 89);
// The space between two capsules stacked on neighbouring lines.
constexpr int capsuleGap = 2;

// The line rectangles of the paragraph at `range` in text-container points.
std::vector<std::pair<QRectF, double>> lineRects(QTextDocument& document, TextRange range) {
    // Each entry pairs a line's rectangle with its ascent, which the strike line needs. A position
    // outside the document gives an invalid block and so an empty list, which callers must expect.
    std::vector<std::pair<QRectF, double>> rects;
    const QTextBlock block = document.findBlock(int(range.location));
    if (!block.isValid() || document.documentLayout() == nullptr) {
        return rects;
    }
    const QRectF bounds = document.documentLayout()->blockBoundingRect(block);
    const QTextLayout* layout = block.layout();
    if (layout == nullptr) {
        return rects;
    }
    const QPointF origin(layout->position().x(), bounds.top());
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        // Where the line's text starts once aligned: a centred cue or a right-aligned
        // transition starts well inside the line.
        const double left = line.cursorToX(line.textStart());
        // The width is that of the text, not of the column, with a floor of 6 so that an empty
        // line still shows a ground.
        const QRectF rect(origin.x() + left, origin.y() + line.y(),
                          std::max(6.0, line.naturalTextWidth()), line.height());
        rects.emplace_back(rect, line.ascent());
    }
    if (rects.empty()) {
        rects.emplace_back(QRectF(bounds.left(), bounds.top(), 6, std::max(1.0, bounds.height())),
                           bounds.height() * 0.8);
    }
    return rects;
}

}  // namespace

// Paints the grounds and strike lines over the viewport, under the capsules.
class ProposalDecorations::Layer final : public QWidget {
  public:
    // The layer reads its owner's data through a plain reference, so it must not outlive the
    // owner; the owner's destructor deletes it. Mouse events pass through to the editor beneath.
    Layer(ProposalDecorations& owner, QWidget* parent) : QWidget(parent), m_owner(owner) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const EditorViewParts& view = m_owner.m_view;
        const Paint& paint = m_owner.m_paint;
        if (!view || (paint.old.empty() && paint.proposed.empty())) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The translation is applied after the transform is set, so the origin is in view units
        // and is scaled along with the text. place() maps its points by the same chain; if the two
        // differed, capsules would drift away from their lines when zoomed.
        painter.setTransform(view.viewport->viewToViewport());
        painter.translate(view.viewport->geometry().containerOrigin());
        QTextDocument& document = *view.document->textStorage().document();
        for (const TextRange& range : paint.proposed) {
            for (const auto& [rect, ascent] : lineRects(document, range)) {
                painter.fillRect(rect, withAlpha(systemGreen, 0.18));
            }
        }
        for (const TextRange& range : paint.old) {
            for (const auto& [rect, ascent] : lineRects(document, range)) {
                painter.fillRect(rect, withAlpha(systemRed, 0.08));
                // Rows at the minimum width of 6 hold little or no text and get a ground but no
                // strike line.
                if (rect.width() > 6) {
                    // Measured from the ascent, so the stroke follows the font size: with an
                    // ascent of 10 it lies 6.2 below the top of the line.
                    const double y = rect.top() + ascent * 0.62;
                    painter.setPen(QPen(withAlpha(systemRed, 0.85), 1.0));
                    painter.drawLine(QPointF(rect.left(), y), QPointF(rect.right(), y));
                }
            }
        }
    }

  private:
    ProposalDecorations& m_owner;
};

ProposalCapsule::ProposalCapsule(DocumentAssistant& assistant, const QUuid& id, QWidget* parent)
    : QWidget(parent), m_assistant(&assistant), m_id(id) {
    setObjectName(QString::fromLatin1(overlayName));
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    // Each margin is 3 of padding plus the inset that paintEvent() leaves outside the capsule's
    // body: 4 left and right, 2 above, 4 below. Change the two together. The width comes to 7 + 18
    // + 4 + 18 + 7 = 50 and the height to 5 + 16 + 7 = 28.
    row->setContentsMargins(3 + 4, 3 + 2, 3 + 4, 3 + 4);
    row->setSpacing(4);
    const auto makeButton = [this](const QString& help) {
        auto* button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setFixedSize(18, 16);
        button->setIconSize(QSize(10, 10));
        button->setToolTip(help);
        button->setCursor(Qt::PointingHandCursor);
        return button;
    };
    m_reject = makeButton(QStringLiteral("Reject this change"));
    m_reject->setAccessibleName(QStringLiteral("Reject"));
    m_accept = makeButton(QStringLiteral("Accept this change"));
    m_accept->setAccessibleName(QStringLiteral("Accept"));
    row->addWidget(m_reject);
    row->addWidget(m_accept);
    const auto resolve = [this](bool accept) {
        // The capsule goes with the pass that follows; act on a copy of what it holds.
        const QPointer<DocumentAssistant> owner = m_assistant;
        const QUuid proposal = m_id;
        if (owner) {
            owner->resolve(proposal, accept);
        }
    };
    connect(m_reject, &QToolButton::clicked, this, [resolve] { resolve(false); });
    connect(m_accept, &QToolButton::clicked, this, [resolve] { resolve(true); });
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, int(0.18 * 255)));
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 3);
    setGraphicsEffect(shadow);
    // Needs both buttons to exist. It must also come before adjustSize(), so that the size is
    // taken from the finished content.
    applyTheme();
    adjustSize();
    if (width() == 0 && height() == 0) {
        resize(64, 22);
    }
}

// Colours the buttons from the current theme. A theme change does not come through here for
// existing capsules: it triggers refresh(), which builds new ones whose constructor calls this.
void ProposalCapsule::applyTheme() {
    const Theme& theme = ThemeStore::shared().current();
    const QColor secondary = theme.isDark() ? QColor(235, 235, 245, 153) : QColor(60, 60, 67, 153);
    m_reject->setIcon(SymbolPainter::icon(QStringLiteral("xmark"), secondary, 10));
    m_accept->setIcon(SymbolPainter::icon(QStringLiteral("checkmark"), Qt::white, 10));
    const QColor accent = theme.accent;
    const QColor secondaryFill = withAlpha(secondary, 0.18);
    // The fill is translucent, so the name is written with its alpha part; the plain form would
    // turn it opaque.
    m_reject->setStyleSheet(QStringLiteral("QToolButton{border:none;border-radius:8px;"
                                           "background:%1;}")
                                .arg(secondaryFill.name(QColor::HexArgb)));
    m_accept->setStyleSheet(QStringLiteral("QToolButton{border:none;border-radius:8px;"
                                           "background:%1;}")
                                .arg(accent.name(QColor::HexArgb)));
    update();
}

void ProposalCapsule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme& theme = ThemeStore::shared().current();
    // The inset leaves room inside the widget for the shadow, which falls downwards, hence more
    // space below than above. At 50 by 28 the body is 42 by 22, and the radius of half its height,
    // 11, makes the ends round.
    const QRectF body = QRectF(rect()).adjusted(4, 2, -4, -4);
    QPainterPath capsule;
    capsule.addRoundedRect(body, body.height() / 2, body.height() / 2);
    const QColor material = theme.isDark() ? QColor(44, 44, 46, 235) : QColor(250, 250, 252, 235);
    painter.fillPath(capsule, material);
    const QColor stroke = theme.isDark() ? QColor(235, 235, 245) : QColor(60, 60, 67);
    painter.setPen(QPen(withAlpha(stroke, 0.25), 0.5));
    painter.drawPath(capsule);
}

ProposalDecorations::ProposalDecorations(const EditorViewParts& view, DocumentAssistant& assistant)
    : QObject(view.view), m_view(view), m_assistant(&assistant) {
    // The layer has to exist before refresh() runs at the end, since place() returns early without
    // it.
    m_layer = new Layer(*this, view.view->viewport());
    m_layer->setGeometry(view.view->viewport()->rect());
    m_layer->show();
    view.view->viewport()->installEventFilter(this);
    // A change to the edits refreshes at once, whereas the text signals below are merged, as a
    // single edit may raise several of them.
    connect(&assistant.pendingEdits(), &PendingScriptEditsStore::editsChanged, this,
            &ProposalDecorations::refresh);
    EditorEngine& engine = *view.document;
    connect(&engine, &EditorEngine::textReplaced, this, &ProposalDecorations::scheduleRefresh);
    connect(&engine, &EditorEngine::loaded, this, &ProposalDecorations::scheduleRefresh);
    connect(&engine, &EditorEngine::pagesPublished, this, &ProposalDecorations::scheduleRefresh);
    // Scrolling and zooming leave the text ranges as they are, so moving the existing widgets is
    // enough.
    connect(view.motion, &ViewMotion::scrolled, this, &ProposalDecorations::place);
    connect(view.motion, &ViewMotion::zoomChanged, this, &ProposalDecorations::place);
    connect(&ThemeStore::shared(), &ThemeStore::currentChanged, this,
            &ProposalDecorations::refresh);
    // Edits may already be pending when the decorations are made, and no signal would announce
    // those.
    refresh();
}

// The capsules and the layer are children of the viewport, not of this object, so they would stay
// behind, the layer with a dangling reference to its owner. One that the viewport has already
// destroyed reads as null here, and deleting null does nothing.
ProposalDecorations::~ProposalDecorations() {
    for (auto& [capsule, range] : m_capsules) {
        delete capsule.data();
    }
    delete m_layer.data();
}

bool ProposalDecorations::eventFilter(QObject* watched, QEvent* event) {
    // Observes the resize without consuming it, so the viewport still handles the event itself.
    if (event->type() == QEvent::Resize && m_view && watched == m_view.view->viewport()) {
        place();
    }
    return QObject::eventFilter(watched, event);
}

std::vector<ProposalCapsule*> ProposalDecorations::capsules() const {
    std::vector<ProposalCapsule*> list;
    for (const auto& [capsule, range] : m_capsules) {
        if (capsule) {
            list.push_back(capsule);
        }
    }
    return list;
}

// Does nothing while a pass is already waiting or while nothing is on show, which keeps ordinary
// typing free of text walks. The first proposal does not depend on this path, as editsChanged
// calls refresh() directly.
void ProposalDecorations::scheduleRefresh() {
    if (m_scheduled || (m_paint.old.empty() && m_paint.proposed.empty() && m_capsules.empty())) {
        return;
    }
    m_scheduled = true;
    // The zero delay runs the pass on a later turn of the event loop, after the signals of the
    // current change. With this object as context, the call is dropped if the object is destroyed
    // first.
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        refresh();
    });
}

void ProposalDecorations::refresh() {
    for (auto& [capsule, range] : m_capsules) {
        if (capsule) {
            // A click can lead here from inside a capsule's own button handler, so deleting it at
            // once would destroy the sender of the running signal. Hiding it first takes it off
            // the screen without waiting for the deferred deletion.
            capsule->hide();
            capsule->deleteLater();
        }
    }
    m_capsules.clear();
    // Emptied before the early returns, so no stale ranges are painted when the view, the
    // assistant or the edits are gone.
    m_paint = {};
    if (!m_view || !m_assistant) {
        return;
    }
    const std::vector<PendingScriptEdit>& edits = m_assistant->pendingEdits().edits();
    if (edits.empty()) {
        if (m_layer) {
            // The last edit has been resolved: place() is not reached on this path, so the repaint
            // that wipes the old grounds is asked for here.
            m_layer->update();
        }
        return;
    }
    // One walk: the old and the proposed paragraphs of every id in the text.
    std::map<QString, std::vector<TextRange>> proposed;
    std::map<QString, std::vector<TextRange>> old;
    const TextStorage& storage = m_view.document->textStorage();
    const qsizetype length = storage.length();
    for (qsizetype at = 0; at < length;) {
        const TextRange paragraph = storage.paragraphRange(at);
        // An empty range would not move the position forward, and the walk would not end.
        if (paragraph.length <= 0) {
            break;
        }
        // The attributes at a paragraph's first character speak for the whole paragraph. The two
        // tests are independent, so a paragraph carrying both marks is entered in both maps.
        const TextAttributes attributes = storage.attributes(paragraph.location);
        if (const auto id = textattr::string(attributes, TextAttributeKey::proposedEdit)) {
            proposed[*id].push_back(paragraph);
        }
        if (const auto id = textattr::string(attributes, TextAttributeKey::proposedEditOriginal)) {
            old[*id].push_back(paragraph);
        }
        // Steps from paragraph to paragraph: with ranges 0 to 12 and 12 to 30, the walk visits 0
        // and 12 and stops at 30.
        at = paragraph.end();
    }
    for (const PendingScriptEdit& edit : edits) {
        // QUuid writes lower-case hex digits and the map lookup is case-sensitive, so the id is
        // raised to upper case to match the form in the text attributes.
        const QString id = edit.id.toString(QUuid::WithoutBraces).toUpper();
        const auto p = proposed.find(id);
        const auto o = old.find(id);
        if (o != old.end()) {
            m_paint.old.insert(m_paint.old.end(), o->second.begin(), o->second.end());
        }
        if (p != proposed.end()) {
            m_paint.proposed.insert(m_paint.proposed.end(), p->second.begin(), p->second.end());
        }
        std::optional<TextRange> at;
        // The capsule belongs at the first proposed paragraph, or at the first old one if nothing
        // is proposed in its place. An edit with neither in the text gets no capsule.
        if (p != proposed.end()) {
            at = p->second.front();
        } else if (o != old.end()) {
            at = o->second.front();
        }
        if (!at) {
            continue;
        }
        auto* capsule = new ProposalCapsule(*m_assistant, edit.id, m_view.view->viewport());
        m_capsules.emplace_back(capsule, *at);
    }
    place();
}

// Moves the layer and the capsules to match the current scroll, zoom and viewport size, without
// reading the edits again. The capsules keep their own size at each zoom level; just their anchor
// points are mapped.
void ProposalDecorations::place() {
    if (!m_view || !m_layer) {
        return;
    }
    m_layer->setGeometry(m_view.view->viewport()->rect());
    // Raised before the capsules, which are raised one by one below and so end up on top of the
    // grounds.
    m_layer->raise();
    const QTransform toViewport = m_view.viewport->viewToViewport();
    const QPointF origin = m_view.viewport->geometry().containerOrigin();
    QTextDocument& document = *m_view.document->textStorage().document();
    const double lineHeight = QFontMetricsF(QFont(QString(), 13)).lineSpacing();
    std::vector<std::pair<ProposalCapsule*, QPoint>> spots;
    for (auto& [capsule, range] : m_capsules) {
        if (!capsule) {
            continue;
        }
        const auto rects = lineRects(document, range);
        // A range without rectangles falls back to the top of the text and the height of a
        // 13-point line, so its capsule still gets a defined place.
        const double top = rects.empty() ? 0 : rects.front().first.top();
        // Centred on the paragraph's first line.
        const double line = rects.empty() ? lineHeight : rects.front().first.height();
        const QPointF right =
            toViewport.map(QPointF(EditorPageGeometry::viewWidth - 12, origin.y() + top));
        const QPointF firstLine = toViewport.map(QPointF(0, origin.y() + top + line / 2));
        const QSize size = capsule->size();
        // The mapped point is the capsule's right edge, so its width is taken off: 600 with a
        // width of 50 gives x = 550. Vertically it is centred: a line centre at 100 with a height
        // of 28 gives y = 86.
        spots.emplace_back(capsule, QPoint(int(std::lround(right.x())) - size.width(),
                                           int(std::lround(firstLine.y() - size.height() / 2.0))));
    }
    // A capsule is taller than a line of the script: the capsules of proposals on neighbouring
    // lines are stacked downwards, top to bottom, so that none hides another's buttons.
    std::stable_sort(spots.begin(), spots.end(),
                     [](const auto& a, const auto& b) { return a.second.y() < b.second.y(); });
    // The lowest integer lets the first capsule keep its own spot. With heights of 28 and wanted
    // tops of 86, 100 and 200, the first stays at 86, the second moves to 86 + 28 + 2 = 116, and
    // the third stays at 200 because the space above it ends at 146.
    int below = std::numeric_limits<int>::min();
    for (auto& [capsule, spot] : spots) {
        spot.setY(std::max(spot.y(), below));
        capsule->move(spot);
        // A child created under a visible parent starts hidden, so a new capsule first appears
        // here, once it is in position.
        capsule->show();
        capsule->raise();
        below = spot.y() + capsule->height() + capsuleGap;
    }
    // The layer's geometry may be unchanged after a scroll or zoom, which alone would cause no
    // repaint, yet the grounds have to move with the text.
    m_layer->update();
}

}  // namespace vivevod
