/*
 * Carries a change of zoom, insets, title page or page breaks through to the screen. The first
 * three go to the page geometry, whose setter reports whether anything changed; if so, the scroll
 * bars are refitted and the whole view is repainted. Published page breaks are instead compared
 * with the ones remembered from the previous publication, so that later passes repaint just the
 * bands that differ.
 */
#include "editor/view/PageColumnControls.h"

#include "PerfInterval.h"
#include "editor/view/EditorNavigator.h"
#include "editor/view/PageViewport.h"
#include "editor/view/RepaintSink.h"
#include "editor/view/ViewMotion.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace vivevod {

void PageColumnControls::setZoom(double zoom) {
    // Read before the geometry changes. Multiplied by the zoom then in force, it gives the new
    // scroll value: a top of 300 at zoom 1.5 scrolls to 450.
    const double top = m_navigator.scrollY();
    if (!m_place.pageGeometry().setZoom(zoom)) {
        return;
    }
    m_place.updateScrollBars();
    // The range has to be refitted first, because a scroll bar clamps its value to its range and
    // the old range could cut off a larger offset.
    m_place.scrollArea().verticalScrollBar()->setValue(
        int(std::lround(top * m_place.geometry().zoom())));
    m_repaints.setNeedsDisplay();
    emit m_motion.zoomChanged(m_place.geometry().zoom());
}

void PageColumnControls::setContentInsets(int top, int bottom) {
    if (!m_place.pageGeometry().setContentInsets(top, bottom)) {
        return;
    }
    m_place.updateScrollBars();
    m_repaints.setNeedsDisplay();
}

void PageColumnControls::updateTitlePageInset() {
    if (!m_place.pageGeometry().setTitlePageShown(m_place.showsTitlePage())) {
        return;
    }
    m_pills.sync(m_place.pageBreaks(), m_place.geometry().verticalInset());
    m_place.updateScrollBars();
    m_repaints.setNeedsDisplay();
}

void PageColumnControls::pagesPublished(bool breaksChanged) {
    if (!breaksChanged) {
        return;
    }
    const std::vector<PageBreak> breaks = m_place.pageBreaks();
    const double inset = m_place.geometry().verticalInset();
    {
        PerfInterval perf("onUpdate.syncPageNumberPills", m_timings);
        m_pills.sync(breaks, inset);
    }
    PerfInterval perf("onUpdate.needsDisplay", m_timings);
    // A rule with its pill reaches this far above and below its line.
    constexpr double reach = 20;
    // Invalidates the band around each break in `these` that has no exact counterpart in `others`.
    // A rule that moves from view y 740 to 755 needs two bands, 720 to 760 and 735 to 775.
    const auto repaint = [&](const std::vector<PageBreak>& these, double theirInset,
                             const std::vector<PageBreak>& others, double otherInset) {
        // Both lists run down the text.
        for (const PageBreak& pageBreak : these) {
            const double y = pageBreak.yPosition + theirInset;
            const auto other = std::lower_bound(
                others.begin(), others.end(), y,
                [&](const PageBreak& o, double at) { return o.yPosition + otherInset < at; });
            // The number and the continuing character are compared as well as the place, so a rule
            // that stays put is still repainted when either of them changes.
            const bool kept = other != others.end() && other->yPosition + otherInset == y &&
                              other->pageNumber == pageBreak.pageNumber &&
                              other->continuingCharacter == pageBreak.continuingCharacter;
            if (!kept) {
                m_repaints.invalidateViewBand(y - reach, y + reach);
            }
        }
    };
    if (m_shownBreaks.empty()) {
        m_repaints.setNeedsDisplay();  // the first pages published into this view
    } else {
        // The first pass covers rules that left their old place, the second those that appeared in
        // a new one; either alone would miss half of a move.
        repaint(m_shownBreaks, m_shownInset, breaks, inset);
        repaint(breaks, inset, m_shownBreaks, m_shownInset);
    }
    m_shownBreaks = breaks;
    m_shownInset = inset;
}

}  // namespace vivevod
