#include "editor/view/PageColumnControls.h"

#include "PerfInterval.h"
#include "editor/view/EditorNavigator.h"
#include "editor/view/PageViewport.h"
#include "editor/view/RepaintSink.h"
#include "editor/view/ViewMotion.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

#include <cmath>

namespace vivevod {

void PageColumnControls::setZoom(double zoom) {
    const double top = m_navigator.scrollY();
    if (!m_place.pageGeometry().setZoom(zoom)) {
        return;
    }
    m_place.updateScrollBars();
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
    {
        PerfInterval perf("onUpdate.syncPageNumberPills", m_timings);
        m_pills.sync(m_place.pageBreaks(), m_place.geometry().verticalInset());
    }
    PerfInterval perf("onUpdate.needsDisplay", m_timings);
    m_repaints.setNeedsDisplay();
}

}  // namespace vivevod
