#pragma once

#include "editor/engine/PageBreak.h"
#include "editor/view/PageNumberPill.h"

#include <vector>

namespace vivevod {

class EditorNavigator;
class PageViewport;
class PerfRecorder;
class RepaintSink;
class ViewMotion;

// What the owner of an editor view sets on its page column, and what follows the document's
// pages there: the magnification, the space kept free above and below, the title page's inset
// and the page-number pills beside the page breaks. Each change fits the scroll bars and
// repaints.
//
// GUI thread only.
class PageColumnControls {
  public:
    PageColumnControls(PageViewport& place, EditorNavigator& navigator, RepaintSink& repaints,
                       ViewMotion& motion, PerfRecorder* timings)
        : m_place(place),
          m_navigator(navigator),
          m_repaints(repaints),
          m_motion(motion),
          m_timings(timings) {}

    // Sets the magnification, clamped into 0.5 ... 2.5, keeping the view's top line; a value
    // that is not a positive finite number is ignored.
    void setZoom(double zoom);
    // Space kept free above and below the page column, in viewport pixels.
    void setContentInsets(int top, int bottom);
    // Moves the text below the title page or back to the top margin, as the title page's state
    // asks.
    void updateTitlePageInset();
    // After each pass of the document's paginator: the pills follow page breaks that moved, and
    // the bands of the rules that moved, came or went are repainted.
    void pagesPublished(bool breaksChanged);
    const PageNumberPills& pageNumberPills() const { return m_pills; }

  private:
    PageViewport& m_place;
    EditorNavigator& m_navigator;
    RepaintSink& m_repaints;
    ViewMotion& m_motion;
    PerfRecorder* m_timings;
    PageNumberPills m_pills;
    // The page breaks as last published (view points = their y plus the inset then in force).
    std::vector<PageBreak> m_shownBreaks;
    double m_shownInset = 0;
};

}  // namespace vivevod
