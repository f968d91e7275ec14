#include "OpenTimings.h"

#include "ShellLogging.h"
#include "editor/chrome/EditorHost.h"
#include "window/ContentView.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

namespace vivevod {

namespace {

QElapsedTimer& processClock() {
    static QElapsedTimer clock;
    return clock;
}

}  // namespace

void OpenTimings::markProcessStart() {
    processClock().start();
}

void OpenTimings::watchFirst(ContentView& view) {
    static bool watched = false;
    if (watched || !lcShellPerf().isDebugEnabled()) {
        return;
    }
    watched = true;
    new OpenTimings(view);
}

OpenTimings::OpenTimings(ContentView& view) : QObject(&view) {
    EditorEngine& document = view.session().document();
    connect(&document, &EditorEngine::loaded, this, [this] { m_loaded = true; });
    connect(&document, &EditorEngine::pagesPublished, this, [this, &view] {
        if (!m_loaded || m_ready) {
            return;
        }
        m_ready = true;
        // Every follower of the publication (the status bar's page count among them) has run
        // once the event loop turns.
        QTimer::singleShot(0, this, [this, &view] {
            qCDebug(lcShellPerf, "open.ready ms=%.1f pages=%lld",
                    double(processClock().nsecsElapsed()) / 1e6,
                    static_cast<long long>(view.session().controller().pageCount()));
        });
    });
    // The editor draws its pages in its scroll area's viewport.
    if (EditorHost* host = view.editorHost()) {
        for (auto* area : host->findChildren<QAbstractScrollArea*>()) {
            if (area->inherits("vivevod::EditorCanvas")) {
                area->viewport()->installEventFilter(this);
            }
        }
    }
}

bool OpenTimings::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Paint || !m_loaded || m_painted) {
        return QObject::eventFilter(watched, event);
    }
    m_painted = true;
    watched->removeEventFilter(this);
    // Paint first (through the scroll area's own handling of its viewport's events), then note
    // the time: the line says when the page was drawn.
    QCoreApplication::sendEvent(watched, event);
    report("open.firstPaint");
    return true;
}

void OpenTimings::report(const char* moment) {
    qCDebug(lcShellPerf, "%s ms=%.1f", moment, double(processClock().nsecsElapsed()) / 1e6);
}

}  // namespace vivevod
