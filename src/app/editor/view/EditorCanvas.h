#pragma once

#include "CommandTarget.h"
#include "editor/engine/AttributedString.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/EditorSelection.h"
#include "editor/engine/PageBreak.h"
#include "editor/engine/TextRange.h"
#include "editor/view/ChangeProposer.h"
#include "editor/view/EditorPageGeometry.h"
#include "editor/view/EditorViewCollaborators.h"
#include "editor/view/EditorViewParts.h"
#include "editor/view/EditorViewSettings.h"
#include "editor/view/EditorViewport.h"
#include "editor/view/LineActionSlots.h"
#include "editor/view/PageNumberPill.h"
#include "editor/view/PageViewport.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QRectF>
#include <QTransform>

#include <functional>
#include <memory>
#include <vector>

namespace vivevod {

class AutocompletePopover;
class CaretBlink;
class ContinuedCues;
class DocumentLoadFollower;
class EditorClipboard;
class CharacterColors;
class EditorBroadcasts;
class EditorCommands;
class EditorController;
class EditorDecorationHooks;
class EditorFindSupport;
class EditorInputHandler;
class EditorNavigator;
class EditorOverlays;
class EditorPainter;
class EditorRepaints;
class EditorSpellcheck;
class MarkerHover;
class UserDefaults;
class WritingToolsCoordinator;
struct ViewMarks;
class PerfRecorder;
class SceneNumberCache;
class SpellcheckScheduler;
class TextViewDelegate;
class ViewTimings;
class WritingSessionSink;

// The editor text view: the writer's window onto one screenplay. It attaches to a screenplay
// document (EditorEngine: text, undo, input actions) that someone else owns, the document
// window's session in the application, and keeps only view state, its own selection and typing
// attributes (EditorSelection) among it: the view makes them the document's active ones when the
// writer turns to it (focus, keys, clicks), and they stay on their characters while another view
// edits. It shows the
// document as one page column, laid out in points (72 per inch, the geometry of the PDF export)
// and drawn on a paper sheet centred in the workspace. The first view of a document gives it the
// screenplay text system (ScreenplayTextSystem) unless its paginator did; further views share
// that layout, which depends on no view. The view follows every load of the document (loadStarting
// and loaded), whoever starts it. Any number of views may show one document: each attaches its
// layout hooks, marks and timings to the document's attachments and detaches them when it goes.
// Zoom is a painter transform; events are mapped back through it, so the layout, and every line
// break, is the same at every zoom.
//
// The widget composes its parts and forwards to them:
// - EditorPageGeometry: zoom, insets, the page numbers, view points <-> viewport pixels;
// - EditorPainter: workspace, paper, title page, text, selection, caret;
// - EditorInputHandler: keys (TextEditingKeys' table), mouse, input method, drops;
// - EditorCommands: undo, clipboard, Tab and the insert commands;
// - EditorNavigator: scrolling, reveal, navigation history;
// - EditorRepaints: the bands of the viewport an edit, a caret move or a resize made stale;
// - EditorBroadcasts: the settings broadcasts the view follows;
// - DocumentLoadFollower: what the view does around a load of its document;
// - CaretBlink: the caret's blink;
// - EditorFindSupport: the find highlights, find replacements and the find filters' questions;
// - EditorOverlays: the theme's colours, focus dimming and the overlays of other subsystems;
// - TextViewDelegate: the change vetting every proposed change goes through before it touches the
//   document (typing, Return, deletion, paste, drop, input-method commit);
// - EditorSpellcheck, ProductionHighlighter, StyleCheckMarks: the misspelled words, the
//   production highlight and the style-check marks;
// - EditorContextMenu: the right click's menu;
// - RevisionMarks, AuthorshipMarks: the revision colours and commands, the authorship tint,
//   statistics and Mark As (the view's own decoration hooks use them);
// - EditorClipboard: copy, cut, paste and drops carrying the authorship marks;
// - SceneNumberLocks: locking and unlocking scene numbers.
// No part sees this class. Each takes the few collaborators it uses: the document, the view's
// place on screen (EditorViewport, which the view implements), its repaint sink (RepaintSink,
// which EditorRepaints implements), where changes are proposed (ChangeProposer, the view), its
// settings and collaborators (EditorViewSettings, EditorViewCollaborators) and the other parts
// by reference. The marks (marks/) see the view only as a MarkView. The tools beside the view
// (find, completion, the go-to sheets) take its parts (EditorViewParts, partsOf()).
// The view is a command target: the menus' editing actions reach EditorCommands by name.
// What stays here is the wiring: the page-number pills, the title page's inset and the scroll
// bars.
//
// Coordinates: "view" points are those of the page column (y grows downwards from its top); the
// text container starts at geometry().containerOrigin(). Viewport pixels relate to view points
// through place().viewToViewport().
//
// GUI thread only.
class EditorCanvas : public QAbstractScrollArea, public CommandTarget, public ChangeProposer {
    Q_OBJECT

  public:
    using Settings = EditorViewSettings;
    using Collaborators = EditorViewCollaborators;

    // Attaches to `document`, which must outlive the view.
    explicit EditorCanvas(EditorEngine& document, QWidget* parent = nullptr);
    ~EditorCanvas() override;

    // --- parts
    EditorEngine& engine() { return m_engine; }
    const EditorEngine& engine() const { return m_engine; }
    TextViewDelegate& delegate() { return *m_delegate; }
    const EditorPageGeometry& geometry() const;
    // The page column in the scroll area: the mapping between view points and viewport pixels,
    // the caret and the page breaks in view terms (what the parts see as their EditorViewport).
    PageViewport& place() { return *m_place; }
    const PageViewport& place() const { return *m_place; }
    EditorNavigator& navigator() { return *m_navigator; }
    EditorInputHandler& input() { return *m_input; }
    EditorCommands& commands() { return *m_commands; }
    EditorFindSupport& findSupport() { return *m_findSupport; }
    CharacterColors& characterColors() { return *m_characterColors; }
    EditorSpellcheck& spellcheck() { return *m_ownSpellcheck; }
    // The production highlight, style check, revision and authorship marks, scene-number locks
    // and the layer of temporary colours they lay over the text.
    ViewMarks& marks() { return *m_marks; }
    const ViewMarks& marks() const { return *m_marks; }
    EditorClipboard& clipboard() { return *m_clipboard; }
    // Theme colours, focus dimming and the overlays of other subsystems.
    EditorOverlays& overlays() { return *m_overlays; }

    // --- command target
    bool respondsToAction(const QString& action) const override;
    void performAction(const QString& action, const QVariant& sender) override;
    std::optional<ActionState> actionState(const QString& action) const override;

    // --- read aloud and writing tools
    LineActionSlots& lineActionSlots() { return m_lineActions; }
    // The explanations of the table read's margin markers under the pointer.
    MarkerHover& markerHover() { return *m_markHover; }
    // What the table read draws behind the text (its band and word box), in text-container
    // points with the clip in the same points; none draws nothing.
    using TextUnderlay = std::function<void(QPainter&, const QRectF&)>;
    void setTextUnderlay(TextUnderlay underlay) {
        m_textUnderlay = std::move(underlay);
        viewport()->update();
    }

    // --- rehearsal dimming
    // The writer's lines in the accent colour and the other parts' lines faded, laid over the
    // text as temporary colours until removed; re-laid whenever the view rebuilds its temporary
    // colours. Ranges that reach beyond the text are left out.
    struct RehearseDim {
        std::vector<TextRange> mine;
        std::vector<TextRange> others;
        friend bool operator==(const RehearseDim&, const RehearseDim&) = default;
    };
    void setRehearseDim(RehearseDim dim);
    const std::optional<RehearseDim>& rehearseDim() const { return m_rehearseDim; }
    // Takes the dimming off and rebuilds the temporary colours (focus dimming and the rest).
    void removeRehearseDim();

    // --- collaborators (all optional, none owned)
    Collaborators& collaborators() { return m_collaborators; }
    const Collaborators& collaborators() const { return m_collaborators; }
    EditorController* controller() const;
    void setController(EditorController* controller);

    const Settings& settings() const { return m_settings; }
    void setSettings(const Settings& settings);

    // --- document load, theme, pagination
    // What the view does around a load of its document. It follows the document's loadStarting()
    // and loaded(); a view attached to a document that was loaded before calls loaded() once.
    DocumentLoadFollower& loadFollower() { return *m_loads; }
    const PageNumberPills& pageNumberPills() const { return m_pills; }
    // Moves the text below the title page or back to the top margin, as the title page's state
    // asks.
    void updateTitlePageInset();
    // Completed edit passes of this view's text since creation, loads included.
    quint64 textEditVersion() const { return m_textEditVersion; }

    // --- selection and caret
    // Selects in this view (which becomes the one the document edits through).
    void setSelection(qsizetype from, qsizetype to) {
        m_engine.setActiveSelection(&m_selection);
        m_engine.setSelection(from, to);
    }
    TextRange selectedTextRange() const { return m_selection.range(); }
    // Proposes replacing `range` with `text` to the change vetting (typing, paste, drop,
    // input-method commits all come here).
    void proposeChange(TextRange range, const QString& text) override;

    // --- geometry
    // Sets the magnification, clamped into 0.5 ... 2.5, keeping the view's top line; a value
    // that is not a positive finite number is ignored.
    void setZoom(double zoom);
    // Space kept free above and below the page column, in viewport pixels.
    void setContentInsets(int top, int bottom);

    friend EditorViewParts partsOf(EditorCanvas& view);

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
    class EngineHooks;
    class MarkBridge;

    void documentSizeChanged();
    void selectionMoved();
    // Lays out the text and the screenplay glyphs before the first key press needs them.
    void warmUpTextSystem();
    void engineNeedsDisplay();
    // After each pass of the document's paginator: the page-number pills follow page breaks
    // that moved.
    void pagesPublished(bool breaksChanged);
    void layRehearseDim();
    void showContextMenu(std::optional<QPointF> viewportPosition, QPoint globalPosition);
    bool showStyleToolTip(QPointF viewportPosition, QPoint globalPosition);

    EditorEngine& m_engine;
    EditorSelection m_selection;
    std::unique_ptr<PageViewport> m_place;
    // The view's own timings, passed on to collaborators().perf.
    std::unique_ptr<ViewTimings> m_timings;
    std::unique_ptr<EngineHooks> m_engineHooks;
    // The view as its marks see it (declared before them: they refer to it).
    std::unique_ptr<MarkBridge> m_markView;
    std::unique_ptr<ViewMarks> m_marks;
    std::unique_ptr<EditorNavigator> m_navigator;
    std::unique_ptr<TextViewDelegate> m_delegate;
    std::unique_ptr<EditorInputHandler> m_input;
    std::unique_ptr<EditorCommands> m_commands;
    std::unique_ptr<EditorFindSupport> m_findSupport;
    std::unique_ptr<EditorPainter> m_painter;
    std::unique_ptr<EditorRepaints> m_repaints;
    std::unique_ptr<SceneNumberCache> m_sceneNumbers;
    std::unique_ptr<CharacterColors> m_characterColors;
    std::unique_ptr<EditorOverlays> m_overlays;
    std::unique_ptr<EditorSpellcheck> m_ownSpellcheck;
    std::unique_ptr<EditorClipboard> m_clipboard;
    std::unique_ptr<ContinuedCues> m_continuedCues;
    LineActionSlots m_lineActions;
    MarkerHover* m_markHover = nullptr;  // a child object
    TextUnderlay m_textUnderlay;
    std::optional<RehearseDim> m_rehearseDim;
    PageNumberPills m_pills;

    Collaborators m_collaborators;
    std::unique_ptr<EditorBroadcasts> m_broadcasts;

    Settings m_settings;
    quint64 m_textEditVersion = 0;
    std::unique_ptr<DocumentLoadFollower> m_loads;
    std::unique_ptr<CaretBlink> m_caret;
    bool m_warmedUp = false;
};

// The parts of `view` that the tools beside it work with.
EditorViewParts partsOf(EditorCanvas& view);

}  // namespace vivevod
