/*
 * Builds the editor's scroll-area widget around a document engine and routes events between the
 * two. `Parts` creates the collaborators in dependency order and registers two adapters with the
 * document: one answers the engine's layout questions, the other presents the view to its marks.
 * The `EditorCanvas` constructor then connects the document's, layout's, engine's and selection's
 * signals, so that an edit first shifts position-based data and then triggers repaints. Several
 * views can share one document, each with its own selection, and the engine's active selection
 * tells whose caret is editing. Teardown runs the other way: connections and the active selection
 * go first, then the registrations, because the document outlives the view.
 */
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorAccessible.h"
#include "editor/view/EditorCanvasParts.h"
#include "editor/view/MarkerHover.h"

#include "PerfInterval.h"
#include "PerfRecorder.h"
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
#include "platform/UserDefaults.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"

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
    // Just stores the references, since `Parts` is still being constructed when it makes this
    // object. The members are read later, at the time of each call.
    EngineHooks(EditorCanvas& view, Parts& parts) : m_view(view), m_parts(parts) {}
    void ensureLayout(TextRange range) override {
        TextLayoutQueries::ensureLayout(*m_view.m_engine.textStorage().document(), range);
    }
    QRectF glyphBoundingRect(TextRange range) override {
        return TextLayoutQueries::glyphBoundingRect(*m_view.m_engine.textStorage().document(),
                                                    range);
    }
    // Empty when the document has another kind of layout or the index does not fit an `int`. The
    // limit is tested before the cast, so a huge index cannot wrap round to some other paragraph.
    std::optional<double> paragraphTop(qsizetype index) override {
        const auto* layout = qobject_cast<const ScreenplayDocumentLayout*>(
            m_view.m_engine.textStorage().document()->documentLayout());
        return layout && index <= INT_MAX ? layout->blockTop(int(index)) : std::nullopt;
    }
    // A constant column width, so the answer does not depend on how wide the window is.
    double containerWidth() const override { return EditorPageGeometry::textColumnWidth; }
    void scheduleSpellcheck() override {
        // The scheduler is optional; without one the request is dropped.
        if (m_parts.collaborators.spellcheck) {
            m_parts.collaborators.spellcheck->scheduleSpellcheck();
        }
    }

  private:
    EditorCanvas& m_view;
    Parts& m_parts;
};

// The view as its marks see it (MarkView); what the engine reports of its edits to the
// production highlight and the style check; and the view's own temporary decorations: the
// revision colours and the authorship tint (the production highlight is laid by the view itself;
// the rehearsal dimming is laid from what the table read stored in the view).
class EditorCanvas::MarkBridge final : public MarkView,
                                       public BackgroundMarkAnalysis,
                                       public EditorDecorationHooks {
  public:
    // Like `EngineHooks`, it keeps references to a `Parts` that is not finished yet. The methods
    // below dereference members such as `overlays`, `navigator` and `readAloud`, which are created
    // later, so none of those methods may be called before the member it uses exists.
    MarkBridge(EditorCanvas& view, Parts& parts) : m_view(view), m_parts(parts) {}

    // --- MarkView
    EditorEngine& document() override { return m_view.m_engine; }
    const EditorEngine& document() const override { return m_view.m_engine; }
    TextDecorationLayer& decorationLayer() override { return m_parts.marks->decorations; }
    EditorSelection& selection() override { return m_parts.selection; }
    const EditorSelection& selection() const override { return m_parts.selection; }
    UserDefaults& markDefaults() const override {
        return m_parts.collaborators.markDefaultsInForce();
    }
    bool focusModeEnabled() const override { return m_parts.settings.focusModeEnabled; }
    bool showFountainMarkers() const override { return m_parts.settings.showFountainMarkers; }
    quint64 textEditVersion() const override { return m_parts.textEditVersion; }
    // Maps two opposite corners of the viewport into view coordinates and subtracts the text
    // container's origin, which gives a rectangle in the text's own coordinates. If the top left
    // corner maps to (0, 500) and the origin is (100, 50), the rectangle starts at (-100, 450).
    // There is no rectangle while the view is hidden or its viewport has no height.
    std::optional<QRectF> visibleTextRect() const override {
        const QWidget* viewport = m_view.viewport();
        if (!viewport || viewport->height() <= 0 || !m_view.isVisible()) {
            return std::nullopt;
        }
        const QPointF origin = m_parts.place->geometry().containerOrigin();
        return QRectF(
            m_parts.place->mapToView(QPointF(0, 0)) - origin,
            m_parts.place->mapToView(QPointF(viewport->width(), viewport->height())) - origin);
    }
    void revealCaret() override { m_parts.navigator->ensureCaretVisible(); }
    void setNeedsDisplay() override { m_parts.repaints->setNeedsDisplay(); }
    // The marks colour and underline characters without moving them: their lines are enough.
    void setNeedsDisplay(TextRange range) override { m_parts.repaints->invalidateTextLines(range); }
    void setNeedsDisplay(const std::vector<TextRange>& ranges) override {
        m_parts.repaints->invalidateTextLines(ranges);
    }
    void refreshOverlays() override { m_parts.overlays->refreshOverlays(); }
    void refreshOverlaysWhereChanged() override { m_parts.overlays->refreshOverlaysWhereChanged(); }
    void reapplyCharacterColors() override { m_parts.overlays->reapplyCharacterColors(); }

    // --- BackgroundMarkAnalysis
    void scheduleProductionHighlight(qsizetype location, qsizetype changeLength,
                                     bool containedNewline) override {
        m_parts.marks->production.scheduleEdit(location, changeLength, containedNewline);
    }
    void scheduleStyleCheck(qsizetype location, qsizetype changeLength,
                            bool containedNewline) override {
        m_parts.marks->styleCheck.scheduleEdit(location, changeLength, containedNewline);
    }
    void refreshProductionHighlight(qsizetype location) override {
        m_parts.marks->production.typedAt(location);
    }
    void refreshStyleCheck(qsizetype location) override {
        m_parts.marks->styleCheck.typedAt(location);
    }

    // --- EditorDecorationHooks
    void applyRevisionDecorations(TextRange in) override {
        m_parts.marks->revisions.applyDecorations(in);
    }
    void applyProductionHighlight(const std::function<std::optional<double>(TextRange)>&) override {
    }
    void applyAuthorshipTint() override { m_parts.marks->authorship.applyTint(); }
    void applyRehearseDim() override { m_parts.readAloud->layRehearseDim(); }

    // What the view attaches to its document's marks.
    EditorMarkHooks documentHooks() {
        // Built anew on each call from raw pointers into `Parts`. The constructor and the
        // destructor of `Parts` both call it, so these members must exist and stay the same
        // objects between the two calls for the removal to name what was added.
        return EditorMarkHooks{.analysis = this,
                               .decorations = m_parts.characterColors.get(),
                               .authorshipStats = &m_parts.marks->authorship,
                               .continuedExtension = m_parts.continuedCues.get()};
    }

  private:
    EditorCanvas& m_view;
    Parts& m_parts;
};

// The order of the statements is a dependency order: most parts take references to parts made
// above them, and dereferencing a `unique_ptr` that is not filled yet is undefined. When adding or
// moving a part, check what its constructor takes and which lambdas reach it.
EditorCanvas::Parts::Parts(EditorCanvas& view, EditorEngine& engine)
    : document(engine),
      timings(std::make_unique<ViewTimings>(collaborators)),
      engineHooks(std::make_unique<EngineHooks>(view, *this)),
      markView(std::make_unique<MarkBridge>(view, *this)) {
    // The first view of a document gives it the screenplay text system; views share it.
    ScreenplayTextSystem::install(document);
    // The view takes over where the writer was and edits through its own selection from now.
    selection.assign(document.selection().active());
    // Must follow the `assign()` above: once this selection is the active one, `active()` no
    // longer leads to the place the writer had before.
    document.selection().setActive(&selection);
    document.attachments().attachView(engineHooks.get());
    document.attachments().addPerfRecorder(timings.get());

    place = std::make_unique<PageViewport>(view, document, settings, collaborators);
    EditorViewport& onScreen = *place;
    repaints = std::make_unique<EditorRepaints>(document, selection, onScreen);
    RepaintSink& sink = *repaints;
    // The marks see the view through `markView`, which can already answer for the selection and
    // the repaints made above. The overlays, the navigator and the read-aloud layers are still
    // null at this point.
    marks = std::make_unique<ViewMarks>(*markView);
    characterColors = std::make_unique<CharacterColors>(document, sink, settings, collaborators,
                                                        marks->authorship);
    overlays = std::make_unique<EditorOverlays>(document, *marks, *characterColors, settings,
                                                collaborators, sink);
    navigator = std::make_unique<EditorNavigator>(document, onScreen, sink, settings);
    // Needs the navigator first, because it shares the navigator's change marks, as the clipboard
    // does further down.
    delegate =
        std::make_unique<TextViewDelegate>(view, document, sink, settings, collaborators,
                                           timings.get(), navigator->changeMarks(), *overlays);
    // The first lambda reads the setting whenever it is called, so switching the spell check on or
    // off needs no new object.
    ownSpellcheck = std::make_unique<EditorSpellcheck>(
        document.textStorage(), [this] { return settings.spellcheckEnabled; },
        [this](TextRange range) { repaints->setNeedsDisplay(range); });
    clipboard = std::make_unique<EditorClipboard>(document, onScreen, sink, view, *delegate, *marks,
                                                  navigator->changeMarks(), collaborators);
    input = std::make_unique<EditorInputHandler>(document, onScreen, view, *navigator, *clipboard,
                                                 collaborators, timings.get());
    commands = std::make_unique<EditorCommands>(EditorCommands::Parts{
        .document = document,
        .viewport = onScreen,
        .repaints = sink,
        .changes = view,
        .settings = settings,
        .collaborators = collaborators,
        .marks = *marks,
        .navigator = *navigator,
        .input = *input,
        .clipboard = *clipboard,
        .spellcheck = *ownSpellcheck,
    });
    // Input and commands need each other. Commands takes input by reference, so input is made
    // first and receives its pointer to commands afterwards.
    input->setCommands(commands.get());
    findSupport = std::make_unique<EditorFindSupport>(document, selection, onScreen, sink,
                                                      *navigator, collaborators);
    sceneNumbers = std::make_unique<SceneNumberCache>(document.textStorage());
    painter = std::make_unique<EditorPainter>(document.textStorage(), *sceneNumbers);
    continuedCues = std::make_unique<ContinuedCues>(collaborators);
    loads = std::make_unique<DocumentLoadFollower>(
        DocumentLoadFollower::Parts{.document = document,
                                    .place = *place,
                                    .navigator = *navigator,
                                    .input = *input,
                                    .overlays = *overlays,
                                    .marks = *marks,
                                    .collaborators = collaborators,
                                    .timings = *timings});
    caret = std::make_unique<CaretBlink>(document, selection, onScreen, *repaints);
    pages = std::make_unique<PageColumnControls>(*place, *navigator, sink, motion, timings.get());
    // The viewport can be used here because the `QAbstractScrollArea` base is constructed before
    // the view's members.
    readAloud = std::make_unique<ReadAloudLayers>(document, marks->decorations, *overlays, sink,
                                                  *view.viewport());
    // From here on, code that looks for decoration hooks in the collaborators, such as the
    // broadcasts and `engineNeedsDisplay()`, finds the bridge.
    collaborators.decorations = markView.get();
    // Comes after `characterColors` and `continuedCues` are made, because `documentHooks()` copies
    // their present pointers; earlier it would register null ones.
    document.attachments().addMarks(markView->documentHooks());

    // Made last, since a broadcast can reach nearly all the parts above, including `pages` through
    // the lambda.
    broadcasts = std::make_unique<EditorBroadcasts>(
        view,
        EditorBroadcasts::Parts{.document = document,
                                .repaints = *repaints,
                                .collaborators = collaborators,
                                .marks = *marks,
                                .navigator = *navigator,
                                .overlays = *overlays,
                                .characterColors = *characterColors,
                                .titlePageChanged = [this] { pages->updateTitlePageInset(); }});
}

EditorCanvas::Parts::~Parts() {
    // The broadcasts go first, so that no settings or theme signal runs a handler while the parts
    // are being taken down.
    broadcasts.reset();
    EditorAttachments& attachments = document.attachments();
    // The registrations are withdrawn in the destructor's body, while the members are still alive.
    // The document lives on and would otherwise keep pointers to destroyed objects.
    attachments.removeMarks(markView->documentHooks());
    attachments.detachView(engineHooks.get());
    attachments.removePerfRecorder(timings.get());
}

// `m_parts` is complete before the body runs, so the handlers connected below can use each part.
// It also installs the text system before `documentLayout()` is asked for here, which is why the
// cast to `ScreenplayDocumentLayout` can succeed.
EditorCanvas::EditorCanvas(EditorEngine& engine, QWidget* parent)
    : QAbstractScrollArea(parent),
      m_engine(engine),
      m_parts(std::make_unique<Parts>(*this, engine)) {
    QTextDocument* document = m_engine.textStorage().document();

    connect(document->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { documentSizeChanged(); });
    if (auto* layout = qobject_cast<ScreenplayDocumentLayout*>(document->documentLayout())) {
        // The layout measures from the top of the text, the repaints from the top of the view, so
        // the position gains the vertical inset. With an inset of 80, a move from 300 is reported
        // from 380. `by` is a distance and stays as it is.
        connect(layout, &ScreenplayDocumentLayout::blocksMoved, this, [this](qreal from, qreal by) {
            m_parts->repaints->contentMoved(from + m_parts->place->geometry().verticalInset(), by);
        });
    }
    connect(document->documentLayout(), &QAbstractTextDocumentLayout::update, this,
            [this](const QRectF& rect) {
                // The same shift as for moved blocks, applied to both edges: with an inset of 80,
                // a rectangle from 200 to 230 becomes the band from 280 to 310. Its horizontal
                // extent is not used.
                const double top = m_parts->place->geometry().verticalInset();
                m_parts->repaints->invalidateViewBand(rect.top() + top, rect.bottom() + top);
            });
    // Qt emits `contentsChange`, with the position and the counts, before the plain
    // `contentsChanged`. Whatever is keyed by character position is shifted here, so the handler
    // below already works with current positions.
    connect(document, &QTextDocument::contentsChange, this,
            [this](int position, int removed, int added) {
                m_parts->sceneNumbers->contentsChanged(position, removed, added);
                // The temporary marks and the misspellings stay on their characters.
                m_parts->marks->decorations.textReplaced(position, removed, added);
                m_parts->ownSpellcheck->textReplaced(position, removed, added);
            });
    connect(document, &QTextDocument::contentsChanged, this, [this] {
        // Qt also emits this signal when only formatting changes, so the version can rise while
        // the characters stay the same. Equal versions mean that no change was reported in
        // between.
        ++m_parts->textEditVersion;
        // A heading that came, went or changed its number renumbers the margins below it.
        if (const std::optional<qsizetype> from = m_parts->sceneNumbers->firstChangedLabel()) {
            // The range runs from the first changed label to the end of the text: with a label at
            // 400 in a text of 1000 characters it is {400, 600}.
            m_parts->repaints->setNeedsDisplay(
                TextRange{*from, m_engine.textStorage().length() - *from});
        }
        if (m_parts->settings.focusModeEnabled) {
            m_parts->overlays->applyFocusDimming();  // the dimmed ranges moved with the text
        }
        // Characters may have moved under the caret without the selection changing.
        m_parts->repaints->invalidateSelection();
    });
    connect(&m_engine, &EditorEngine::displayNeeded, this, [this] { engineNeedsDisplay(); });
    connect(&m_engine, &EditorEngine::textDisplayNeeded, this,
            [this](TextRange range) { m_parts->repaints->setNeedsDisplay(range); });
    connect(&m_parts->selection, &EditorSelection::changed, this, [this] { selectionMoved(); });
    // While another view edits, this view's selection stays on its characters.
    connect(&m_engine, &EditorEngine::textReplaced, this,
            [this](qsizetype location, qsizetype oldLength, qsizetype newLength) {
                // The active selection is left out because this handler is meant for the views
                // that are not editing. The test compares addresses, so two selections at the same
                // offsets still count as different.
                if (&m_engine.selection().active() != &m_parts->selection) {
                    m_parts->selection.followReplacement(location, oldLength, newLength);
                }
            });
    connect(&m_engine, &EditorEngine::loadStarting, this,
            [this] { m_parts->loads->loadStarting(); });
    connect(&m_engine, &EditorEngine::loaded, this, [this] { m_parts->loads->loaded(); });
    connect(&m_engine, &EditorEngine::pagesPublished, this,
            [this](bool breaksChanged) { m_parts->pages->pagesPublished(breaksChanged); });

    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    EditorAccessible::attach(partsOf(*this));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setMouseTracking(true);
    viewport()->setAcceptDrops(true);
    m_markHover = new MarkerHover(*m_parts->place);
    // Qt no longer clears the background before a paint event, so painting has to cover the whole
    // exposed area itself; anything left out would show old pixels.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setSingleStep(20);

    // A size the layout settled on before the connections above were made was not reported to this
    // view, so the scroll bars are set once by hand.
    m_parts->place->updateScrollBars();
}

// The order matters: the outside observers go first, then the connections, then the active
// selection. `m_parts` is destroyed after this body, and the widget base after that.
EditorCanvas::~EditorCanvas() {
    EditorAccessible::detach(this);
    // The hover filters the viewport's events, which the widget's own teardown still sends after
    // the parts it reads are gone.
    delete m_markHover;
    m_markHover = nullptr;
    // The document stays: nothing it reports may reach the view or its parts any more, and it
    // keeps none of the view's collaborators.
    disconnect(m_engine.textStorage().document(), nullptr, this, nullptr);
    // The layout is a sender of its own, so disconnecting from the document does not cover it. The
    // null signal and slot match each connection from that sender to this view.
    disconnect(m_engine.textStorage().document()->documentLayout(), nullptr, this, nullptr);
    disconnect(&m_engine, nullptr, this, nullptr);
    disconnect(&m_parts->selection, nullptr, this, nullptr);
    // The engine holds a pointer to a selection that lives in `m_parts`, so it must be released
    // before the parts go. If another view's selection is active by now, it is left in place.
    if (&m_engine.selection().active() == &m_parts->selection) {
        m_engine.selection().setActive(nullptr);  // the document keeps the caret where it was
    }
}

// ---------------------------------------------------------------- collaborators

const EditorCanvas::Settings& EditorCanvas::settings() const {
    return m_parts->settings;
}

quint64 EditorCanvas::textEditVersion() const {
    return m_parts->textEditVersion;
}

EditorController* EditorCanvas::controller() const {
    return m_parts->collaborators.controller.data();
}

// The connections to the previous controller are dropped first, so setting the same controller
// twice does not make a request run twice. A null controller clears both the view's and the
// document's reference, makes no connections and still updates the title page inset.
void EditorCanvas::setController(EditorController* controller) {
    if (m_parts->collaborators.controller) {
        disconnect(m_parts->collaborators.controller, nullptr, this, nullptr);
    }
    m_parts->collaborators.controller = controller;
    m_engine.attachments().setController(controller);
    if (controller) {
        controller->setEngine(&m_engine);
        // The navigators' requests to bring a place of the document into sight.
        connect(controller, &EditorController::jumpRequested, this, [this](qsizetype location) {
            // The jump is handed over as a function, so the navigator decides what happens around
            // the move itself. The inner step uses the unrecorded variant, leaving any recording
            // to `performNavigationJump()`.
            EditorNavigator& navigator = *m_parts->navigator;
            navigator.performNavigationJump(
                [&navigator, location] { navigator.revealParagraphAtTopUnrecorded(location); });
        });
        connect(controller, &EditorController::revealRequested, this,
                [this](qsizetype location, bool focus) {
                    // Opening a place from outside is no jump: Go Back does not return to it.
                    m_parts->navigator->revealParagraphUnrecorded(location);
                    // Focus moves only when the request asks for it, and after the place has been
                    // revealed.
                    if (focus && window()) {
                        setFocus(Qt::OtherFocusReason);
                    }
                });
        connect(controller, &EditorController::cueRevealRequested, this,
                [this](const QString& cue, bool forward) {
                    m_parts->navigator->revealCue(cue, forward);
                });
        connect(controller, &EditorController::undoApplied, this,
                [this] { m_parts->commands->afterUndoOrRedo(); });
    }
    m_parts->pages->updateTitlePageInset();
}

bool EditorCanvas::respondsToAction(const QString& action) const {
    return m_parts->commands->responds(action);
}

void EditorCanvas::performAction(const QString& action, const QVariant& sender) {
    m_parts->commands->perform(action, sender);
}

std::optional<CommandTarget::ActionState> EditorCanvas::actionState(const QString& action) const {
    return m_parts->commands->state(action);
}

void EditorCanvas::setSettings(const Settings& settings) {
    // Compared before the new settings are stored; after the assignment the two values would be
    // equal and a change could not be seen.
    const bool markersChanged =
        settings.showFountainMarkers != m_parts->settings.showFountainMarkers;
    m_parts->settings = settings;
    // The style learns the new visibility before the paragraphs are processed below, so that the
    // markers are handled under the new setting.
    m_engine.style().setShowFountainMarkers(settings.showFountainMarkers);
    if (markersChanged) {
        // Every forced paragraph shows the marker it needs, in the colour of the setting (one
        // undo step where markers come or go), as typing and loading show them.
        m_engine.elementTypes().forceMarkers().applyFountainMarkerVisibility();
        m_parts->overlays->themeDidChange();
    }
    // These two run on each call, even when the new settings equal the old ones.
    m_parts->pages->updateTitlePageInset();
    m_parts->overlays->applyFocusDimming();
}

void EditorCanvas::engineNeedsDisplay() {
    // The engine asks for a redraw after an action. The paragraphs it changed were invalidated by
    // the layout as they changed, and the caret and selection whenever they moved; what is left
    // is the paint-time decoration layer, which is redrawn whole when it is connected.
    if (m_parts->collaborators.decorations) {
        m_parts->repaints->setNeedsDisplay();
    }
}

// ---------------------------------------------------------------- selection and change

void EditorCanvas::proposeChange(TextRange range, const QString& text) {
    // Text still being composed by an input method is cleared before the change is proposed, so
    // that it does not remain beside the new text.
    m_parts->input->clearPreedit();
    QString plain = text;
    // The pair must be replaced before the lone carriage return: "a\r\nb" becomes "a\nb", whereas
    // the other order would give "a\n\nb" and an extra paragraph. The Unicode paragraph and line
    // separators follow, so that "\n" stands for each of these breaks.
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    plain.replace(QChar(0x2029), QLatin1Char('\n'));
    plain.replace(QChar(0x2028), QLatin1Char('\n'));
    // The range is clamped to the present length, so a caller's outdated range cannot reach past
    // the end of the text. The text is not altered here directly; the change goes through the
    // delegate.
    m_parts->delegate->shouldChangeTextIn(this, range.clamped(m_engine.textStorage().length()),
                                          plain);
}

// Runs for each change of this view's selection, whether it comes from the writer or from
// following another view's edit. The repaint is requested last, after the delegate has had its
// turn.
void EditorCanvas::selectionMoved() {
    m_parts->caret->caretMoved();
    m_parts->delegate->textViewDidChangeSelection();
    {
        // The inner block limits the timing to the scroll request; the interval ends before the
        // selection is invalidated.
        PerfInterval perf("selectionChange.typewriterScroll", m_parts->timings.get());
        m_parts->navigator->scheduleTypewriterScroll(true);
    }
    m_parts->repaints->invalidateSelection();
}

// ---------------------------------------------------------------- geometry

void EditorCanvas::documentSizeChanged() {
    // The scroll bars are brought up to date before the repaints hear of the new height. They
    // receive the full document height, not the difference from the old one.
    m_parts->place->updateScrollBars();
    m_parts->repaints->documentHeightChanged(
        TextLayoutQueries::documentHeight(*m_engine.textStorage().document()));
}

}  // namespace vivevod
