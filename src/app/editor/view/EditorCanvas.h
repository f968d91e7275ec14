#pragma once

#include "CommandTarget.h"
#include "editor/engine/AttributedString.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/PageBreak.h"
#include "editor/engine/TextRange.h"
#include "editor/view/EditorPageGeometry.h"
#include "editor/view/LineActionSlots.h"
#include "editor/view/PageNumberPill.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QTransform>

#include <memory>
#include <vector>

namespace vivevod {

class AuthorshipMarks;
class AutocompletePopover;
class ContinuedCues;
class EditorClipboard;
class RevisionMarks;
class SceneNumberLocks;
class CharacterColors;
class EditorBroadcasts;
class TextDecorationLayer;
class EditorCommands;
class EditorController;
class EditorDecorationHooks;
class EditorFindSupport;
class EditorInputHandler;
class EditorNavigator;
class EditorPainter;
class EditorRepaints;
class EditorSpellcheck;
class MarkerHover;
class ProductionHighlighter;
class StyleCheckMarks;
class UserDefaults;
class WritingToolsCoordinator;
class NotificationCenter;
class PerfRecorder;
class SceneNumberCache;
class SpellcheckScheduler;
class TextViewDelegate;
class WritingSessionSink;
struct ObserverToken;

// The editor text view: the writer's window onto one screenplay. It attaches to a screenplay
// document (EditorEngine: text, selection, undo, input actions) that someone else owns, the
// document window's session in the application, and keeps only view state. It shows the
// document as one page column, laid out in points (72 per inch, the geometry of the PDF export)
// and drawn on a paper sheet centred in the workspace. The first view of a document gives it the
// screenplay text system (style source, layout, point device, column width); further views share
// that layout, which depends on no view. The view follows every load of the document (loadStarting
// and loaded), whoever starts it. The engine's single collaborator slots (view hooks, mark hooks,
// performance recorder) hold the view that attached last; a view lets go of those
// that are still its own when it goes. Zoom is a painter transform; events are mapped back through
// it, so the layout, and every line break, is the same at every zoom.
//
// The widget composes its parts and forwards to them:
// - EditorPageGeometry: zoom, insets, the page numbers, view points <-> viewport pixels;
// - EditorPainter: workspace, paper, title page, text, selection, caret;
// - EditorInputHandler: keys (TextEditingKeys' table), mouse, input method, drops;
// - EditorCommands: undo, clipboard, Tab and the insert commands;
// - EditorNavigator: scrolling, reveal, navigation history;
// - EditorRepaints: the bands of the viewport an edit, a caret move or a resize made stale;
// - EditorBroadcasts: the settings broadcasts the view follows;
// - EditorFindSupport: the find highlights, find replacements and the find filters' questions;
// - TextDecorationLayer: focus dimming, applied at paint time;
// - TextViewDelegate: the change vetting every proposed change goes through before it touches the
//   document (typing, Return, deletion, paste, drop, input-method commit);
// - EditorSpellcheck, ProductionHighlighter, StyleCheckMarks: the misspelled words, the
//   production highlight and the style-check marks;
// - EditorContextMenu: the right click's menu;
// - RevisionMarks, AuthorshipMarks: the revision colours and commands, the authorship tint,
//   statistics and Mark As (the view's own decoration hooks use them);
// - EditorClipboard: copy, cut, paste and drops carrying the authorship marks;
// - SceneNumberLocks: locking and unlocking scene numbers.
// The view is a command target: the menus' editing actions reach EditorCommands by name.
// What stays here is the wiring: the collaborators of other subsystems, the document load and
// theme, the settings broadcasts and the scroll bars. With the one-line
// accessors of its parts and collaborators and the event handlers of its base class it has
// somewhat over 40 methods; none of them does more than that wiring.
//
// Coordinates: "view" points are those of the page column (y grows downwards from its top); the
// text container starts at geometry().containerOrigin(). Viewport pixels relate to view points
// through viewToViewport().
//
// GUI thread only.
class EditorCanvas : public QAbstractScrollArea, public CommandTarget {
    Q_OBJECT

  public:
    // The view settings this editor reads (user defaults of the window).
    struct Settings {
        bool tabCyclesElementType = true;  // "vivevod.tabCyclesElementType"
        bool showFountainMarkers = true;   // "vivevod.showFountainMarkers"
        bool focusModeEnabled = false;     // "vivevod.focusModeEnabled"
        bool titlePageVisible = true;      // "vivevod.titlePageVisible"
        bool typewriterScrolling = false;  // "vivevod.typewriterScrolling"
        // "vivevod.focusScope": "element" dims by element block and scene, anything else by
        // paragraph.
        QString focusScope = QStringLiteral("paragraph");
        bool spellcheckEnabled = true;  // "vivevod.spellcheckEnabled"
        friend bool operator==(const Settings&, const Settings&) = default;
    };

    // Attaches to `document`, which must outlive the view. `center` carries the settings
    // broadcasts (the process-wide one by default).
    explicit EditorCanvas(EditorEngine& document, QWidget* parent = nullptr,
                          NotificationCenter* center = nullptr);
    ~EditorCanvas() override;

    // --- parts
    EditorEngine& engine() { return m_engine; }
    const EditorEngine& engine() const { return m_engine; }
    TextViewDelegate& delegate() { return *m_delegate; }
    const EditorPageGeometry& geometry() const { return m_geometry; }
    EditorNavigator& navigator() { return *m_navigator; }
    EditorInputHandler& input() { return *m_input; }
    EditorCommands& commands() { return *m_commands; }
    EditorFindSupport& findSupport() { return *m_findSupport; }
    NotificationCenter& notificationCenter() { return m_center; }
    CharacterColors& characterColors() { return *m_characterColors; }
    EditorSpellcheck& spellcheck() { return *m_ownSpellcheck; }
    ProductionHighlighter& productionHighlighter() { return *m_production; }
    StyleCheckMarks& styleCheck() { return *m_styleCheck; }
    TextDecorationLayer& decorationLayer() { return *m_textDecorations; }
    RevisionMarks& revisionMarks() { return *m_revisionMarks; }
    AuthorshipMarks& authorshipMarks() { return *m_authorship; }
    EditorClipboard& clipboard() { return *m_clipboard; }
    SceneNumberLocks& sceneNumberLocks() { return *m_sceneNumberLocks; }
    const TextDecorationLayer& decorationLayer() const { return *m_textDecorations; }

    // --- command target
    bool respondsToAction(const QString& action) const override;
    void performAction(const QString& action, const QVariant& sender) override;
    std::optional<ActionState> actionState(const QString& action) const override;

    // --- read aloud and writing tools
    LineActionSlots& lineActionSlots() { return m_lineActions; }
    // The explanations of the table read's margin markers under the pointer.
    MarkerHover& markerHover() { return *m_markHover; }
    // No writing tools service exists on this platform: none unless one is installed.
    WritingToolsCoordinator* writingToolsCoordinator() const { return m_writingTools; }
    void setWritingToolsCoordinator(WritingToolsCoordinator* coordinator) {
        m_writingTools = coordinator;
    }

    // --- collaborators (all optional, none owned)
    EditorController* controller() const;
    void setController(EditorController* controller);
    void setPerfRecorder(PerfRecorder* recorder) { m_outerPerf = recorder; }
    PerfRecorder* perfRecorder();
    // Who schedules spell checks after loads and edits: none by default; a window's editor
    // installs its own list (spellcheck()).
    void setSpellcheckScheduler(SpellcheckScheduler* spellcheck) { m_spellcheck = spellcheck; }
    // The temporary decorations (revision colours, authorship tint, rehearsal dimming): the
    // view's own unless others are installed.
    void setDecorationHooks(EditorDecorationHooks* hooks) { m_decorations = hooks; }
    EditorDecorationHooks* decorationHooks() const { return m_decorations; }
    void setAutocompletePopover(AutocompletePopover* popover) { m_autocomplete = popover; }
    AutocompletePopover* autocompletePopover() const { return m_autocomplete; }
    void setWritingSessionSink(WritingSessionSink* sink) { m_writingSession = sink; }
    WritingSessionSink* writingSessionSink() const { return m_writingSession; }

    // The defaults the production highlight and the style check read (the process-wide ones
    // unless set).
    void setMarkDefaults(UserDefaults* defaults) { m_markDefaults = defaults; }
    UserDefaults& markDefaults() const;

    const Settings& settings() const { return m_settings; }
    void setSettings(const Settings& settings);

    // --- document load, theme, pagination
    // Loads a text into the document (EditorEngine::loadAttributedString()); the view follows as
    // it follows every load.
    void setAttributedString(const AttributedString& text);
    // What the view does after a load of its document: publishes the authorship statistics,
    // applies the theme, paginates, schedules spell checking, places the viewport and writes one
    // "[load]" timing line to the perf logging category. Runs on the document's loaded(); a view
    // attached to a document that was loaded before calls it once.
    void documentLoaded();
    // Re-applies the theme in force to the whole text and the view.
    void themeDidChange();
    // Focus dimming, then the overlays of other subsystems, then a redraw.
    void refreshOverlays();
    // The same, repainting only the text whose dimming, tint or highlight changed (after an
    // edit or a caret move).
    void refreshOverlaysWhereChanged();
    // Recomputes focus mode's dimming for the caret (none while focus mode is off).
    void applyFocusDimming();
    const TextDecorationLayer& textDecorations() const { return *m_textDecorations; }
    const PageNumberPills& pageNumberPills() const { return m_pills; }
    // The page breaks of the document's live paginator (those the controller last received
    // without one).
    std::vector<PageBreak> pageBreaks() const;
    // Moves the text below the title page or back to the top margin, as the title page's state
    // asks.
    void updateTitlePageInset();
    bool showsTitlePage() const;
    // Completed edit passes of this view's text since creation, loads included.
    quint64 textEditVersion() const { return m_textEditVersion; }

    // --- selection and caret
    void setSelection(qsizetype from, qsizetype to) { m_engine.setSelection(from, to); }
    TextRange selectedTextRange() const { return m_engine.selectedRange(); }
    // The caret rectangle in text-container coordinates.
    QRectF caretRect() const;
    // Proposes replacing `range` with `text` to the change vetting (typing, paste, drop,
    // input-method commits all come here).
    void proposeChange(TextRange range, const QString& text);

    // --- geometry
    // Sets the magnification, clamped into 0.5 ... 2.5, keeping the view's top line; a value
    // that is not a positive finite number is ignored.
    void setZoom(double zoom);
    // Space kept free above and below the page column, in viewport pixels.
    void setContentInsets(int top, int bottom);
    // Height of the page column in view points: the text plus both insets, at least one page.
    double viewHeight() const;
    // View points to viewport pixels (zoom and scrolling), and back.
    QTransform viewToViewport() const;
    QPointF mapToView(QPointF viewportPosition) const;
    QPointF mapFromView(QPointF viewPoint) const;
    // Requests a repaint of the whole visible view.
    void setNeedsDisplay();
    // Repaints only the paragraphs of `range` (and the margins beside them), or of `ranges`.
    void setNeedsDisplay(TextRange range);
    void setNeedsDisplay(const std::vector<TextRange>& ranges);

  signals:
    void zoomChanged(double zoom);
    // The vertical scroll position changed (view points).
    void scrolled(double y);

  protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

  private:
    class Decorations;
    class EngineHooks;
    class LoadTimings;
    class MarkAnalysis;

    // Before a load of the document: resets the caches derived from the old text.
    void documentLoadStarting();
    void updateScrollBars();
    void documentSizeChanged();
    void engineSelectionChanged();
    void focusChanged(bool focused);
    // Lays out the text and the screenplay glyphs before the first key press needs them.
    void warmUpTextSystem();
    EditorPageGeometry::Viewport viewportState() const;
    void engineNeedsDisplay();
    // After each pass of the document's paginator: the page-number pills follow page breaks
    // that moved.
    void pagesPublished(bool breaksChanged);
    void showContextMenu(std::optional<QPointF> viewportPosition, QPoint globalPosition);
    bool showStyleToolTip(QPointF viewportPosition, QPoint globalPosition);

    EditorEngine& m_engine;
    EditorPageGeometry m_geometry;
    std::unique_ptr<LoadTimings> m_timings;
    std::unique_ptr<EngineHooks> m_engineHooks;
    std::unique_ptr<TextViewDelegate> m_delegate;
    std::unique_ptr<EditorNavigator> m_navigator;
    std::unique_ptr<EditorInputHandler> m_input;
    std::unique_ptr<EditorCommands> m_commands;
    std::unique_ptr<EditorFindSupport> m_findSupport;
    std::unique_ptr<EditorPainter> m_painter;
    std::unique_ptr<EditorRepaints> m_repaints;
    std::unique_ptr<SceneNumberCache> m_sceneNumbers;
    std::unique_ptr<TextDecorationLayer> m_textDecorations;
    std::unique_ptr<CharacterColors> m_characterColors;
    std::unique_ptr<EditorSpellcheck> m_ownSpellcheck;
    std::unique_ptr<ProductionHighlighter> m_production;
    std::unique_ptr<StyleCheckMarks> m_styleCheck;
    std::unique_ptr<MarkAnalysis> m_markAnalysis;
    std::unique_ptr<RevisionMarks> m_revisionMarks;
    std::unique_ptr<AuthorshipMarks> m_authorship;
    std::unique_ptr<EditorClipboard> m_clipboard;
    std::unique_ptr<SceneNumberLocks> m_sceneNumberLocks;
    std::unique_ptr<ContinuedCues> m_continuedCues;
    std::unique_ptr<Decorations> m_ownDecorations;
    LineActionSlots m_lineActions;
    MarkerHover* m_markHover = nullptr;  // a child object
    WritingToolsCoordinator* m_writingTools = nullptr;
    UserDefaults* m_markDefaults = nullptr;
    PageNumberPills m_pills;

    QPointer<EditorController> m_controller;
    PerfRecorder* m_outerPerf = nullptr;
    SpellcheckScheduler* m_spellcheck = nullptr;
    EditorDecorationHooks* m_decorations = nullptr;
    AutocompletePopover* m_autocomplete = nullptr;
    WritingSessionSink* m_writingSession = nullptr;
    NotificationCenter& m_center;
    std::unique_ptr<EditorBroadcasts> m_broadcasts;

    Settings m_settings;
    quint64 m_textEditVersion = 0;
    // The load in progress: its clock and the scroll position from before it.
    QElapsedTimer m_loadClock;
    int m_scrollBeforeLoad = 0;
    bool m_caretVisible = true;
    QTimer m_caretBlink;
    bool m_warmedUp = false;
};

}  // namespace vivevod
