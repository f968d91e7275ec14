#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

namespace vivevod {

class EditorEngine;
class EditorInputHandler;
class EditorNavigator;
class EditorOverlays;
class PageViewport;
class ViewTimings;
struct EditorViewCollaborators;
struct ViewMarks;

// What one editor view does around a load of its document, whoever starts the load. Before it
// the view drops what it derived from the old text (the input method's preedit, the marks'
// caches) and remembers its scroll position; after it the view publishes the authorship
// statistics, applies the theme, paginates, schedules spell checking, places the viewport and
// writes one "[load]" timing line to the perf logging category.
//
// GUI thread only.
class DocumentLoadFollower {
  public:
    struct Parts {
        EditorEngine& document;
        PageViewport& place;
        EditorNavigator& navigator;
        EditorInputHandler& input;
        EditorOverlays& overlays;
        ViewMarks& marks;
        const EditorViewCollaborators& collaborators;
        ViewTimings& timings;
    };

    explicit DocumentLoadFollower(const Parts& parts) : m_parts(parts) {}

    // The document is about to replace its whole text.
    void loadStarting();
    // The document replaced its text. A view attached to a document that was loaded before it
    // came calls this once.
    void loaded();

  private:
    // How far down the text the view's first screen can reach.
    qreal firstScreenHeight() const;

    Parts m_parts;
    // The load in progress: its clock and the scroll position from before it.
    QElapsedTimer m_clock;
    int m_scrollBeforeLoad = 0;
};

}  // namespace vivevod
