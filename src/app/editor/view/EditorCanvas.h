#pragma once

#include "editor/engine/AttributedString.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/EditorViewHooks.h"
#include "editor/engine/TextRange.h"
#include "editor/view/ChangeMarks.h"
#include "editor/view/NavigationHistory.h"
#include "editor/view/ScreenplayStyleSource.h"
#include "model/ScriptElement.h"

#include <QAbstractScrollArea>
#include <QDateTime>
#include <QPointer>
#include <QTextCursor>
#include <QTimer>
#include <QTransform>

#include <memory>
#include <optional>
#include <vector>

class QPaintDevice;

namespace vivevod {

class AutocompletePopover;
class EditorController;
class EditorDecorationHooks;
class LivePagination;
class NotificationCenter;
class PerfRecorder;
class SpellcheckScheduler;
class TextViewDelegate;
class WritingSessionSink;
struct ObserverToken;

// The editor text view: the writer's window onto one screenplay. It owns the editor text engine
// (document, selection, undo, input actions) and shows its document as one page column 504
// points wide, laid out in points (72 per inch, the geometry of the PDF export) and drawn on a
// paper sheet centred in the workspace. Zoom is a painter transform; events are mapped back
// through it, so the layout, and every line break, is the same at every zoom.
//
// Every change the writer proposes (typing, Return, deletion, paste, drop, input-method commit)
// goes through the change vetting of its TextViewDelegate before it touches the document.
//
// Coordinates: "view" points are those of the 504-point column (y grows downwards from its top);
// the text container starts 36 points from its left edge and verticalInset() points below its
// top. Viewport pixels relate to view points through viewToViewport().
//
// GUI thread only.
class EditorCanvas : public QAbstractScrollArea, private EditorViewHooks {
    Q_OBJECT

  public:
    enum class DragGranularity { character, word, paragraph };

    // The view settings this editor reads (user defaults of the window).
    struct Settings {
        bool tabCyclesElementType = true;  // "vivevod.tabCyclesElementType"
        bool showFountainMarkers = true;   // "vivevod.showFountainMarkers"
        bool focusModeEnabled = false;     // "vivevod.focusModeEnabled"
        bool titlePageVisible = true;      // "vivevod.titlePageVisible"
    };

    static constexpr double viewWidth = 504;
    static constexpr double textColumnWidth = 432;
    static constexpr double horizontalInset = 36;
    static constexpr double bodyVerticalInset = 92;
    static constexpr double titlePageVerticalInset = 884;
    static constexpr double minimumViewHeight = 792;
    static constexpr double titlePageAreaHeight = 812;
    static constexpr double leftGutterWidth = 26;
    static constexpr double paperTopOffset = 20;
    static constexpr double minimumZoom = 0.5;
    static constexpr double maximumZoom = 2.5;
    static constexpr double emptyLineCaretHeight = 16.8;

    // `center` carries the settings broadcasts (the process-wide one by default).
    explicit EditorCanvas(QWidget* parent = nullptr, NotificationCenter* center = nullptr);
    ~EditorCanvas() override;

    EditorEngine& engine() { return m_engine; }
    const EditorEngine& engine() const { return m_engine; }
    TextViewDelegate& delegate() { return *m_delegate; }

    // --- collaborators (all optional, none owned)
    EditorController* controller() const;
    void setController(EditorController* controller);
    void setPerfRecorder(PerfRecorder* recorder) { m_outerPerf = recorder; }
    PerfRecorder* perfRecorder();
    void setPagination(LivePagination* pagination);
    LivePagination* pagination() const { return m_pagination; }
    void setSpellcheckScheduler(SpellcheckScheduler* spellcheck) { m_spellcheck = spellcheck; }
    void setDecorationHooks(EditorDecorationHooks* hooks) { m_decorations = hooks; }
    EditorDecorationHooks* decorationHooks() const { return m_decorations; }
    void setAutocompletePopover(AutocompletePopover* popover) { m_autocomplete = popover; }
    void setWritingSessionSink(WritingSessionSink* sink) { m_writingSession = sink; }
    WritingSessionSink* writingSessionSink() const { return m_writingSession; }

    const Settings& settings() const { return m_settings; }
    void setSettings(const Settings& settings);

    // --- document load, theme, pagination
    // Installs a document's text: resets the derived caches, replaces the text, selects the
    // start, applies the theme, paginates, schedules spell checking, builds the digests and
    // writes one "[load]" timing line to standard output.
    void setAttributedString(const AttributedString& text);
    // Re-applies the theme in force to the whole text and the view.
    void themeDidChange();
    // Called by the live paginator after each pass; `breaksChanged` when the page breaks moved.
    void paginatorDidUpdate(bool breaksChanged);
    // Sets the vertical inset for the title page state (884 shown, 92 hidden).
    void updateTitlePageInset();
    // Completed edit passes of this view's text since creation, loads included.
    quint64 textEditVersion() const { return m_textEditVersion; }

    // --- paragraph, caret and attribute queries
    TextRange paragraphRange(qsizetype at) const { return m_engine.paragraphRange(at); }
    void setSelection(qsizetype from, qsizetype to);
    TextRange selectedTextRange() const { return m_engine.selectedRange(); }
    // The caret rectangle in text-container coordinates.
    QRectF caretRect() const;
    // The character under a viewport position, clamped into the text; none without text.
    std::optional<qsizetype> characterIndex(QPointF viewportPosition) const;
    TextAttributes typingAttributes(qsizetype at) const { return m_engine.typingAttributes(at); }
    InputContext inputContext(qsizetype at) const { return m_engine.makeInputContext(at); }
    std::optional<ElementType> previousElementType(qsizetype before) const {
        return m_engine.previousElementType(before);
    }
    bool showsTitlePage() const;
    bool revealNextCharacterCue(const QString& name) { return revealCue(name, true); }
    bool revealPreviousCharacterCue(const QString& name) { return revealCue(name, false); }
    bool revealCue(const QString& named, bool forward);

    // --- geometry
    double zoom() const { return m_zoom; }
    // Sets the magnification, clamped into 0.5 ... 2.5; a value that is not a positive finite
    // number is ignored.
    void setZoom(double zoom);
    double verticalInset() const { return m_verticalInset; }
    // Height of the page column in view points: the text plus both insets, at least one page.
    double viewHeight() const;
    // View points to viewport pixels (zoom and scrolling).
    QTransform viewToViewport() const;
    QPointF mapToView(QPointF viewportPosition) const;
    QPointF mapFromView(QPointF viewPoint) const;
    // Space kept free above and below the page column, in viewport pixels.
    void setContentInsets(int top, int bottom);
    int topContentInset() const { return m_topInset; }
    int bottomContentInset() const { return m_bottomInset; }
    // The vertical scroll offset in view points, and scrolling to one (refused when not finite).
    double scrollY() const;
    bool scrollGuarded(double y, const char* caller);
    // The text position at which each visual line starts, in document order.
    std::vector<qsizetype> lineStarts() const;
    // Scrolls so that `viewRect` is visible.
    void scrollViewRectToVisible(const QRectF& viewRect);
    void ensureCaretVisible();

    // --- input
    bool handleAutocompleteKey(QKeyEvent* event);
    // Proposes replacing `range` with `text` to the change vetting (typing, paste, drop,
    // input-method commits all come here).
    void proposeChange(TextRange range, const QString& text);
    // Tab and Shift-Tab: the Tab rule, or a tab character while cycling is off.
    void insertTab(bool backward);
    void cmInsertNote();
    void cmInsertSection();
    void cmInsertPageBreak();
    void undo();
    void redo();
    void copy();
    void cut();
    void paste();
    void selectAll();
    // Lays out the text and the screenplay glyphs before the first key press needs them.
    void warmUpTextSystem();
    // The input-method composition shown at the caret (not part of the text).
    QString preeditText() const { return m_preedit; }

    // --- navigation and reveal
    NavigationHistory& navigationHistory() { return m_navigationHistory; }
    ChangeMarks& changeMarks() { return m_changeMarks; }
    void revealParagraphUnrecorded(qsizetype at);
    void revealParagraphAtTopUnrecorded(qsizetype at);
    void revealPageUnrecorded(qsizetype page);
    void revealParagraph(qsizetype at);
    void revealParagraphAtTop(qsizetype at);
    void revealPage(qsizetype page);
    std::optional<QDateTime> typewriterScrollSuppressedUntil() const {
        return m_typewriterScrollSuppressedUntil;
    }
    bool loadPinsViewportToTop() const { return m_loadPinsViewportToTop; }
    void setSkipLoadScrollReset(bool skip) { m_skipLoadScrollReset = skip; }

    // Requests a repaint of the whole visible view.
    void setNeedsDisplay();

  signals:
    void zoomChanged(double zoom);
    // The vertical scroll position changed (view points).
    void scrolled(double y);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    friend class TextViewDelegate;

    // EditorViewHooks
    void ensureLayout(TextRange range) override;
    QRectF glyphBoundingRect(TextRange range) override;
    double containerWidth() const override { return textColumnWidth; }
    void scheduleSpellcheck() override;

    void registerObservers(NotificationCenter& center);
    void overlayRefresh();
    void updateScrollBars();
    void documentSizeChanged();
    void engineSelectionChanged();
    void syncCursorFromEngine();
    void setSelectionFromCursor(const QTextCursor& cursor);
    bool handleStandardKey(QKeyEvent* event);
    void moveCursor(QTextCursor::MoveOperation op, bool extend);
    void deleteWithMove(QTextCursor::MoveOperation op);
    qsizetype hitTest(QPointF viewPoint) const;
    TextRange wordRange(qsizetype at) const;
    void extendDragSelection(qsizetype position);
    bool handleSideClick(QPointF viewPoint, QMouseEvent* event);
    void setPreedit(const QString& text, int cursor);
    void clearPreedit();
    // Targeted repaints. The canvas draws the document, the selection, the caret and the
    // paint-time decorations; the layout reports the paragraphs an edit changed, the selection
    // and caret repaint where they were painted and where they are now, so that a keystroke
    // repaints one paragraph band instead of the whole page.
    void invalidateViewBand(double top, double bottom);
    QRectF selectionBand() const;
    // The caret's rectangle in text-container points; without `withX`, only its line's band
    // (x 0), which needs no shaping of the line.
    QRectF caretGeometry(bool withX) const;
    // The sheet's height for a given height of the text.
    double viewHeightFor(double documentHeight) const;
    void invalidateSelection();
    void engineNeedsDisplay();
    void paintWorkspace(QPainter& painter, const QRect& rect);
    void paintPaper(QPainter& painter);
    void paintText(QPainter& painter, const QRectF& viewClip);
    void paintCaret(QPainter& painter);
    QPointF containerOrigin() const { return QPointF(horizontalInset, m_verticalInset); }
    double pageOffsetX() const;
    void recordNavigation(const std::function<void()>& reveal);

    class LoadTimings;

    ScreenplayStyleSource m_style;
    EditorEngine m_engine;
    std::unique_ptr<LoadTimings> m_timings;
    std::unique_ptr<TextViewDelegate> m_delegate;
    std::unique_ptr<QPaintDevice> m_pointDevice;

    QPointer<EditorController> m_controller;
    PerfRecorder* m_outerPerf = nullptr;
    LivePagination* m_pagination = nullptr;
    SpellcheckScheduler* m_spellcheck = nullptr;
    EditorDecorationHooks* m_decorations = nullptr;
    AutocompletePopover* m_autocomplete = nullptr;
    WritingSessionSink* m_writingSession = nullptr;
    NotificationCenter& m_center;
    std::vector<ObserverToken> m_observers;

    Settings m_settings;
    double m_zoom = 1.0;
    double m_verticalInset = bodyVerticalInset;
    int m_topInset = 0;
    int m_bottomInset = 0;
    quint64 m_textEditVersion = 0;
    double m_lastDocumentHeight = 0;
    // Where the selection or caret was last painted (view points); empty before the first paint.
    QRectF m_paintedSelectionBand;

    // Selection with its direction: the engine holds the range, the cursor anchor and position.
    QTextCursor m_cursor;
    bool m_updatingSelection = false;
    DragGranularity m_dragGranularity = DragGranularity::character;
    std::optional<qsizetype> m_dragAnchorOffset;
    TextRange m_dragOrigin;
    bool m_dragging = false;

    QString m_preedit;
    int m_preeditCursor = 0;
    int m_preeditBlock = -1;

    bool m_caretVisible = true;
    QTimer m_caretBlink;

    NavigationHistory m_navigationHistory;
    ChangeMarks m_changeMarks;
    bool m_loadPinsViewportToTop = false;
    bool m_skipLoadScrollReset = false;
    std::optional<QDateTime> m_typewriterScrollSuppressedUntil;
    bool m_warmedUp = false;
};

}  // namespace vivevod
