#pragma once

#include "editor/view/ChangeMarks.h"
#include "editor/view/NavigationHistory.h"

#include <QDateTime>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <source_location>

class QVariantAnimation;

namespace vivevod {

class EditorEngine;
class EditorViewport;
class RepaintSink;
struct EditorViewSettings;

// Where the editor view looks: scrolling a rectangle or the caret into sight, revealing a
// paragraph or a page, the jumps between the cues of a character, the navigation history with
// Go Back and Go Forward, and the caret-following scroll.
//
// Caret-following: only this logic moves the viewport while the writer edits. After every
// selection change and key release one scroll is queued for the next turn of the event loop (more
// requests in the same turn are absorbed); a key that was handled runs it at once. The scroll is
// animated, but a caret out of sight is brought in at once (the view moves just far enough to
// show its line, and slides on from there), so an edit always shows in its own frame. A request
// while an animation runs is measured against the place the animation is going to, and retargets
// it when the caret would not be in sight there. With typewriter scrolling on, the caret's line is
// kept at the middle of the viewport; with it off, the view scrolls only when the line comes
// within 4 points of an edge and then puts it 18 % of the viewport's height from that edge.
// Operations that place the viewport themselves (reveals, restoring a history position, a load)
// hold caret-following back for a moment.
//
// Positions are document positions; rectangles are in view points. GUI thread only.
class EditorNavigator {
  public:
    static constexpr double typewriterEdgeMargin = 4;
    static constexpr double typewriterEdgePlacement = 0.18;
    static constexpr int typewriterAnimationMs = 120;
    // How long a reveal holds caret-following scrolls back.
    static constexpr int revealSuppressionMs = 300;

    EditorNavigator(EditorEngine& document, EditorViewport& viewport, RepaintSink& repaints,
                    const EditorViewSettings& settings);
    ~EditorNavigator();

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
    // Page `page` counted from 1 (clamped to the pages there are), its top near the view's top,
    // with the caret at the start of its first paragraph and the keys in the editor.
    void revealPageUnrecorded(qsizetype page);
    void revealParagraph(qsizetype at);
    void revealParagraphAtTop(qsizetype at);
    void revealPage(qsizetype page);
    // Selects the start of the next (or previous) cue of the character `named` and brings its
    // line into view; false, with nothing changed, when there is none.
    bool revealCue(const QString& named, bool forward);
    bool revealNextCharacterCue(const QString& named) { return revealCue(named, true); }
    bool revealPreviousCharacterCue(const QString& named) { return revealCue(named, false); }
    // The index (from 0) of the paragraph holding `at` (clamped): the number of paragraphs that
    // end at or before it. 0 for an empty text.
    qsizetype paragraphIndex(qsizetype at) const;
    // The jump to a cited scene: the heading of the scene holding the first occurrence of
    // `citedText` (else of its first line) goes to the top, recorded in the history. False, with
    // nothing changed, when the text is not found after a scene heading.
    bool jumpToCitation(const QString& citedText);

    // --- history
    // Runs `jump`, and records the position from before it when it moved the selection or the
    // scroll position.
    void performNavigationJump(const std::function<void()>& jump);
    // Go Back and Go Forward: one step through the history; nothing without a step to take.
    void goBack();
    void goForward();
    NavigationHistory::Position currentPosition() const;
    void restoreNavigationPosition(const NavigationHistory::Position& position);
    NavigationHistory& navigationHistory() { return m_history; }
    ChangeMarks& changeMarks() { return m_changeMarks; }

    // --- caret-following
    void scheduleTypewriterScroll(bool animated);
    // Runs the queued caret-following scroll now instead of on the next turn (nothing when none
    // is queued): after a key's edit, so that the scroll lands in the same frame as the edit.
    void runPendingTypewriterScroll();
    void scrollCaretToTypewriterPosition(bool animated);
    bool isTypewriterAnimating() const { return m_isTypewriterAnimating; }
    // While set (by a caller that places the viewport itself, or during a load), caret-following
    // is neither queued nor run, and revealCue() scrolls the cue in itself.
    void setSuppressTypewriterScroll(bool suppress) { m_suppressTypewriterScroll = suppress; }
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
    bool skipLoadScrollReset() const { return m_skipLoadScrollReset; }

  private:
    void historyChanged();
    // The cue paragraph at `cue` with the speech under it, in text-container coordinates, no
    // taller than the view.
    QRectF cueWithSpeechRect(qsizetype cue) const;
    // The start of the first paragraph whose top is at or below layout y `y`; the text's end
    // when there is none.
    qsizetype firstParagraphFrom(double y) const;
    // Scrolls to `from` at once and from there to `to`, animated or not; a running animation
    // stops.
    void slide(int from, int to, bool animated);

    EditorEngine& m_document;
    EditorViewport& m_viewport;
    RepaintSink& m_repaints;
    const EditorViewSettings& m_settings;
    NavigationHistory m_history;
    ChangeMarks m_changeMarks;
    std::optional<QDateTime> m_typewriterScrollSuppressedUntil;
    bool m_loadPinsViewportToTop = false;
    bool m_skipLoadScrollReset = false;
    bool m_pendingTypewriterScroll = false;
    bool m_pendingTypewriterAnimated = true;
    bool m_isTypewriterAnimating = false;
    // Set by callers that scroll explicitly: caret-following stays out of their way.
    bool m_suppressTypewriterScroll = false;
    QPointer<QVariantAnimation> m_animation;
};

}  // namespace vivevod
