#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorAccessible.h"
#include "editor/view/MarkerHover.h"

#include "PerfInterval.h"
#include "PerfRecorder.h"
#include "Theme.h"
#include "ThemeStore.h"
#include "UserDefaults.h"
#include "editor/engine/BackgroundMarkAnalysis.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/EditorViewHooks.h"
#include "editor/engine/SpellcheckScheduler.h"
#include "editor/engine/TextStorage.h"
#include "editor/layout/ScreenplayDocumentLayout.h"
#include "editor/layout/ScreenplayTextSystem.h"
#include "editor/layout/TextLayoutQueries.h"
#include "editor/view/CaretBlink.h"
#include "editor/view/CharacterColors.h"
#include "editor/view/ContinuedCues.h"
#include "editor/view/DocumentLoadFollower.h"
#include "editor/view/EditorBroadcasts.h"
#include "editor/view/EditorClipboard.h"
#include "editor/view/EditorCommands.h"
#include "editor/view/EditorContextMenu.h"
#include "editor/view/EditorDecorationHooks.h"
#include "editor/view/EditorFindSupport.h"
#include "editor/view/EditorInputHandler.h"
#include "editor/view/EditorNavigator.h"
#include "editor/view/EditorOverlays.h"
#include "editor/view/EditorPainter.h"
#include "editor/view/EditorRepaints.h"
#include "editor/view/EditorSpellcheck.h"
#include "editor/view/PageColumnControls.h"
#include "editor/view/PageViewport.h"
#include "editor/view/ReadAloudLayers.h"
#include "editor/view/SceneNumberCache.h"
#include "editor/view/TextViewDelegate.h"
#include "editor/view/ViewTimings.h"
#include "marks/AuthorshipMarks.h"
#include "marks/FocusDimming.h"
#include "marks/MarkView.h"
#include "marks/ProductionHighlighter.h"
#include "marks/RevisionMarks.h"
#include "marks/SceneNumberLocks.h"
#include "marks/StyleCheckMarks.h"
#include "marks/TextDecorationLayer.h"
#include "marks/ThemeTextColors.h"
#include "marks/ViewMarks.h"

#include <QAbstractTextDocumentLayout>
#include <QBrush>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <climits>
#include <cmath>
#include <cstdio>
#include <map>

namespace vivevod {

// What the engine asks of the view: layout geometry of its document and the spell check.
class EditorCanvas::EngineHooks final : public EditorViewHooks {
  public:
    explicit EngineHooks(EditorCanvas& view) : m_view(view) {}
    void ensureLayout(TextRange range) override {
        TextLayoutQueries::ensureLayout(*m_view.m_engine.textStorage().document(), range);
    }
    QRectF glyphBoundingRect(TextRange range) override {
        return TextLayoutQueries::glyphBoundingRect(*m_view.m_engine.textStorage().document(),
                                                    range);
    }
    std::optional<double> paragraphTop(qsizetype index) override {
        const auto* layout = qobject_cast<const ScreenplayDocumentLayout*>(
            m_view.m_engine.textStorage().document()->documentLayout());
        return layout && index <= INT_MAX ? layout->blockTop(int(index)) : std::nullopt;
    }
    double containerWidth() const override { return EditorPageGeometry::textColumnWidth; }
    void scheduleSpellcheck() override {
        if (m_view.m_collaborators.spellcheck) {
            m_view.m_collaborators.spellcheck->scheduleSpellcheck();
        }
    }

  private:
    EditorCanvas& m_view;
};

// The view as its marks see it (MarkView); what the engine reports of its edits to the
// production highlight and the style check; and the view's own temporary decorations: the
// revision colours and the authorship tint (the production highlight is laid by the view itself;
// the rehearsal dimming is laid from what the table read stored in the view).
class EditorCanvas::MarkBridge final : public MarkView,
                                       public BackgroundMarkAnalysis,
                                       public EditorDecorationHooks {
  public:
    explicit MarkBridge(EditorCanvas& view) : m_view(view) {}

    // --- MarkView
    EditorEngine& document() override { return m_view.m_engine; }
    const EditorEngine& document() const override { return m_view.m_engine; }
    TextDecorationLayer& decorationLayer() override { return m_view.m_marks->decorations; }
    EditorSelection& selection() override { return m_view.m_selection; }
    const EditorSelection& selection() const override { return m_view.m_selection; }
    UserDefaults& markDefaults() const override {
        return m_view.m_collaborators.markDefaultsInForce();
    }
    bool focusModeEnabled() const override { return m_view.m_settings.focusModeEnabled; }
    bool showFountainMarkers() const override { return m_view.m_settings.showFountainMarkers; }
    quint64 textEditVersion() const override { return m_view.m_textEditVersion; }
    std::optional<QRectF> visibleTextRect() const override {
        const QWidget* viewport = m_view.viewport();
        if (!viewport || viewport->height() <= 0 || !m_view.isVisible()) {
            return std::nullopt;
        }
        const QPointF origin = m_view.m_place->geometry().containerOrigin();
        return QRectF(
            m_view.m_place->mapToView(QPointF(0, 0)) - origin,
            m_view.m_place->mapToView(QPointF(viewport->width(), viewport->height())) - origin);
    }
    void revealCaret() override { m_view.m_navigator->ensureCaretVisible(); }
    void setNeedsDisplay() override { m_view.m_repaints->setNeedsDisplay(); }
    void setNeedsDisplay(TextRange range) override { m_view.m_repaints->setNeedsDisplay(range); }
    void setNeedsDisplay(const std::vector<TextRange>& ranges) override {
        m_view.m_repaints->setNeedsDisplay(ranges);
    }
    void refreshOverlays() override { m_view.m_overlays->refreshOverlays(); }
    void refreshOverlaysWhereChanged() override {
        m_view.m_overlays->refreshOverlaysWhereChanged();
    }
    void reapplyCharacterColors() override { m_view.m_overlays->reapplyCharacterColors(); }

    // --- BackgroundMarkAnalysis
    void scheduleProductionHighlight(qsizetype location, qsizetype changeLength,
                                     bool containedNewline) override {
        m_view.m_marks->production.scheduleEdit(location, changeLength, containedNewline);
    }
    void scheduleStyleCheck(qsizetype location, qsizetype changeLength,
                            bool containedNewline) override {
        m_view.m_marks->styleCheck.scheduleEdit(location, changeLength, containedNewline);
    }
    void refreshProductionHighlight(qsizetype location) override {
        m_view.m_marks->production.refreshAroundParagraph(location);
    }
    void refreshStyleCheck(qsizetype location) override {
        m_view.m_marks->styleCheck.refreshAroundParagraph(location);
    }

    // --- EditorDecorationHooks
    void applyRevisionDecorations(TextRange in) override {
        m_view.m_marks->revisions.applyDecorations(in);
    }
    void applyProductionHighlight(const std::function<std::optional<double>(TextRange)>&) override {
    }
    void applyAuthorshipTint() override { m_view.m_marks->authorship.applyTint(); }
    void applyRehearseDim() override { m_view.m_readAloud->layRehearseDim(); }

    // What the view attaches to its document's marks.
    EditorMarkHooks documentHooks() {
        return EditorMarkHooks{.analysis = this,
                               .decorations = m_view.m_characterColors.get(),
                               .authorshipStats = &m_view.m_marks->authorship,
                               .continuedExtension = m_view.m_continuedCues.get()};
    }

  private:
    EditorCanvas& m_view;
};

EditorCanvas::EditorCanvas(EditorEngine& engine, QWidget* parent)
    : QAbstractScrollArea(parent),
      m_engine(engine),
      m_timings(std::make_unique<ViewTimings>(m_collaborators)),
      m_engineHooks(std::make_unique<EngineHooks>(*this)),
      m_markView(std::make_unique<MarkBridge>(*this)) {
    // The first view of a document gives it the screenplay text system; views share it.
    ScreenplayTextSystem::install(m_engine);
    // The view takes over where the writer was and edits through its own selection from now.
    m_selection.assign(m_engine.selection().active());
    m_engine.selection().setActive(&m_selection);
    m_engine.attachments().attachView(m_engineHooks.get());
    m_engine.attachments().addPerfRecorder(m_timings.get());
    QTextDocument* document = m_engine.textStorage().document();

    m_place = std::make_unique<PageViewport>(*this, m_engine, m_settings, m_collaborators);
    EditorViewport& place = *m_place;
    m_repaints = std::make_unique<EditorRepaints>(m_engine, m_selection, place);
    RepaintSink& repaints = *m_repaints;
    m_marks = std::make_unique<ViewMarks>(*m_markView);
    m_characterColors = std::make_unique<CharacterColors>(m_engine, repaints, m_settings,
                                                          m_collaborators, m_marks->authorship);
    m_overlays = std::make_unique<EditorOverlays>(m_engine, *m_marks, *m_characterColors,
                                                  m_settings, m_collaborators, repaints);
    m_navigator = std::make_unique<EditorNavigator>(m_engine, place, repaints, m_settings);
    m_delegate = std::make_unique<TextViewDelegate>(*this, m_engine, repaints, m_settings,
                                                    m_collaborators, m_timings.get(),
                                                    m_navigator->changeMarks(), *m_overlays);
    m_ownSpellcheck = std::make_unique<EditorSpellcheck>(
        m_engine.textStorage(), [this] { return m_settings.spellcheckEnabled; },
        [this](TextRange range) { m_repaints->setNeedsDisplay(range); });
    m_clipboard =
        std::make_unique<EditorClipboard>(m_engine, place, repaints, *this, *m_delegate, *m_marks,
                                          m_navigator->changeMarks(), m_collaborators);
    m_input = std::make_unique<EditorInputHandler>(m_engine, place, *this, *m_navigator,
                                                   *m_clipboard, m_collaborators, m_timings.get());
    m_commands = std::make_unique<EditorCommands>(EditorCommands::Parts{
        .document = m_engine,
        .viewport = place,
        .repaints = repaints,
        .changes = *this,
        .settings = m_settings,
        .collaborators = m_collaborators,
        .marks = *m_marks,
        .navigator = *m_navigator,
        .input = *m_input,
        .clipboard = *m_clipboard,
        .spellcheck = *m_ownSpellcheck,
    });
    m_input->setCommands(m_commands.get());
    m_findSupport = std::make_unique<EditorFindSupport>(m_engine, m_selection, place, repaints,
                                                        *m_navigator, m_collaborators);
    m_sceneNumbers = std::make_unique<SceneNumberCache>(m_engine.textStorage());
    m_painter = std::make_unique<EditorPainter>(m_engine.textStorage(), *m_sceneNumbers);
    m_continuedCues = std::make_unique<ContinuedCues>(m_collaborators);
    m_loads = std::make_unique<DocumentLoadFollower>(
        DocumentLoadFollower::Parts{.document = m_engine,
                                    .place = *m_place,
                                    .navigator = *m_navigator,
                                    .input = *m_input,
                                    .overlays = *m_overlays,
                                    .marks = *m_marks,
                                    .collaborators = m_collaborators,
                                    .timings = *m_timings});
    m_caret = std::make_unique<CaretBlink>(m_engine, m_selection, place, *m_repaints);
    m_pages = std::make_unique<PageColumnControls>(*m_place, *m_navigator, repaints, m_motion,
                                                   m_timings.get());
    m_readAloud = std::make_unique<ReadAloudLayers>(m_engine, m_marks->decorations, *m_overlays,
                                                    repaints, *viewport());
    m_collaborators.decorations = m_markView.get();
    m_engine.attachments().addMarks(m_markView->documentHooks());

    connect(document->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { documentSizeChanged(); });
    if (auto* layout = qobject_cast<ScreenplayDocumentLayout*>(document->documentLayout())) {
        connect(layout, &ScreenplayDocumentLayout::blocksMoved, this, [this](qreal from, qreal by) {
            m_repaints->contentMoved(from + m_place->geometry().verticalInset(), by);
        });
    }
    connect(document->documentLayout(), &QAbstractTextDocumentLayout::update, this,
            [this](const QRectF& rect) {
                const double top = m_place->geometry().verticalInset();
                m_repaints->invalidateViewBand(rect.top() + top, rect.bottom() + top);
            });
    connect(document, &QTextDocument::contentsChange, this,
            [this](int position, int removed, int added) {
                m_sceneNumbers->contentsChanged(position, removed, added);
                // The temporary marks and the misspellings stay on their characters.
                m_marks->decorations.textReplaced(position, removed, added);
                m_ownSpellcheck->textReplaced(position, removed, added);
            });
    connect(document, &QTextDocument::contentsChanged, this, [this] {
        ++m_textEditVersion;
        // A heading that came, went or changed its number renumbers the margins below it.
        if (const std::optional<qsizetype> from = m_sceneNumbers->firstChangedLabel()) {
            m_repaints->setNeedsDisplay(TextRange{*from, m_engine.textStorage().length() - *from});
        }
        if (m_settings.focusModeEnabled) {
            m_overlays->applyFocusDimming();  // the dimmed ranges moved with the text
        }
        // Characters may have moved under the caret without the selection changing.
        m_repaints->invalidateSelection();
    });
    connect(&m_engine, &EditorEngine::displayNeeded, this, [this] { engineNeedsDisplay(); });
    connect(&m_engine, &EditorEngine::textDisplayNeeded, this,
            [this](TextRange range) { m_repaints->setNeedsDisplay(range); });
    connect(&m_selection, &EditorSelection::changed, this, [this] { selectionMoved(); });
    // While another view edits, this view's selection stays on its characters.
    connect(&m_engine, &EditorEngine::textReplaced, this,
            [this](qsizetype location, qsizetype oldLength, qsizetype newLength) {
                if (&m_engine.selection().active() != &m_selection) {
                    m_selection.followReplacement(location, oldLength, newLength);
                }
            });
    connect(&m_engine, &EditorEngine::loadStarting, this, [this] { m_loads->loadStarting(); });
    connect(&m_engine, &EditorEngine::loaded, this, [this] { m_loads->loaded(); });
    connect(&m_engine, &EditorEngine::pagesPublished, this,
            [this](bool breaksChanged) { m_pages->pagesPublished(breaksChanged); });

    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    EditorAccessible::attach(*this);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setMouseTracking(true);
    viewport()->setAcceptDrops(true);
    m_markHover = new MarkerHover(*m_place);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setSingleStep(20);

    m_broadcasts = std::make_unique<EditorBroadcasts>(
        *this,
        EditorBroadcasts::Parts{.document = m_engine,
                                .repaints = *m_repaints,
                                .collaborators = m_collaborators,
                                .marks = *m_marks,
                                .navigator = *m_navigator,
                                .overlays = *m_overlays,
                                .characterColors = *m_characterColors,
                                .titlePageChanged = [this] { m_pages->updateTitlePageInset(); }});
    m_place->updateScrollBars();
}

EditorCanvas::~EditorCanvas() {
    // The hover filters the viewport's events, which the widget's own teardown still sends after
    // the parts it reads are gone.
    delete m_markHover;
    m_markHover = nullptr;
    // The document stays: nothing it reports may reach the view or its parts any more, and it
    // keeps none of the view's collaborators.
    disconnect(m_engine.textStorage().document(), nullptr, this, nullptr);
    disconnect(m_engine.textStorage().document()->documentLayout(), nullptr, this, nullptr);
    disconnect(&m_engine, nullptr, this, nullptr);
    disconnect(&m_selection, nullptr, this, nullptr);
    if (&m_engine.selection().active() == &m_selection) {
        m_engine.selection().setActive(nullptr);  // the document keeps the caret where it was
    }
    m_broadcasts.reset();
    EditorAttachments& attachments = m_engine.attachments();
    attachments.removeMarks(m_markView->documentHooks());
    attachments.detachView(m_engineHooks.get());
    attachments.removePerfRecorder(m_timings.get());
}

// ---------------------------------------------------------------- collaborators

EditorController* EditorCanvas::controller() const {
    return m_collaborators.controller.data();
}

void EditorCanvas::setController(EditorController* controller) {
    if (m_collaborators.controller) {
        disconnect(m_collaborators.controller, nullptr, this, nullptr);
    }
    m_collaborators.controller = controller;
    m_engine.attachments().setController(controller);
    if (controller) {
        controller->setEngine(&m_engine);
        // The navigators' requests to bring a place of the document into sight.
        connect(controller, &EditorController::jumpRequested, this, [this](qsizetype location) {
            EditorNavigator& navigator = *m_navigator;
            navigator.performNavigationJump(
                [&navigator, location] { navigator.revealParagraphAtTopUnrecorded(location); });
        });
        connect(controller, &EditorController::revealRequested, this,
                [this](qsizetype location, bool focus) {
                    // Opening a place from outside is no jump: Go Back does not return to it.
                    m_navigator->revealParagraphUnrecorded(location);
                    if (focus && window()) {
                        setFocus(Qt::OtherFocusReason);
                    }
                });
        connect(controller, &EditorController::cueRevealRequested, this,
                [this](const QString& cue, bool forward) { m_navigator->revealCue(cue, forward); });
        connect(controller, &EditorController::undoApplied, this,
                [this] { m_commands->afterUndoOrRedo(); });
    }
    m_pages->updateTitlePageInset();
}

bool EditorCanvas::respondsToAction(const QString& action) const {
    return m_commands->responds(action);
}

void EditorCanvas::performAction(const QString& action, const QVariant& sender) {
    m_commands->perform(action, sender);
}

std::optional<CommandTarget::ActionState> EditorCanvas::actionState(const QString& action) const {
    return m_commands->state(action);
}

void EditorCanvas::setSettings(const Settings& settings) {
    const bool markersChanged = settings.showFountainMarkers != m_settings.showFountainMarkers;
    m_settings = settings;
    m_engine.style().setShowFountainMarkers(settings.showFountainMarkers);
    if (markersChanged) {
        m_overlays->themeDidChange();
    }
    m_pages->updateTitlePageInset();
    m_overlays->applyFocusDimming();
}

void EditorCanvas::engineNeedsDisplay() {
    // The engine asks for a redraw after an action. The paragraphs it changed were invalidated by
    // the layout as they changed, and the caret and selection whenever they moved; what is left
    // is the paint-time decoration layer, which is redrawn whole when it is connected.
    if (m_collaborators.decorations) {
        m_repaints->setNeedsDisplay();
    }
}

// ---------------------------------------------------------------- selection and change

void EditorCanvas::proposeChange(TextRange range, const QString& text) {
    m_input->clearPreedit();
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    plain.replace(QChar(0x2029), QLatin1Char('\n'));
    plain.replace(QChar(0x2028), QLatin1Char('\n'));
    m_delegate->shouldChangeTextIn(this, range.clamped(m_engine.textStorage().length()), plain);
}

void EditorCanvas::selectionMoved() {
    m_caret->caretMoved();
    m_delegate->textViewDidChangeSelection();
    {
        PerfInterval perf("selectionChange.typewriterScroll", m_timings.get());
        m_navigator->scheduleTypewriterScroll(true);
    }
    m_repaints->invalidateSelection();
}

// ---------------------------------------------------------------- geometry

void EditorCanvas::documentSizeChanged() {
    m_place->updateScrollBars();
    m_repaints->documentHeightChanged(
        TextLayoutQueries::documentHeight(*m_engine.textStorage().document()));
}

}  // namespace vivevod
