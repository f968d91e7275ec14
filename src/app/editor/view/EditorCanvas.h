#pragma once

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
#include "editor/view/EditorViewSetup.h"
#include "editor/view/EditorViewport.h"
#include "editor/view/PageViewport.h"
#include "editor/view/ViewMotion.h"
#include "platform/CommandTarget.h"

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
class PageColumnControls;
class ReadAloudLayers;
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
// - SceneNumberLocks: locking and unlocking scene numbers;
// - PageColumnControls: zoom, content insets, the title page's inset, the page-number pills;
// - ReadAloudLayers: what a table read lays over the view (underlay, rehearsal dimming, line
//   actions).
// No part sees this class. Each takes the few collaborators it uses: the document, the view's
// place on screen (EditorViewport, which the view implements), its repaint sink (RepaintSink,
// which EditorRepaints implements), where changes are proposed (ChangeProposer, the view), its
// settings and collaborators (EditorViewSettings, EditorViewCollaborators) and the other parts
// by reference. The marks (marks/) see the view only as a MarkView. Everything beside the
// view (its window's editor host and content view, find, completion, the go-to sheets, the
// table read, the assistant's proposals) takes its parts (EditorViewParts, partsOf()) and never
// includes this header; its owner sets it up through EditorViewSetup and PageColumnControls.
// The view is a command target: the menus' editing actions reach EditorCommands by name.
// The parts are owned together by one object (EditorCanvas::Parts, EditorCanvasParts.h) that
// makes them in the order they need each other, wires them to each other and to the document,
// and detaches them again; what stays here is the widget: its events, handed to the parts, and
// the document's reports it follows.
//
// Coordinates: "view" points are those of the page column (y grows downwards from its top); the
// text container starts at geometry().containerOrigin(). Viewport pixels relate to view points
// through place().viewToViewport().
//
// GUI thread only.
class EditorCanvas : public QAbstractScrollArea,
                     public CommandTarget,
                     public ChangeProposer,
                     public EditorViewSetup {
    Q_OBJECT

  public:
    using Settings = EditorViewSettings;
    using Collaborators = EditorViewCollaborators;

    // Attaches to `document`, which must outlive the view.
    explicit EditorCanvas(EditorEngine& document, QWidget* parent = nullptr);
    ~EditorCanvas() override;
    // Its parts are reached through partsOf() (EditorViewParts).

    // --- command target
    bool respondsToAction(const QString& action) const override;
    void performAction(const QString& action, const QVariant& sender) override;
    std::optional<ActionState> actionState(const QString& action) const override;

    // --- collaborators (all optional, none owned)
    EditorController* controller() const override;
    void setController(EditorController* controller) override;

    const Settings& settings() const override;
    void setSettings(const Settings& settings) override;

    // Completed edit passes of this view's text since creation, loads included.
    quint64 textEditVersion() const;

    // --- changes
    // Proposes replacing `range` with `text` to the change vetting (typing, paste, drop,
    // input-method commits all come here).
    void proposeChange(TextRange range, const QString& text) override;

    friend EditorViewParts partsOf(EditorCanvas& view);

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
    struct Parts;

    void documentSizeChanged();
    void selectionMoved();
    void engineNeedsDisplay();

    EditorEngine& m_engine;
    // The parts, made and wired together (EditorCanvasParts.h).
    std::unique_ptr<Parts> m_parts;
    MarkerHover* m_markHover = nullptr;  // a child object
    bool m_warmedUp = false;
};

}  // namespace vivevod
