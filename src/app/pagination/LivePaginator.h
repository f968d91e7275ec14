#pragma once

#include "ScreenplayLayout.h"
#include "editor/engine/LivePagination.h"
#include "pagination/ParagraphMeasurement.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

class QTextDocument;

namespace vivevod {

class EditorCanvas;
class EditorEngine;

// Keeps an editor's page breaks current while the writer types. A recompute
// measures every paragraph of the editor's laid-out document on the GUI thread
// (reusing the measurements of the paragraphs before the last edit), computes
// the breaks with the pagination rules for a 684-point page body on its own
// serial worker, and publishes them on the GUI thread through onUpdate.
// scheduleRecompute() debounces: a burst of calls yields one recompute 200 ms
// after the last.
//
// Measurements follow the editor's layout: a paragraph's top and height are
// those of its laid-out box; paragraphs of an assistant proposal shown in the
// text add nothing; a dual-dialogue pair is measured as one unit as tall as its
// taller column in print, so that the editor's breaks are the exported PDF's.
// Character cues carry their speaker (PrintLayout::cueName()).
//
// GUI thread only, except the arithmetic on the worker, which works on its own
// copy. Deferred work that outlives the paginator finds it gone and does
// nothing.
class LivePaginator final : public QObject, public LivePagination {
    Q_OBJECT

  public:
    static constexpr double contentHeight = 684;
    static constexpr int debounceMilliseconds = 200;

    explicit LivePaginator(EditorEngine& engine, QObject* parent = nullptr);
    ~LivePaginator() override;

    // Creates a paginator for `canvas`, installs it as the canvas's pagination,
    // forwards every publication to EditorCanvas::paginatorDidUpdate() and
    // paginates once now.
    static std::unique_ptr<LivePaginator> attach(EditorCanvas& canvas);

    void scheduleRecompute() override;
    std::vector<PageBreak> pageBreaks() const override { return m_pageBreaks; }
    double documentEndY() const override { return m_documentEndY; }

    // Measures now, computes on the worker, publishes later.
    void recomputeNow();
    // Measures and computes at once on this thread; stores the result without
    // calling onUpdate.
    std::vector<PageBreak> computeBreaksSync();
    // The measurements of the current text (for tests and the sync computation).
    std::vector<ParagraphMeasurement> measureParagraphs();

    // Called on every publication with whether the breaks changed.
    std::function<void(bool changed)> onUpdate;

    // Number of paragraphs measured afresh (not from the cache) since creation.
    quint64 measuredParagraphCount() const { return m_measured; }

  private:
    void apply(std::vector<PageBreak> breaks, double documentEndY);
    void documentDidChange(int position, int charsRemoved, int charsAdded);
    static double endOf(const std::vector<ParagraphMeasurement>& measurements);

    EditorEngine& m_engine;
    QPointer<QTextDocument> m_document;
    std::vector<PageBreak> m_pageBreaks;
    double m_documentEndY = 0;
    QTimer m_pendingTimer;
    QThreadPool m_queue;
    // Measurements by the position where their paragraph starts.
    std::map<int, ParagraphMeasurement> m_measurementCache;
    double m_lastContainerWidth = 0;
    quint64 m_measured = 0;
};

}  // namespace vivevod
