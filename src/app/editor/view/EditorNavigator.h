#pragma once

#include "editor/view/ChangeMarks.h"
#include "editor/view/NavigationHistory.h"

#include <QDateTime>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <source_location>

namespace vivevod {

class EditorCanvas;

// Where the editor view looks: scrolling a rectangle or the caret into sight, revealing a
// paragraph or a page, the jumps between the cues of a character, and the navigation history that
// remembers where the writer was before each jump. It also keeps the viewport's pin to the top of
// a freshly loaded document and the moment before which caret-following scrolls are held back
// because another operation has just placed the viewport.
//
// Positions are document positions; rectangles are in view points. GUI thread only.
class EditorNavigator {
  public:
    explicit EditorNavigator(EditorCanvas& view) : m_view(view) {}

    // --- scrolling
    // The vertical scroll position in view points.
    double scrollY() const;
    // Scrolls so that view y `y` is at the top; refused (and logged with the caller) when `y` is
    // not finite.
    bool scrollToViewY(double y, std::source_location caller = std::source_location::current());
    // Scrolls as little as needed so that `viewRect` is visible.
    void scrollViewRectToVisible(const QRectF& viewRect);
    void ensureCaretVisible();

    // --- reveal (the caret moves; "unrecorded" leaves the history alone)
    void revealParagraphUnrecorded(qsizetype at);
    void revealParagraphAtTopUnrecorded(qsizetype at);
    // Page `page` counted from 1 (clamped to the pages there are), its top near the view's top.
    void revealPageUnrecorded(qsizetype page);
    void revealParagraph(qsizetype at);
    void revealParagraphAtTop(qsizetype at);
    void revealPage(qsizetype page);
    // Selects the start of the next (or previous) cue of the character `named`; false, with
    // nothing changed, when there is none.
    bool revealCue(const QString& named, bool forward);

    // --- history
    // Runs `jump`, and records the position from before it when it moved the selection or the
    // scroll position.
    void performNavigationJump(const std::function<void()>& jump);
    NavigationHistory& navigationHistory() { return m_history; }
    ChangeMarks& changeMarks() { return m_changeMarks; }

    // --- holding caret-following back
    std::optional<QDateTime> typewriterScrollSuppressedUntil() const {
        return m_typewriterScrollSuppressedUntil;
    }
    void suppressTypewriterScroll(int milliseconds);
    // After a load: the viewport goes to the top of the document on the next turn of the event
    // loop unless the load asked to keep it (setSkipLoadScrollReset()) or the writer clicks or
    // types first.
    void pinViewportToTopAfterLoad(bool titlePageShown);
    bool loadPinsViewportToTop() const { return m_loadPinsViewportToTop; }
    void cancelLoadPin() { m_loadPinsViewportToTop = false; }
    void setSkipLoadScrollReset(bool skip) { m_skipLoadScrollReset = skip; }

  private:
    EditorCanvas& m_view;
    NavigationHistory m_history;
    ChangeMarks m_changeMarks;
    std::optional<QDateTime> m_typewriterScrollSuppressedUntil;
    bool m_loadPinsViewportToTop = false;
    bool m_skipLoadScrollReset = false;
};

}  // namespace vivevod
