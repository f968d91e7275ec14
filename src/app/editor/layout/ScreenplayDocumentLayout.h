#pragma once

#include "editor/layout/DecorationGuard.h"
#include "editor/layout/ParagraphHeightIndex.h"
#include "editor/layout/TextPaint.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextBlockFormat>

#include <optional>
#include <span>
#include <utility>
#include <vector>

class QTextDocument;

namespace vivevod {

// The editor's text-document layout: every paragraph (block) of the document is one QTextLayout
// broken into lines by the rendering kit's ParagraphLineBreaker (the breaker the preview, the
// pagination and the PDF export use, so the editor shows the lines that print), one paragraph
// under the other. Vertical positions follow Qt's standard document layout for the paragraph
// attributes the editor uses (left and right margins, first-line indent, alignment, spacing
// before and after, the larger of two adjacent spacings applying between paragraphs); line
// distances other than single are not supported. It therefore equals Qt's standard layout of the
// same text at a page width wider by ScreenplayLayout::lineWidthSlack.
//
// Each paragraph's height is kept in a ParagraphHeightIndex by block number, so that the
// position of any paragraph and the paragraph at any height are found in logarithmic time. An
// edit lays out only the paragraphs it touched and replaces their entries in the index; the
// paragraphs below merely move (no work is done for each of them), and their QTextLayout
// positions are brought up to date when they are next asked for (bounding rects, hit tests,
// drawing). Each paragraph keeps the glyphs its line breaking shaped until it is edited (memory
// for speed: about 12 MB for a 200-page script), so a paint does not shape its text again. An
// edit that only restyles characters of one paragraph and leaves every line of it with its
// characters in its place (a colour, say) asks to repaint only the lines of those characters.
//
// Underlines and strikethroughs are drawn by DecorationGuard, which refuses those whose geometry
// is degenerate; a paint's own text colours (TextPaint's colour runs) by ColouredText. Only flat
// documents are supported: one root frame of blocks, no tables, floats, lists or hidden blocks. GUI
// thread only.
class ScreenplayDocumentLayout : public QAbstractTextDocumentLayout {
    Q_OBJECT

  public:
    explicit ScreenplayDocumentLayout(QTextDocument* document);
    ~ScreenplayDocumentLayout() override;

    void draw(QPainter* painter, const PaintContext& context) override;
    // Draws as draw() does with the paint-time `colours` (document positions, in text order,
    // never overlapping) over the text: every character of a run once, in the run's colour,
    // except where a selection with a background shows it. (Text being composed by an input
    // method takes its paragraph's colours as Qt's selections.)
    void draw(QPainter* painter, const PaintContext& context,
              std::span<const TextPaint::ColourRun> colours);
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    QRectF blockBoundingRect(const QTextBlock& block) const override;

    // The top of block `index`, as blockBoundingRect gives it, read from the index alone (the
    // block is not placed); nullopt when the document has no page size or no such block is
    // laid out.
    std::optional<qreal> blockTop(int index) const;

    // Lays out the whole document again (as after a change of width, font or paint device).
    void relayoutAll();
    // Holds the layout while the whole text is replaced and restyled in several passes: changes
    // meanwhile lay nothing out (the document reads as not laid out, as without a page size),
    // and the release lays the document out once, as a change of all of it. Holding twice is
    // holding once; releasing what is not held does nothing.
    //
    // With a finite `firstScreenHeight` the release lays out only the paragraphs down to that
    // height (the first screen) and gives the others an estimated height; they are laid out on
    // the following turns of the event loop, a few milliseconds at a time. Until then the
    // document size is an estimate, and anything that asks for the place or the lines of a
    // paragraph not yet laid out (its bounding rect or top, a hit test, drawing it), or edits
    // the text, has the rest laid out at once first. Once all of it is laid out, update() and
    // documentSizeChanged() follow on the next turn.
    void holdLayout();
    void releaseLayout(qreal firstScreenHeight = qInf());
    bool isHeld() const { return m_held; }
    // Whether paragraphs wait to be laid out after a release with a first screen.
    bool hasPendingLayout() const { return m_pendingFrom >= 0; }
    // Lays out every paragraph still waiting (see releaseLayout()).
    void finishPendingLayout();
    // Counts the whole-document layouts: a reader that keeps paragraph geometry across edits
    // (which move the paragraphs below an edit and nothing else) reads everything again when it
    // changed.
    quint64 layoutGeneration() const { return m_layoutGeneration; }

    // The x of the caret on the empty paragraph `block` were it styled `format` instead of its
    // own style: where the line of an empty paragraph of that style stands.
    qreal emptyLineCaretX(const QTextBlock& block, const QTextBlockFormat& format) const;

    // Told about every underline and strikethrough that drawing asks for, drawn or refused.
    void setUnderlineAudit(DecorationGuard::Audit audit) { m_underlineAudit = std::move(audit); }

  signals:
    // An edit (or a repaint of a paragraph's preedit text) laid out the blocks [first, last]
    // again; they were [first, oldLast] before it. The blocks below only moved.
    void blocksRelaidOut(int first, int last, int oldLast);
    // The paragraphs that waited after a release with a first screen are all laid out; emitted
    // on the turn after the last of them, with update() and documentSizeChanged().
    void pendingLayoutFinished();
    // Emitted before update() when an edit moved the blocks below the ones it laid out again:
    // everything from `from` (in the coordinates before the edit) down to the end of the text
    // moved by `by` points, unchanged. update() then covers the blocks laid out again only; a
    // reader that keeps pixels moves these instead of drawing them again.
    void blocksMoved(qreal from, qreal by);

  protected:
    void documentChanged(int position, int charsRemoved, int charsAdded) override;

  private:
    using Entry = ParagraphHeightIndex::Entry;

    // Where one line of a paragraph lies (1/64 points) and which characters it holds.
    struct LineGeometry {
        int start = 0;
        int length = 0;
        qint64 x = 0;
        qint64 top = 0;
        qint64 width = 0;
        friend bool operator==(const LineGeometry&, const LineGeometry&) = default;
    };
    // The lines of `block` that end before the line holding `position`. An edit at `position`
    // can change the last of them (it may take a word back), not the others.
    std::vector<LineGeometry> linesBefore(const QTextBlock& block, int position) const;

    // Lays out one block's lines at the text width; returns the height of its lines (1/64 pt).
    qint64 layoutBlock(const QTextBlock& block, const QTextBlockFormat& format) const;
    // Breaks the text of `layout` into lines at the text width as a paragraph of `format` and
    // `direction`; returns the height of its lines.
    qreal breakLines(QTextLayout& layout, Qt::LayoutDirection direction,
                     const QTextBlockFormat& format) const;
    // The space above `entry` below `above` (none for the first paragraph), in 1/64 points.
    qint64 gapFor(const Entry* above, const Entry& entry) const;
    // The entry of `block` below `above` (none for the first paragraph): its lines laid out, or
    // `estimate` (1/64 points) taken as their height when given.
    Entry entryFor(const QTextBlock& block, const Entry* above,
                   std::optional<qint64> estimate = std::nullopt) const;
    qreal deviceScale() const;
    qint64 totalHeight() const { return m_index.total(); }
    // Lays out the paragraphs down to `limit` (1/64 points) and estimates the others.
    void layoutFirstScreen(qint64 limit);
    // Lays out waiting paragraphs until all are done or `budgetMs` has passed (each run of 16
    // paragraphs checks the time); returns whether any still wait.
    bool layoutPendingFor(qint64 budgetMs);
    void continuePendingLayout();
    // update() and documentSizeChanged() for the paragraphs laid out late, on the next turn.
    void queuePendingNotice();
    void ensureLaidOut(int index) const;
    // Whether every block of the document has its entry in the index.
    bool indexCoversDocument() const;
    // Moves `block`'s QTextLayout to its current place; returns its top in 1/64 points.
    qint64 placeBlock(const QTextBlock& block, int index) const;
    int hitTestBlock(const QTextBlock& block, QPointF point, QTextLayout** hitLayout,
                     int* position) const;
    // Draws `block` with the colour runs that reach it (document positions).
    void drawBlock(QPainter* painter, const PaintContext& context, const QTextBlock& block,
                   std::span<const TextPaint::ColourRun> colours) const;
    qreal leftEdge() const;
    qreal rightEdge() const;

    // One entry per block, in order.
    ParagraphHeightIndex m_index;
    QSizeF m_lastSize;
    quint64 m_layoutGeneration = 0;
    bool m_held = false;
    bool m_changedWhileHeld = false;
    // The first paragraph whose entry is an estimate; -1 when all are laid out.
    int m_pendingFrom = -1;
    bool m_pendingNoticeQueued = false;
    DecorationGuard::Audit m_underlineAudit;
};

}  // namespace vivevod
