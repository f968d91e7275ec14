#include "editor/view/EditorCanvas.h"

#include "NotificationCenter.h"
#include "PerfInterval.h"
#include "PerfRecorder.h"
#include "ScreenplayFonts.h"
#include "Theme.h"
#include "ThemeStore.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/EditorViewHooks.h"
#include "editor/engine/LivePagination.h"
#include "editor/engine/SpellcheckScheduler.h"
#include "editor/view/EditorCommands.h"
#include "editor/view/EditorDecorationHooks.h"
#include "editor/view/EditorInputHandler.h"
#include "editor/view/EditorNavigator.h"
#include "editor/view/EditorPainter.h"
#include "editor/view/EditorRepaints.h"
#include "editor/view/SceneNumberCache.h"
#include "editor/view/ScreenplayDocumentLayout.h"
#include "editor/view/TextLayoutQueries.h"
#include "editor/view/TextViewDelegate.h"
#include "editor/view/ThemeTextColors.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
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

// What the engine asks of the view: layout geometry of its document and the spell check.
class EditorCanvas::EngineHooks final : public EditorViewHooks {
  public:
    explicit EngineHooks(EditorCanvas& view) : m_view(view) {}
    void ensureLayout(TextRange range) override {
        TextLayoutQueries::ensureLayout(*m_view.m_engine.document(), range);
    }
    QRectF glyphBoundingRect(TextRange range) override {
        return TextLayoutQueries::glyphBoundingRect(*m_view.m_engine.document(), range);
    }
    double containerWidth() const override { return EditorPageGeometry::textColumnWidth; }
    void scheduleSpellcheck() override {
        if (m_view.m_spellcheck) {
            m_view.m_spellcheck->scheduleSpellcheck();
        }
    }

  private:
    EditorCanvas& m_view;
};

namespace {

const Theme& currentTheme() {
    return ThemeStore::shared().current();
}

double msSince(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

EditorCanvas::EditorCanvas(QWidget* parent, NotificationCenter* center)
    : QAbstractScrollArea(parent),
      m_timings(std::make_unique<LoadTimings>(*this)),
      m_engineHooks(std::make_unique<EngineHooks>(*this)),
      m_pointDevice(ScreenplayFonts::pointDevice()),
      m_center(center ? *center : NotificationCenter::defaultCenter()) {
    m_engine.setStyleSource(&m_style);
    m_engine.setViewHooks(m_engineHooks.get());
    m_engine.setPerfRecorder(m_timings.get());

    // The text system: a column of the text's width and unbounded height, laid out at 72 dpi so
    // that one layout unit is one point whatever the screen.
    QTextDocument* document = m_engine.document();
    document->setDocumentMargin(0);
    document->setDefaultFont(m_style.bodyFont());
    document->setDocumentLayout(new ScreenplayDocumentLayout(document));
    document->documentLayout()->setPaintDevice(m_pointDevice.get());
    document->setTextWidth(EditorPageGeometry::textColumnWidth);
    QTextOption option = document->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document->setDefaultTextOption(option);

    m_delegate = std::make_unique<TextViewDelegate>(*this);
    m_navigator = std::make_unique<EditorNavigator>(*this);
    m_input = std::make_unique<EditorInputHandler>(*this);
    m_commands = std::make_unique<EditorCommands>(*this);
    m_sceneNumbers = std::make_unique<SceneNumberCache>(m_engine.textStorage());
    m_painter = std::make_unique<EditorPainter>(m_engine.textStorage(), *m_sceneNumbers);
    m_repaints = std::make_unique<EditorRepaints>(*this);

    connect(document->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { documentSizeChanged(); });
    connect(document->documentLayout(), &QAbstractTextDocumentLayout::update, this,
            [this](const QRectF& rect) {
                const double top = m_geometry.verticalInset();
                m_repaints->invalidateViewBand(rect.top() + top, rect.bottom() + top);
            });
    connect(document, &QTextDocument::contentsChange, this,
            [this](int position, int removed, int added) {
                m_sceneNumbers->contentsChanged(position, removed, added);
            });
    connect(document, &QTextDocument::contentsChanged, this, [this] {
        ++m_textEditVersion;
        // Characters may have moved under the caret without the selection changing.
        m_repaints->invalidateSelection();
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
        const QRectF caret = TextLayoutQueries::caretRect(*m_engine.document(),
                                                          m_engine.selectedRange().end(), false)
                                 .translated(m_geometry.containerOrigin());
        m_repaints->invalidateViewBand(caret.top(), caret.bottom());
    });

    registerObservers(m_center);
    updateScrollBars();
}

EditorCanvas::~EditorCanvas() {
    // The parts go before the document: nothing the document reports may reach them.
    disconnect(m_engine.document(), nullptr, this, nullptr);
    disconnect(m_engine.document()->documentLayout(), nullptr, this, nullptr);
    disconnect(&m_engine, nullptr, this, nullptr);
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
    add("vivevod.typewriterScrollingDidChange",
        [this](const Notification&) { m_navigator->scheduleTypewriterScroll(true); });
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

// ---------------------------------------------------------------- theme and load

void EditorCanvas::themeDidChange() {
    TextStorage& storage = m_engine.textStorage();
    if (storage.length() == 0) {
        setNeedsDisplay();
        return;
    }
    ThemeTextColors::apply(storage, currentTheme(), m_settings.showFountainMarkers);
    if (m_decorations) {
        m_decorations->applyCharacterColors();
        m_decorations->applyRevisionDecorations(TextRange{0, storage.length()});
    }
    overlayRefresh();
}

void EditorCanvas::setAttributedString(const AttributedString& text) {
    PerfInterval whole("doc.setAttributedString", m_timings.get());
    m_timings->clear();
    m_input->clearPreedit();
    QElapsedTimer step;

    // Storage, selection and digests (the engine empties its caches first). The load places the
    // viewport itself (below).
    m_navigator->setSuppressTypewriterScroll(true);
    const int keptScroll = verticalScrollBar()->value();
    m_engine.loadAttributedString(text);

    step.start();
    {
        PerfInterval perf("doc.load.themeDidChange", m_timings.get());
        themeDidChange();
    }
    const double themeMs = msSince(step);

    step.restart();
    {
        PerfInterval perf("doc.load.paginate", m_timings.get());
        // The text is laid out here; the live paginator follows it.
        TextLayoutQueries::documentHeight(*m_engine.document());
        if (m_pagination) {
            m_pagination->scheduleRecompute();
        }
    }
    const double paginateMs = msSince(step);

    step.restart();
    {
        PerfInterval perf("doc.load.scheduleSpellcheck", m_timings.get());
        m_engineHooks->scheduleSpellcheck();
    }
    const double spellMs = msSince(step);

    std::printf(
        "[load] storage-apply %.0f ms \u00b7 theme %.0f ms \u00b7 paginate %.0f ms \u00b7 spell "
        "%.0f ms \u00b7 digest %.0f ms \u00b7 chars %d\n",
        m_timings->last(QStringLiteral("doc.load.storageApply")), themeMs, paginateMs, spellMs,
        m_timings->last(QStringLiteral("doc.load.extractDigest")), int(text.length()));
    std::fflush(stdout);

    updateScrollBars();
    if (m_navigator->skipLoadScrollReset()) {
        // The text went away and came back: the viewport goes back where it was.
        verticalScrollBar()->setValue(keptScroll);
    }
    m_navigator->setSuppressTypewriterScroll(false);
    m_navigator->pinViewportToTopAfterLoad(showsTitlePage());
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
        {
            PerfInterval perf("onUpdate.syncPageNumberPills", m_timings.get());
            m_pills.sync(pageBreaks(), m_geometry.verticalInset());
        }
        PerfInterval perf("onUpdate.needsDisplay", m_timings.get());
        setNeedsDisplay();
    }
}

std::vector<PageBreak> EditorCanvas::pageBreaks() const {
    if (m_pagination) {
        return m_pagination->pageBreaks();
    }
    return m_controller ? m_controller->pageBreaks() : std::vector<PageBreak>{};
}

void EditorCanvas::updateTitlePageInset() {
    if (!m_geometry.setTitlePageShown(showsTitlePage())) {
        return;
    }
    m_pills.sync(pageBreaks(), m_geometry.verticalInset());
    updateScrollBars();
    setNeedsDisplay();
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

// ---------------------------------------------------------------- selection and change

QRectF EditorCanvas::caretRect() const {
    return TextLayoutQueries::caretRect(*const_cast<EditorEngine&>(m_engine).document(),
                                        m_engine.selectedRange().end());
}

void EditorCanvas::proposeChange(TextRange range, const QString& text) {
    m_input->clearPreedit();
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    plain.replace(QChar(0x2029), QLatin1Char('\n'));
    plain.replace(QChar(0x2028), QLatin1Char('\n'));
    m_delegate->shouldChangeTextIn(this, range.clamped(m_engine.textStorage().length()), plain);
}

void EditorCanvas::engineSelectionChanged() {
    m_caretVisible = true;
    if (m_caretBlink.isActive()) {
        m_caretBlink.start();
    }
    m_delegate->textViewDidChangeSelection();
    {
        PerfInterval perf("selectionChange.typewriterScroll", m_timings.get());
        m_navigator->scheduleTypewriterScroll(true);
    }
    m_repaints->invalidateSelection();
}

// ---------------------------------------------------------------- geometry

void EditorCanvas::setZoom(double zoom) {
    const double top = m_navigator->scrollY();
    if (!m_geometry.setZoom(zoom)) {
        return;
    }
    updateScrollBars();
    verticalScrollBar()->setValue(int(std::lround(top * m_geometry.zoom())));
    setNeedsDisplay();
    emit zoomChanged(m_geometry.zoom());
}

void EditorCanvas::setContentInsets(int top, int bottom) {
    if (!m_geometry.setContentInsets(top, bottom)) {
        return;
    }
    updateScrollBars();
    setNeedsDisplay();
}

double EditorCanvas::viewHeight() const {
    return m_geometry.sheetHeight(
        TextLayoutQueries::documentHeight(*const_cast<EditorEngine&>(m_engine).document()));
}

EditorPageGeometry::Viewport EditorCanvas::viewportState() const {
    return EditorPageGeometry::Viewport{QSizeF(viewport()->size()), horizontalScrollBar()->value(),
                                        verticalScrollBar()->value()};
}

QTransform EditorCanvas::viewToViewport() const {
    return m_geometry.viewToViewport(viewportState());
}

QPointF EditorCanvas::mapToView(QPointF viewportPosition) const {
    return m_geometry.mapToView(viewportState(), viewportPosition);
}

QPointF EditorCanvas::mapFromView(QPointF viewPoint) const {
    return m_geometry.mapFromView(viewportState(), viewPoint);
}

void EditorCanvas::updateScrollBars() {
    const QSize content = m_geometry.contentSize(viewHeight());
    const QSize shown = viewport()->size();
    verticalScrollBar()->setRange(0, std::max(0, content.height() - shown.height()));
    verticalScrollBar()->setPageStep(std::max(1, shown.height()));
    horizontalScrollBar()->setRange(0, std::max(0, content.width() - shown.width()));
    horizontalScrollBar()->setPageStep(std::max(1, shown.width()));
}

void EditorCanvas::documentSizeChanged() {
    updateScrollBars();
    m_repaints->documentHeightChanged(TextLayoutQueries::documentHeight(*m_engine.document()));
}

// ---------------------------------------------------------------- events

bool EditorCanvas::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Text-editing keys belong to the text: no application shortcut may take them.
            if (EditorInputHandler::claimsShortcut(static_cast<QKeyEvent*>(event))) {
                event->accept();
                return true;
            }
            break;
        case QEvent::KeyPress:
            if (m_input->keyPress(static_cast<QKeyEvent*>(event))) {
                event->accept();
                return true;
            }
            break;
        case QEvent::KeyRelease: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key != Qt::Key_PageUp && key != Qt::Key_PageDown) {
                m_navigator->scheduleTypewriterScroll(true);
            }
            break;
        }
        case QEvent::InputMethod:
            m_input->inputMethodEvent(static_cast<QInputMethodEvent*>(event));
            return true;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            focusChanged(event->type() == QEvent::FocusIn);
            break;
        case QEvent::Show:
            if (!m_warmedUp) {
                m_warmedUp = true;
                warmUpTextSystem();
            }
            break;
        default:
            break;
    }
    return QAbstractScrollArea::event(event);
}

bool EditorCanvas::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (!m_input->mousePress(static_cast<QMouseEvent*>(event))) {
                return QAbstractScrollArea::viewportEvent(event);
            }
            break;
        case QEvent::MouseButtonDblClick:
            m_input->mouseDoubleClick(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseMove:
            m_input->mouseMove(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseButtonRelease:
            m_input->mouseRelease();
            break;
        case QEvent::DragEnter:
        case QEvent::DragMove:
            if (m_input->acceptsDrag(static_cast<QDropEvent*>(event))) {
                static_cast<QDropEvent*>(event)->acceptProposedAction();
            }
            return true;
        case QEvent::Drop:
            m_input->drop(static_cast<QDropEvent*>(event));
            return true;
        default:
            return QAbstractScrollArea::viewportEvent(event);
    }
    event->accept();
    return true;
}

QVariant EditorCanvas::inputMethodQuery(Qt::InputMethodQuery query) const {
    const QVariant answer = m_input->inputMethodQuery(query);
    return answer.isValid() ? answer : QAbstractScrollArea::inputMethodQuery(query);
}

void EditorCanvas::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    EditorPainter::Frame frame;
    frame.theme = &currentTheme();
    frame.dirty = event->rect();
    frame.viewToViewport = viewToViewport();
    frame.sheetHeight = viewHeight();
    frame.containerOrigin = m_geometry.containerOrigin();
    if (showsTitlePage()) {
        frame.titlePage = &*m_controller->scriptMetadata();
    }
    frame.selection = m_engine.selectedRange();
    frame.caretShown = hasFocus() && m_caretVisible && frame.selection.isEmpty();
    frame.compositionCaret = m_input->compositionCaret();
    frame.pageBreaks = pageBreaks();
    frame.pills = &m_pills;
    frame.perf = m_timings.get();
    m_painter->paint(painter, frame);
    m_repaints->didPaint();
}

void EditorCanvas::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void EditorCanvas::scrollContentsBy(int dx, int dy) {
    // Everything is drawn in view coordinates that move with the scroll, so the pixels already
    // painted can be moved and only the uncovered strip drawn.
    viewport()->scroll(dx, dy);
    emit scrolled(m_navigator->scrollY());
}

void EditorCanvas::focusChanged(bool focused) {
    if (focused) {
        m_caretVisible = true;
        m_caretBlink.start();
    } else {
        m_caretBlink.stop();
    }
    setNeedsDisplay();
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
        TextLayoutQueries::documentHeight(*m_engine.document());
    }
}

}  // namespace vivevod
