#include "editor/view/DocumentLoadFollower.h"

#include "PerfInterval.h"
#include "TelemetryLogging.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/LivePagination.h"
#include "editor/engine/SpellcheckScheduler.h"
#include "editor/layout/ScreenplayDocumentLayout.h"
#include "editor/layout/TextLayoutQueries.h"
#include "editor/view/EditorInputHandler.h"
#include "editor/view/EditorNavigator.h"
#include "editor/view/EditorOverlays.h"
#include "editor/view/EditorViewCollaborators.h"
#include "editor/view/PageViewport.h"
#include "editor/view/ViewTimings.h"
#include "marks/ViewMarks.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QtMath>

namespace vivevod {

namespace {

double loadMsSince(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

ScreenplayDocumentLayout* screenplayLayout(EditorEngine& document) {
    return qobject_cast<ScreenplayDocumentLayout*>(
        document.textStorage().document()->documentLayout());
}

}  // namespace

void DocumentLoadFollower::loadStarting() {
    m_clock.start();
    m_parts.timings.clear();
    m_parts.input.clearPreedit();
    // The document empties its own caches and replaces storage, selection and digests; the
    // load places the viewport itself (loaded()).
    m_parts.navigator.setSuppressTypewriterScroll(true);
    m_scrollBeforeLoad = m_parts.place.scrollArea().verticalScrollBar()->value();
    m_parts.marks.production.resetCaches();
    m_parts.marks.styleCheck.resetCaches();
    // The new text, its paragraph styles and the theme's colours go in before anything is laid
    // out: loaded() lays the text out once, after the last of them.
    if (ScreenplayDocumentLayout* layout = screenplayLayout(m_parts.document)) {
        layout->holdLayout();
    }
}

qreal DocumentLoadFollower::firstScreenHeight() const {
    // Two viewports' height in text points, and at least a few pages for a viewport that has
    // not taken its size yet.
    const PageViewport& place = m_parts.place;
    const qreal viewport = place.scrollArea().viewport()->height();
    const qreal height = place.mapToView(QPointF(0, viewport)).y() - place.mapToView({}).y();
    return std::max<qreal>(2 * height, 3000);
}

void DocumentLoadFollower::loaded() {
    ViewTimings& timings = m_parts.timings;
    QElapsedTimer step;
    step.start();
    {
        PerfInterval perf("doc.load.themeDidChange", &timings);
        m_parts.overlays.themeDidChange();
    }
    const double themeMs = loadMsSince(step);

    if (ScreenplayDocumentLayout* layout = screenplayLayout(m_parts.document)) {
        PerfInterval perf("doc.load.layout", &timings);
        // The first screen now, the rest on the next turns; a view that goes back to where it
        // was before the load needs all of it.
        layout->releaseLayout(m_parts.navigator.skipLoadScrollReset() ? qInf()
                                                                      : firstScreenHeight());
    }
    // Counted after the theme's colours went on: they change every character's format, and the
    // counts kept per paragraph from before them would all be taken again at the next edit.
    m_parts.marks.authorship.publishStats();

    step.restart();
    {
        PerfInterval perf("doc.load.paginate", &timings);
        // The text is laid out here; the live paginator follows it.
        TextLayoutQueries::documentHeight(*m_parts.document.textStorage().document());
        if (LivePagination* pagination = m_parts.document.attachments().pagination()) {
            pagination->scheduleRecompute();
        }
    }
    const double paginateMs = loadMsSince(step);

    step.restart();
    {
        PerfInterval perf("doc.load.scheduleSpellcheck", &timings);
        if (m_parts.collaborators.spellcheck) {
            m_parts.collaborators.spellcheck->scheduleSpellcheck();
        }
    }
    const double spellMs = loadMsSince(step);

    qCInfo(lcPerf,
           "[load] storage-apply %.0f ms \u00b7 theme %.0f ms \u00b7 paginate %.0f ms \u00b7 spell "
           "%.0f ms \u00b7 digest %.0f ms \u00b7 chars %d",
           timings.last(QStringLiteral("doc.load.storageApply")), themeMs, paginateMs, spellMs,
           timings.last(QStringLiteral("doc.load.extractDigest")),
           int(m_parts.document.textStorage().length()));

    PageViewport& place = m_parts.place;
    EditorNavigator& navigator = m_parts.navigator;
    place.updateScrollBars();
    if (navigator.skipLoadScrollReset()) {
        // The text went away and came back: the viewport goes back where it was.
        place.scrollArea().verticalScrollBar()->setValue(m_scrollBeforeLoad);
    }
    navigator.setSuppressTypewriterScroll(false);
    navigator.pinViewportToTopAfterLoad(place.showsTitlePage());
    if (m_clock.isValid()) {
        timings.record(QStringLiteral("doc.setAttributedString"), loadMsSince(m_clock));
        m_clock.invalidate();
    }
}

}  // namespace vivevod
