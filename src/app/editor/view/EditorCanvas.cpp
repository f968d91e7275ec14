#include "editor/view/EditorCanvas.h"

#include "NotificationCenter.h"
#include "PerfInterval.h"
#include "PerfRecorder.h"
#include "ScreenplayFonts.h"
#include "ScreenplayLayout.h"
#include "Theme.h"
#include "ThemeStore.h"
#include "editor/engine/EditorBuffer.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/EditorLogging.h"
#include "editor/engine/LivePagination.h"
#include "editor/engine/SpellcheckScheduler.h"
#include "editor/view/EditorDecorationHooks.h"
#include "editor/view/ScreenplayDocumentLayout.h"
#include "editor/view/TextViewDelegate.h"
#include "editor/view/TitlePageArea.h"
#include "model/CharacterStats.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <cmath>
#include <cstdio>
#include <map>

namespace vivevod {

// Remembers the last duration of every measured step (for the "[load]" line) and passes each
// on to the performance aggregator when one is installed.
class EditorCanvas::LoadTimings final : public PerfRecorder {
  public:
    explicit LoadTimings(EditorCanvas& view) : m_view(view) {}
    void record(const QString& label, double ms) override {
        m_last[label] = ms;
        if (m_view.m_outerPerf) {
            m_view.m_outerPerf->record(label, ms);
        }
    }
    double last(const QString& label) const {
        const auto it = m_last.find(label);
        return it == m_last.end() ? 0.0 : it->second;
    }
    void clear() { m_last.clear(); }

  private:
    EditorCanvas& m_view;
    std::map<QString, double> m_last;
};

namespace {

const Theme& currentTheme() {
    return ThemeStore::shared().current();
}

bool isFinite(double v) {
    return std::isfinite(v);
}

}  // namespace

EditorCanvas::EditorCanvas(QWidget* parent, NotificationCenter* center)
    : QAbstractScrollArea(parent),
      m_timings(std::make_unique<LoadTimings>(*this)),
      m_pointDevice(ScreenplayFonts::pointDevice()),
      m_center(center ? *center : NotificationCenter::defaultCenter()) {
    m_delegate = std::make_unique<TextViewDelegate>(*this);
    m_engine.setStyleSource(&m_style);
    m_engine.setViewHooks(this);
    m_engine.setPerfRecorder(m_timings.get());

    // The text system: a 432-point column of unbounded height, laid out at 72 dpi so that one
    // layout unit is one point whatever the screen.
    QTextDocument* document = m_engine.document();
    document->setDocumentMargin(0);
    document->setDefaultFont(m_style.bodyFont());
    document->setDocumentLayout(new ScreenplayDocumentLayout(document));
    document->documentLayout()->setPaintDevice(m_pointDevice.get());
    document->setTextWidth(textColumnWidth);
    QTextOption option = document->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document->setDefaultTextOption(option);
    m_cursor = QTextCursor(document);

    connect(document->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { documentSizeChanged(); });
    connect(document->documentLayout(), &QAbstractTextDocumentLayout::update, this,
            [this](const QRectF& rect) {
                const double top = containerOrigin().y();
                invalidateViewBand(rect.top() + top, rect.bottom() + top);
            });
    connect(document, &QTextDocument::contentsChanged, this, [this] {
        ++m_textEditVersion;
        // Characters may have moved under the caret without the selection changing.
        invalidateSelection();
    });
    connect(&m_engine, &EditorEngine::displayNeeded, this, [this] { engineNeedsDisplay(); });
    connect(&m_engine, &EditorEngine::selectionChanged, this, [this] { engineSelectionChanged(); });

    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setMouseTracking(true);
    viewport()->setAcceptDrops(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setSingleStep(20);

    m_caretBlink.setInterval(530);
    connect(&m_caretBlink, &QTimer::timeout, this, [this] {
        m_caretVisible = !m_caretVisible;
        // Only the caret's line band changes.
        const QRectF caret = caretGeometry(false).translated(containerOrigin());
        invalidateViewBand(caret.top(), caret.bottom());
    });

    registerObservers(m_center);
    updateScrollBars();
}

EditorCanvas::~EditorCanvas() {
    for (const ObserverToken& token : m_observers) {
        m_center.removeObserver(token);
    }
    m_engine.setViewHooks(nullptr);
    m_engine.setPerfRecorder(nullptr);
}

// ---------------------------------------------------------------- collaborators

EditorController* EditorCanvas::controller() const {
    return m_controller.data();
}

void EditorCanvas::setController(EditorController* controller) {
    m_controller = controller;
    m_engine.setController(controller);
    if (controller) {
        controller->setEngine(&m_engine);
    }
    updateTitlePageInset();
}

PerfRecorder* EditorCanvas::perfRecorder() {
    return m_timings.get();
}

void EditorCanvas::setPagination(LivePagination* pagination) {
    m_pagination = pagination;
    m_engine.setPagination(pagination);
}

void EditorCanvas::setSettings(const Settings& settings) {
    const bool markersChanged = settings.showFountainMarkers != m_settings.showFountainMarkers;
    m_settings = settings;
    m_engine.setShowFountainMarkers(settings.showFountainMarkers);
    if (markersChanged) {
        themeDidChange();
    }
    updateTitlePageInset();
}

void EditorCanvas::scheduleSpellcheck() {
    if (m_spellcheck) {
        m_spellcheck->scheduleSpellcheck();
    }
}

void EditorCanvas::setNeedsDisplay() {
    viewport()->update();
}

void EditorCanvas::engineNeedsDisplay() {
    // The engine asks for a redraw after an action. The paragraphs it changed were invalidated by
    // the layout as they changed, and the caret and selection whenever they moved; what is left
    // is the paint-time decoration layer, which is redrawn whole when it is connected.
    if (m_decorations) {
        setNeedsDisplay();
    }
}

void EditorCanvas::invalidateViewBand(double top, double bottom) {
    if (!(bottom >= top) || !isFinite(top) || !isFinite(bottom)) {
        setNeedsDisplay();
        return;
    }
    const QTransform transform = viewToViewport();
    const double y0 = transform.map(QPointF(0, top)).y();
    const double y1 = transform.map(QPointF(0, bottom)).y();
    const double height = viewport()->height();
    if (y1 < -4 || y0 > height + 4) {
        return;
    }
    // A couple of pixels either side for antialiased glyph edges and the caret's rounding.
    const int from = int(std::floor(std::max(-4.0, y0))) - 2;
    const int to = int(std::ceil(std::min(height + 4, y1))) + 2;
    viewport()->update(QRect(0, from, viewport()->width(), to - from));
}

QRectF EditorCanvas::selectionBand() const {
    const TextRange selection = m_engine.selectedRange();
    if (selection.isEmpty()) {
        return caretGeometry(false).translated(containerOrigin());
    }
    QTextDocument* document = const_cast<EditorEngine&>(m_engine).document();
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    const QTextBlock first = document->findBlock(int(selection.location));
    QTextBlock last = document->findBlock(int(selection.end()));
    if (!last.isValid()) {
        last = document->lastBlock();
    }
    if (!first.isValid() || !last.isValid()) {
        return QRectF();
    }
    const QRectF top = layout->blockBoundingRect(first);
    const QRectF bottom = layout->blockBoundingRect(last);
    return top.united(bottom).translated(containerOrigin());
}

void EditorCanvas::invalidateSelection() {
    if (!m_paintedSelectionBand.isNull()) {
        invalidateViewBand(m_paintedSelectionBand.top(), m_paintedSelectionBand.bottom());
    }
    const QRectF now = selectionBand();
    if (!now.isNull()) {
        invalidateViewBand(now.top(), now.bottom());
    }
}

// ---------------------------------------------------------------- observers

void EditorCanvas::registerObservers(NotificationCenter& center) {
    const auto add = [&](const char* name, std::function<void(const Notification&)> slot) {
        m_observers.push_back(center.addObserver(QString::fromLatin1(name), this, std::move(slot)));
    };
    const auto titlePageSteps = [this] {
        updateTitlePageInset();
        if (m_pagination) {
            m_pagination->scheduleRecompute();
        }
        setNeedsDisplay();
    };
    add("vivevod.titlePageVisibilityDidChange",
        [titlePageSteps](const Notification&) { titlePageSteps(); });
    add("vivevod.scriptMetadataDidChange", [this, titlePageSteps](const Notification& n) {
        if (n.object && (!m_controller || n.object != m_controller.data())) {
            return;  // another window's metadata
        }
        titlePageSteps();
    });
    add("vivevod.focusModeDidChange", [this](const Notification&) { overlayRefresh(); });
    add("vivevod.focusScopeDidChange", [this](const Notification&) { overlayRefresh(); });
    add("vivevod.authorshipVisibilityDidChange", [this](const Notification&) { overlayRefresh(); });
    add("vivevod.productionHighlightDidChange", [this](const Notification&) { overlayRefresh(); });
    add("vivevod.themeDidChange", [this](const Notification&) {
        themeDidChange();
        setNeedsDisplay();
    });
    add("vivevod.characterColorsDidChange", [this](const Notification&) {
        if (m_decorations) {
            m_decorations->applyCharacterColors();
            if (m_engine.textStorage().length() > 0) {
                m_decorations->applyRevisionDecorations(
                    TextRange{0, m_engine.textStorage().length()});
            }
        }
    });
}

void EditorCanvas::overlayRefresh() {
    if (m_decorations) {
        m_decorations->applyFocusDimming();
        m_decorations->applyAuthorshipTint();
        m_decorations->applyRehearseDim();
    }
    setNeedsDisplay();
}

// ---------------------------------------------------------------- theme

void EditorCanvas::themeDidChange() {
    const Theme& theme = currentTheme();
    TextStorage& storage = m_engine.textStorage();
    if (storage.length() == 0) {
        setNeedsDisplay();
        return;
    }
    const QColor body = theme.bodyText;
    const QColor synopsis = theme.folSynopsis;
    const QColor section = theme.folSection;
    const QColor note = theme.folNote;
    QColor marker = theme.dimGlyph;
    if (!m_settings.showFountainMarkers) {
        marker.setAlphaF(0.15f);
    }
    storage.performEditingTransaction([&] {
        storage.modifyAttributes(TextRange{0, storage.length()}, [&](TextAttributes& a) {
            QColor color = body;
            const ElementType type = textattr::elementType(a);
            if (type == ElementType::synopsis) {
                color = synopsis;
            } else if (type == ElementType::section) {
                color = section;
            }
            if (textattr::isTrue(a, TextAttributeKey::folNote)) {
                color = note;
            }
            if (textattr::isTrue(a, TextAttributeKey::forceMarkerChar)) {
                color = marker;
            }
            textattr::setForeground(a, color);
        });
    });
    if (m_decorations) {
        m_decorations->applyCharacterColors();
        m_decorations->applyRevisionDecorations(TextRange{0, storage.length()});
    }
    overlayRefresh();
}

// ---------------------------------------------------------------- load

void EditorCanvas::setAttributedString(const AttributedString& text) {
    PerfInterval whole("doc.setAttributedString", m_timings.get());
    m_timings->clear();
    clearPreedit();
    QElapsedTimer step;

    // Storage, selection and digests (the engine empties its caches first).
    m_engine.loadAttributedString(text);
    syncCursorFromEngine();

    step.start();
    {
        PerfInterval perf("doc.load.themeDidChange", m_timings.get());
        themeDidChange();
    }
    const double themeMs = double(step.nsecsElapsed()) / 1e6;

    step.restart();
    {
        PerfInterval perf("doc.load.paginate", m_timings.get());
        // The text is laid out here; the live paginator follows it.
        m_engine.document()->documentLayout()->documentSize();
        if (m_pagination) {
            m_pagination->scheduleRecompute();
        }
    }
    const double paginateMs = double(step.nsecsElapsed()) / 1e6;

    step.restart();
    {
        PerfInterval perf("doc.load.scheduleSpellcheck", m_timings.get());
        scheduleSpellcheck();
    }
    const double spellMs = double(step.nsecsElapsed()) / 1e6;

    std::printf(
        "[load] storage-apply %.0f ms \u00b7 theme %.0f ms \u00b7 paginate %.0f ms \u00b7 spell "
        "%.0f "
        "ms \u00b7 digest %.0f ms \u00b7 chars %d\n",
        m_timings->last(QStringLiteral("doc.load.storageApply")), themeMs, paginateMs, spellMs,
        m_timings->last(QStringLiteral("doc.load.extractDigest")), int(text.length()));
    std::fflush(stdout);

    updateScrollBars();
    if (m_skipLoadScrollReset) {
        m_skipLoadScrollReset = false;
        m_loadPinsViewportToTop = false;
        return;
    }
    m_loadPinsViewportToTop = true;
    if (showsTitlePage()) {
        m_typewriterScrollSuppressedUntil = QDateTime::currentDateTimeUtc().addMSecs(500);
    }
    QPointer<EditorCanvas> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_loadPinsViewportToTop) {
            self->m_loadPinsViewportToTop = false;
            self->verticalScrollBar()->setValue(0);
        }
    });
}

void EditorCanvas::paginatorDidUpdate(bool breaksChanged) {
    {
        PerfInterval perf("onUpdate.publishPageInfo", m_timings.get());
        m_engine.publishPageInfo();
    }
    {
        PerfInterval perf("onUpdate.publishOutline", m_timings.get());
        m_engine.publishOutline();
    }
    if (breaksChanged) {
        PerfInterval perf("onUpdate.needsDisplay", m_timings.get());
        setNeedsDisplay();
    }
}

void EditorCanvas::updateTitlePageInset() {
    const double wanted = showsTitlePage() ? titlePageVerticalInset : bodyVerticalInset;
    if (wanted == m_verticalInset) {
        return;
    }
    m_verticalInset = wanted;
    updateScrollBars();
    setNeedsDisplay();
}

// ---------------------------------------------------------------- queries

void EditorCanvas::setSelection(qsizetype from, qsizetype to) {
    m_engine.setSelection(from, to);
}

bool EditorCanvas::showsTitlePage() const {
    if (!m_controller || !m_controller->scriptMetadata()) {
        return false;
    }
    const ScriptMetadata& m = *m_controller->scriptMetadata();
    const bool on = m.showTitlePageInEditor.value_or(m_settings.titlePageVisible);
    if (!on) {
        return false;
    }
    for (const auto* field : {&m.title, &m.credit, &m.author, &m.source, &m.storyBy, &m.draftDate,
                              &m.contact, &m.copyright}) {
        if (field->has_value() && !(*field)->isEmpty()) {
            return true;
        }
    }
    return m.customFields.has_value() && !m.customFields->empty();
}

QRectF EditorCanvas::caretRect() const {
    return caretGeometry(true);
}

QRectF EditorCanvas::caretGeometry(bool withX) const {
    const TextRange selection = m_engine.selectedRange();
    const qsizetype total = m_engine.textStorage().length();
    const qsizetype position = std::clamp<qsizetype>(selection.end(), 0, total);
    QTextDocument* document = const_cast<EditorEngine&>(m_engine).document();
    const QTextBlock block = document->findBlock(int(position));
    if (!block.isValid()) {
        return QRectF(0, 0, 1, emptyLineCaretHeight);
    }
    const QRectF blockRect = document->documentLayout()->blockBoundingRect(block);
    const QTextLayout* layout = block.layout();
    const int relative = int(position - block.position());
    const QTextLine line = layout ? layout->lineForTextPosition(relative) : QTextLine();
    if (!line.isValid()) {
        return QRectF(0, blockRect.y(), 1, emptyLineCaretHeight);
    }
    // The horizontal place needs the line shaped; the vertical band does not.
    const double x = withX ? layout->position().x() + line.cursorToX(relative) : 0;
    const double y = layout->position().y() + line.y();
    // The empty last line holds no glyph: it has no height of its own.
    const bool emptyLastLine = block.length() == 1 && !block.next().isValid();
    const double height =
        emptyLastLine || line.height() <= 0 ? emptyLineCaretHeight : line.height();
    return QRectF(x, y, 1, height);
}

std::optional<qsizetype> EditorCanvas::characterIndex(QPointF viewportPosition) const {
    return hitTest(mapToView(viewportPosition));
}

qsizetype EditorCanvas::hitTest(QPointF viewPoint) const {
    QTextDocument* document = const_cast<EditorEngine&>(m_engine).document();
    const QPointF container = viewPoint - containerOrigin();
    const int position = document->documentLayout()->hitTest(container, Qt::FuzzyHit);
    return std::clamp<qsizetype>(position < 0 ? 0 : position, 0, m_engine.textStorage().length());
}

bool EditorCanvas::revealCue(const QString& named, bool forward) {
    const TextStorage& storage = m_engine.textStorage();
    const qsizetype total = storage.length();
    if (total == 0) {
        return false;
    }
    const QString target = CharacterStats::cueName(named);
    const qsizetype caretEnd = std::clamp<qsizetype>(m_engine.selectedRange().end(), 0, total);
    const auto matches = [&](TextRange paragraph) {
        const auto type = textattr::storedElementType(storage.attributes(paragraph.location));
        if (type != ElementType::character) {
            return false;
        }
        QString text = storage.substring(paragraph);
        text.remove(QLatin1Char('\n'));
        return CharacterStats::cueName(text) == target;
    };
    std::optional<qsizetype> found;
    if (forward) {
        qsizetype position = storage.paragraphRange(caretEnd).end();
        while (position < total) {
            const TextRange p = storage.paragraphRange(position);
            if (matches(p)) {
                found = p.location;
                break;
            }
            position = p.end();
        }
    } else {
        qsizetype position = 0;
        while (position < caretEnd && position < total) {
            const TextRange p = storage.paragraphRange(position);
            if (matches(p)) {
                found = p.location;
            }
            position = p.end();
        }
    }
    if (!found) {
        return false;
    }
    m_engine.setSelectedRange(TextRange{*found, 0});
    scrollViewRectToVisible(caretRect().translated(containerOrigin()));
    return true;
}

// ---------------------------------------------------------------- geometry

void EditorCanvas::setZoom(double zoom) {
    if (!(zoom > 0) || !isFinite(zoom)) {
        return;
    }
    const double clamped = std::clamp(zoom, minimumZoom, maximumZoom);
    if (std::abs(clamped - m_zoom) < 1e-9) {
        return;
    }
    const double top = scrollY();
    m_zoom = clamped;
    updateScrollBars();
    verticalScrollBar()->setValue(int(std::lround(top * m_zoom)));
    setNeedsDisplay();
    emit zoomChanged(m_zoom);
}

double EditorCanvas::viewHeight() const {
    return viewHeightFor(
        const_cast<EditorEngine&>(m_engine).document()->documentLayout()->documentSize().height());
}

double EditorCanvas::viewHeightFor(double documentHeight) const {
    return std::max(minimumViewHeight, documentHeight + 2 * m_verticalInset);
}

double EditorCanvas::pageOffsetX() const {
    const double available = viewport()->width();
    const double page = viewWidth * m_zoom;
    if (available > page) {
        return std::floor((available - page) * 0.5);
    }
    return -double(horizontalScrollBar()->value());
}

QTransform EditorCanvas::viewToViewport() const {
    QTransform t;
    t.translate(pageOffsetX(), double(m_topInset) - double(verticalScrollBar()->value()));
    t.scale(m_zoom, m_zoom);
    return t;
}

QPointF EditorCanvas::mapToView(QPointF viewportPosition) const {
    return viewToViewport().inverted().map(viewportPosition);
}

QPointF EditorCanvas::mapFromView(QPointF viewPoint) const {
    return viewToViewport().map(viewPoint);
}

void EditorCanvas::setContentInsets(int top, int bottom) {
    if (top == m_topInset && bottom == m_bottomInset) {
        return;
    }
    m_topInset = std::max(0, top);
    m_bottomInset = std::max(0, bottom);
    updateScrollBars();
    setNeedsDisplay();
}

double EditorCanvas::scrollY() const {
    return double(verticalScrollBar()->value()) / m_zoom;
}

bool EditorCanvas::scrollGuarded(double y, const char* caller) {
    if (!isFinite(y)) {
        qCWarning(lcEditor, "%s: refused to scroll to a non-finite position", caller);
        return false;
    }
    verticalScrollBar()->setValue(int(std::lround(std::max(0.0, y) * m_zoom)));
    return true;
}

void EditorCanvas::updateScrollBars() {
    const int viewportHeight = viewport()->height();
    const int contentHeight = int(std::ceil(m_topInset + viewHeight() * m_zoom + m_bottomInset));
    verticalScrollBar()->setRange(0, std::max(0, contentHeight - viewportHeight));
    verticalScrollBar()->setPageStep(std::max(1, viewportHeight));
    const int contentWidth = int(std::ceil(viewWidth * m_zoom));
    horizontalScrollBar()->setRange(0, std::max(0, contentWidth - viewport()->width()));
    horizontalScrollBar()->setPageStep(std::max(1, viewport()->width()));
}

void EditorCanvas::documentSizeChanged() {
    updateScrollBars();
    // The paper's foot moves with the text's end: repaint from the higher of the two ends to
    // below the shadow of the longer sheet.
    const double height = m_engine.document()->documentLayout()->documentSize().height();
    const double low = std::min(height, m_lastDocumentHeight);
    const double high = std::max(height, m_lastDocumentHeight);
    m_lastDocumentHeight = height;
    invalidateViewBand(low + containerOrigin().y(), viewHeightFor(high) + 32);
}

std::vector<qsizetype> EditorCanvas::lineStarts() const {
    std::vector<qsizetype> starts;
    QTextDocument* document = const_cast<EditorEngine&>(m_engine).document();
    document->documentLayout()->documentSize();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        if (!layout) {
            continue;
        }
        for (int i = 0; i < layout->lineCount(); ++i) {
            starts.push_back(block.position() + layout->lineAt(i).textStart());
        }
    }
    return starts;
}

void EditorCanvas::scrollViewRectToVisible(const QRectF& viewRect) {
    const double top = viewRect.top() * m_zoom + m_topInset;
    const double bottom = viewRect.bottom() * m_zoom + m_topInset;
    const int value = verticalScrollBar()->value();
    const int height = viewport()->height();
    if (top < value) {
        verticalScrollBar()->setValue(int(std::floor(top)));
    } else if (bottom > value + height) {
        verticalScrollBar()->setValue(int(std::ceil(bottom - height)));
    }
    if (viewport()->width() < viewWidth * m_zoom) {
        const double left = viewRect.left() * m_zoom;
        const double right = viewRect.right() * m_zoom;
        const int h = horizontalScrollBar()->value();
        if (left < h) {
            horizontalScrollBar()->setValue(int(std::floor(left)));
        } else if (right > h + viewport()->width()) {
            horizontalScrollBar()->setValue(int(std::ceil(right - viewport()->width())));
        }
    }
}

void EditorCanvas::ensureCaretVisible() {
    QRectF caret = caretRect().translated(containerOrigin());
    caret.adjust(-8, -8, 8, 8);
    scrollViewRectToVisible(caret);
}

// ---------------------------------------------------------------- engine hooks

void EditorCanvas::ensureLayout(TextRange range) {
    QTextDocument* document = m_engine.document();
    const QTextBlock block = document->findBlock(int(range.end()));
    if (block.isValid()) {
        document->documentLayout()->blockBoundingRect(block);
    }
}

QRectF EditorCanvas::glyphBoundingRect(TextRange range) {
    QTextDocument* document = m_engine.document();
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    QTextBlock block = document->findBlock(int(range.location));
    QRectF rect;
    while (block.isValid()) {
        const QRectF blockRect = layout->blockBoundingRect(block);
        rect = rect.isNull() ? blockRect : rect.united(blockRect);
        if (block.position() + block.length() > range.end() || range.isEmpty()) {
            break;
        }
        block = block.next();
    }
    return rect;
}

// ---------------------------------------------------------------- selection

void EditorCanvas::engineSelectionChanged() {
    if (!m_updatingSelection) {
        syncCursorFromEngine();
    }
    m_caretVisible = true;
    if (m_caretBlink.isActive()) {
        m_caretBlink.start();
    }
    m_delegate->textViewDidChangeSelection();
    invalidateSelection();
}

void EditorCanvas::syncCursorFromEngine() {
    const TextRange selection = m_engine.selectedRange();
    const qsizetype low = std::min(m_cursor.anchor(), m_cursor.position());
    const qsizetype high = std::max(m_cursor.anchor(), m_cursor.position());
    if (low == selection.location && high == selection.end()) {
        return;
    }
    m_cursor.setPosition(int(selection.location));
    m_cursor.setPosition(int(selection.end()), QTextCursor::KeepAnchor);
}

void EditorCanvas::setSelectionFromCursor(const QTextCursor& cursor) {
    m_cursor = cursor;
    m_updatingSelection = true;
    m_engine.setSelection(cursor.anchor(), cursor.position());
    m_updatingSelection = false;
}

// ---------------------------------------------------------------- painting

void EditorCanvas::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    paintWorkspace(painter, event->rect());
    const QTransform transform = viewToViewport();
    painter.setTransform(transform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintPaper(painter);
    if (showsTitlePage() && m_controller && m_controller->scriptMetadata()) {
        TitlePageArea::draw(painter, *m_controller->scriptMetadata(), currentTheme());
    }
    const QRectF viewClip = transform.inverted().mapRect(QRectF(event->rect()));
    paintText(painter, viewClip);
    paintCaret(painter);
    m_paintedSelectionBand = selectionBand();
}

void EditorCanvas::paintWorkspace(QPainter& painter, const QRect& rect) {
    const Theme& theme = currentTheme();
    painter.fillRect(rect, QColor(theme.workspaceBackground));
    // The gutter tint of the light and sepia themes.
    double alpha = 0;
    if (theme.id == QLatin1String("sepia")) {
        alpha = 0.15;
    } else if (theme.id == QLatin1String("light")) {
        alpha = 0.1;
    }
    if (alpha > 0) {
        QColor tint = theme.paperAlt;
        tint.setAlphaF(float(tint.alphaF() * alpha));
        painter.fillRect(rect, tint);
    }
}

void EditorCanvas::paintPaper(QPainter& painter) {
    const QRectF paper(0, paperTopOffset, viewWidth, viewHeight() - paperTopOffset);
    // A soft shadow around the sheet (18 points wide, 3 points down, 35 % black at the edge),
    // drawn as gradient strips so that a repaint costs no more than the strips it touches.
    constexpr double radius = 18;
    const QRectF shadow = paper.translated(0, 3);
    QColor edge(0, 0, 0);
    edge.setAlphaF(0.35f * 0.3f);
    const QColor clear(0, 0, 0, 0);
    const auto strip = [&](const QRectF& rect, QPointF from, QPointF to) {
        QLinearGradient gradient(from, to);
        gradient.setColorAt(0, edge);
        gradient.setColorAt(1, clear);
        painter.fillRect(rect, gradient);
    };
    strip(QRectF(shadow.left() - radius, shadow.top(), radius, shadow.height()), shadow.topLeft(),
          shadow.topLeft() - QPointF(radius, 0));
    strip(QRectF(shadow.right(), shadow.top(), radius, shadow.height()), shadow.topRight(),
          shadow.topRight() + QPointF(radius, 0));
    strip(QRectF(shadow.left(), shadow.top() - radius, shadow.width(), radius), shadow.topLeft(),
          shadow.topLeft() - QPointF(0, radius));
    painter.fillRect(paper, QColor(currentTheme().paperBackground));
}

void EditorCanvas::paintText(QPainter& painter, const QRectF& viewClip) {
    const Theme& theme = currentTheme();
    painter.save();
    painter.translate(containerOrigin());
    QAbstractTextDocumentLayout::PaintContext context;
    context.cursorPosition = -1;
    context.clip = viewClip.translated(-containerOrigin());
    context.palette.setColor(QPalette::Text, QColor(theme.bodyText));
    const TextRange selection = m_engine.selectedRange();
    if (!selection.isEmpty()) {
        QAbstractTextDocumentLayout::Selection s;
        s.cursor = QTextCursor(m_engine.document());
        s.cursor.setPosition(int(selection.location));
        s.cursor.setPosition(int(selection.end()), QTextCursor::KeepAnchor);
        s.format.setBackground(QColor(theme.selection));
        context.selections.append(s);
    }
    m_engine.document()->documentLayout()->draw(&painter, context);
    painter.restore();
}

void EditorCanvas::paintCaret(QPainter& painter) {
    if (!hasFocus() || !m_caretVisible || !m_engine.selectedRange().isEmpty()) {
        return;
    }
    QRectF caret = caretRect().translated(containerOrigin());
    if (!m_preedit.isEmpty()) {
        // The caret stands inside the composition.
        const QTextBlock block =
            m_engine.document()->findBlock(int(m_engine.selectedRange().end()));
        if (block.isValid() && block.layout()) {
            const int relative =
                int(m_engine.selectedRange().end() - block.position()) + m_preeditCursor;
            const QTextLine line = block.layout()->lineForTextPosition(relative);
            if (line.isValid()) {
                caret.moveLeft(horizontalInset + block.layout()->position().x() +
                               line.cursorToX(relative));
            }
        }
    }
    painter.fillRect(caret, QColor(currentTheme().caret));
}

void EditorCanvas::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void EditorCanvas::scrollContentsBy(int dx, int dy) {
    // Everything is drawn in view coordinates that move with the scroll, so the pixels already
    // painted can be moved and only the uncovered strip drawn.
    viewport()->scroll(dx, dy);
    emit scrolled(scrollY());
}

void EditorCanvas::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    m_caretVisible = true;
    m_caretBlink.start();
    setNeedsDisplay();
}

void EditorCanvas::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    m_caretBlink.stop();
    setNeedsDisplay();
}

void EditorCanvas::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    if (!m_warmedUp) {
        m_warmedUp = true;
        warmUpTextSystem();
    }
}

void EditorCanvas::warmUpTextSystem() {
    {
        PerfInterval perf("warm.glyphCache", m_timings.get());
        QString sample;
        for (char16_t c = 0x20; c <= 0x7e; ++c) {
            sample.append(QChar(c));
        }
        sample.append(QStringLiteral(u"\u2014\u2013\u2026\u201c\u201d\u2018\u2019"));
        QTextLayout layout(sample, m_style.bodyFont(), m_pointDevice.get());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        QImage image(1, 1, QImage::Format_Grayscale8);
        QPainter painter(&image);
        layout.draw(&painter, QPointF(0, 0));
    }
    {
        PerfInterval perf("warm.layout", m_timings.get());
        m_engine.document()->documentLayout()->documentSize();
    }
}

// ---------------------------------------------------------------- navigation and reveal

void EditorCanvas::revealParagraphUnrecorded(qsizetype at) {
    const qsizetype location = std::clamp<qsizetype>(at, 0, m_engine.textStorage().length());
    m_engine.setSelectedRange(TextRange{location, 0});
    setNeedsDisplay();
    const QRectF caret = caretRect();
    QRectF rect(caret.x() + horizontalInset, caret.y() + m_verticalInset,
                std::max(1.0, caret.width()), caret.height());
    rect.adjust(-32, -48, 32, 48);
    scrollViewRectToVisible(rect);
}

void EditorCanvas::revealParagraphAtTopUnrecorded(qsizetype at) {
    const qsizetype location = std::clamp<qsizetype>(at, 0, m_engine.textStorage().length());
    m_engine.setSelectedRange(TextRange{location, 0});
    setNeedsDisplay();
    m_typewriterScrollSuppressedUntil = QDateTime::currentDateTimeUtc().addMSecs(300);
    setFocus(Qt::OtherFocusReason);
    const double y = std::max(0.0, caretRect().y() + m_verticalInset - 30);
    scrollGuarded(y, "revealParagraphAtTopUnrecorded(at:)");
}

void EditorCanvas::revealPageUnrecorded(qsizetype page) {
    m_typewriterScrollSuppressedUntil = QDateTime::currentDateTimeUtc().addMSecs(300);
    double top = 0;
    if (page > 1) {
        const std::vector<PageBreak> breaks =
            m_pagination ? m_pagination->pageBreaks() : std::vector<PageBreak>{};
        const qsizetype n = std::min<qsizetype>(page, qsizetype(breaks.size()) + 1);
        if (n >= 2) {
            top = breaks[std::size_t(n - 2)].yPosition;
        }
    }
    const double y = std::max(0.0, top + m_verticalInset - 30);
    scrollGuarded(y, "revealPageUnrecorded(_:)");
}

void EditorCanvas::recordNavigation(const std::function<void()>& reveal) {
    const TextRange beforeSelection = m_engine.selectedRange();
    const double beforeScroll = scrollY();
    reveal();
    const TextRange afterSelection = m_engine.selectedRange();
    if (afterSelection == beforeSelection && scrollY() == beforeScroll) {
        return;
    }
    m_navigationHistory.record(beforeSelection.location, beforeSelection.end(), beforeScroll);
}

void EditorCanvas::revealParagraph(qsizetype at) {
    recordNavigation([&] { revealParagraphUnrecorded(at); });
    setFocus(Qt::OtherFocusReason);
}

void EditorCanvas::revealParagraphAtTop(qsizetype at) {
    recordNavigation([&] { revealParagraphAtTopUnrecorded(at); });
}

void EditorCanvas::revealPage(qsizetype page) {
    recordNavigation([&] { revealPageUnrecorded(page); });
}

}  // namespace vivevod
