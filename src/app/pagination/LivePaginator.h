#pragma once

#include "editor/engine/AttributedString.h"
#include "editor/engine/LivePagination.h"
#include "pagemodel/ParagraphMeasurement.h"
#include "pagination/PDFExporter.h"
#include "pagination/PrintLayout.h"
#include "renderkit/ScreenplayLayout.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <functional>
#include <memory>

class QTextBlock;
class QTextDocument;

namespace vivevod {

class EditorEngine;

// Keeps a document's page breaks current while the writer types. The paginator keeps one record
// per paragraph of the document's laid-out text (its top and height, element type, cue name,
// whether it belongs to an assistant proposal, and, in a dual-dialogue pair, its characters with
// their attributes). An edit marks only the paragraphs it touched; a recompute reads those again
// from the layout on the GUI thread and moves the records below each edit by the distance the first
// of them moved (the layout moves the paragraphs below an edit and changes nothing else in them).
// It then hands a copy of the records to its own serial worker, which finds the dual-dialogue
// pairs, sizes them, computes the breaks with the pagination rules for the page body, and publishes
// them on the GUI thread through onUpdate. A change of the text width, or a layout of the whole
// document, reads every paragraph again. The GUI thread's share of a recompute is the paragraphs
// the edits touched and a copy of the records that allocates nothing per paragraph (into a buffer
// the worker hands back with its result, so the copy takes no fresh memory), so a recompute
// follows every edit at once: scheduleRecompute() posts one event of low priority, which every call
// before it is delivered joins (the steps of one edit make one recompute). The edit's repaint
// request was posted before it with the same low priority, so the recompute runs right after the
// edit's frame is painted, and the worker computes while the event loop goes on. While the layout
// lays a freshly loaded text out a few milliseconds a turn
// (ScreenplayDocumentLayout::releaseLayout()), a recompute waits for its last slice rather than
// have the rest laid out at once on the GUI thread.
//
// Measurements follow the editor's layout: a paragraph's top and height are those of its
// laid-out box, and its lines' bottoms are where a page may cut it; paragraphs of an assistant
// proposal shown in the text add nothing, and neither does what a print with the default options
// leaves out (sections and synopses with the empty lines that set them apart, PrintedParagraphs);
// a dual-dialogue pair is measured as one unit as tall as its taller column in print, so that the
// editor's breaks are the exported PDF's. Character cues carry their speaker
// (cueNameText(), as the print names them).
//
// GUI thread only, except the work on the worker, which runs on its own copy of the records
// (measurementsOf() may run on any thread). Deferred work that outlives the paginator finds it
// gone and does nothing.
class LivePaginator final : public QObject, public LivePagination {
    Q_OBJECT

  public:
    static constexpr double contentHeight = ScreenplayLayout::contentHeightPoints;

    // One paragraph (block) of the editor's text as last read from its layout.
    struct Paragraph {
        qsizetype length = 0;  // its characters, line feed included
        double yStart = 0;
        double height = 0;
        ElementType elementType = ElementType::action;
        bool proposed = false;  // part of an assistant proposal shown in the text
        QString characterName;  // character cues only
        bool blank = false;     // no text to show (a page never begins with it)
        // Below yStart (ParagraphLineBreaker::lineBottoms); shared, so that the worker's copy of
        // the records costs no allocation per paragraph.
        std::shared_ptr<const std::vector<double>> lineBottoms;
        // A long speech's sentences (PrintLayout::sentences()); null for every other paragraph.
        std::shared_ptr<const std::vector<ParagraphMeasurement::Sentence>> sentences;
        // Its characters and attributes (what a dual-dialogue column is laid out from): read
        // only for the paragraphs of dual-dialogue pairs (readPairContent()), null for the rest.
        std::shared_ptr<const AttributedString> content;
        bool dirty = true;  // to be read again from the layout
    };

    // A paginator of `document`, which must outlive it. The document is given its screenplay
    // text system unless a view gave it one already, so that its pages are counted without any
    // view.
    explicit LivePaginator(EditorEngine& document, QObject* parent = nullptr);
    // Lets go of the document's pagination slot if it is this paginator's.
    ~LivePaginator() override;

    // Creates a paginator for `document`, installs it as the document's pagination, forwards
    // every publication to EditorEngine::paginationDidUpdate() (the document publishes its page
    // information and outline, and its views follow) and paginates once now.
    static std::unique_ptr<LivePaginator> attach(EditorEngine& document);

    // One recompute once the events posted before this call are delivered (see above); calls
    // made before it runs add nothing.
    void scheduleRecompute() override;
    std::vector<PageBreak> pageBreaks() const override { return m_pageBreaks; }
    double documentEndY() const override { return m_documentEndY; }

    // Brings the paragraph records up to date here, computes on the worker, publishes later;
    // while the layout has paragraphs waiting, all this happens once they are laid out.
    void recomputeNow();
    // Measures and computes at once on this thread; stores the result without
    // calling onUpdate.
    std::vector<PageBreak> computeBreaksSync();
    // The measurements of the current text (for tests and the sync computation).
    std::vector<ParagraphMeasurement> measureParagraphs();
    // The measurements of paragraph records of a text `textLength` long: the records in text
    // order, proposals left out, each of `pairs` (the dual-dialogue pairs readPairContent() found
    // in these records) one unit. Any thread.
    static std::vector<ParagraphMeasurement> measurementsOf(
        const std::vector<Paragraph>& paragraphs,
        const std::vector<PDFExporter::DualContainer>& pairs, qsizetype textLength);

    // Called on every publication with whether the breaks changed.
    std::function<void(bool changed)> onUpdate;

    // Number of paragraphs read afresh from the layout and the text since creation.
    quint64 measuredParagraphCount() const { return m_measured; }

  protected:
    bool event(QEvent* event) override;

  private:
    void apply(std::vector<PageBreak> breaks, double documentEndY);
    void documentDidChange(int position, int charsRemoved, int charsAdded);
    // The blocks [first, oldLast] of the text are [first, last] now; those below only moved.
    void blocksChanged(int first, int last, int oldLast);
    // Reads the paragraphs the edits since the last call touched (all of them after a change
    // of width or a whole-document layout) and moves the ones below.
    void refreshParagraphs();
    Paragraph readParagraph(const QTextBlock& block, qsizetype textLength);
    // Finds the records' dual-dialogue pairs and reads the characters of their paragraphs that
    // have none yet; the records must be up to date (refreshParagraphs()). A record read again
    // from the layout drops its characters, so the ones kept are those of the current text. The
    // pairs, for measurementsOf().
    std::vector<PDFExporter::DualContainer> readPairContent();
    static double endOf(const std::vector<ParagraphMeasurement>& measurements);

    EditorEngine& m_engine;
    // The document whose pagination this is (attach()).
    QPointer<EditorEngine> m_attached;
    QPointer<QTextDocument> m_document;
    std::vector<PageBreak> m_pageBreaks;
    double m_documentEndY = 0;
    // A recompute is posted and not yet delivered.
    bool m_recomputePosted = false;
    QThreadPool m_queue;
    // One record per block of the document, in order.
    std::vector<Paragraph> m_paragraphs;
    // Empty buffers for the worker's copy of the records, which finished passes gave back; the
    // worker prepares a second one, so that an edit made while a pass is still computing (the
    // one before it started it) finds one too.
    static constexpr std::size_t maxRecordBuffers = 2;
    std::vector<std::vector<Paragraph>> m_spareRecords;
    // The buffers that exist: spare, with a pass, or being prepared.
    std::size_t m_recordBuffers = 0;
    // The typed paragraphs readPairContent() finds the pairs in, kept between passes.
    std::vector<PDFExporter::TypedParagraph> m_typedScratch;
    // The body font long speeches are laid out in to find their sentences, made on first use.
    std::unique_ptr<PrintLayout::BodyFont> m_bodyFont;
    // The first record that may be out of date (m_paragraphs.size() when none is).
    std::size_t m_staleFrom = 0;
    bool m_readAll = true;
    double m_lastContainerWidth = 0;
    quint64 m_layoutGeneration = 0;
    quint64 m_measured = 0;
    // Counts the loads that replaced the whole text: a pass measured before the latest one
    // describes another text and is not published.
    quint64 m_loads = 0;
    // A recompute waits for the layout's pending paragraphs.
    bool m_awaitingLayout = false;
};

}  // namespace vivevod
