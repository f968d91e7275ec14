#pragma once

#include "TableReadSession.h"
#include "editor/engine/TextRange.h"
#include "editor/view/EditorViewParts.h"
#include "editor/view/MarkerHover.h"
#include "editor/view/WordBoxAnimator.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPainter;
class QTextDocument;

namespace vivevod {

struct Theme;

// The margin dots of a read's lines, one per line whose paragraph is laid out: what still needs
// a voice, is being made, failed or changed since its audio was made; lines that are queued,
// ready or playing show nothing. The listening line of a rehearsal shows a pulsing microphone.
// Lies over the editor's viewport and never takes the mouse: the display handles clicks and the
// pointer on the editor's behalf. Frames are in the editor's view points.
//
// GUI thread only.
class TableReadMarkersView : public QWidget {
    Q_OBJECT
  public:
    struct Dot {
        std::int64_t lineIndex = 0;
        TableReadSession::LineState state;
        TableReadSession::Role role = TableReadSession::Role::app;
        QRectF frame;
        QString character;
        friend bool operator==(const Dot&, const Dot&) = default;
    };

    TableReadMarkersView(const EditorViewParts& view, QWidget* parent);

    const std::vector<Dot>& dots() const { return m_dots; }
    const QHash<std::int64_t, std::size_t>& dotsByLine() const { return m_dotsByLine; }
    // The actionable dot (failed, needs a voice, generating, stale) at a view point.
    std::optional<Dot> dot(QPointF viewPoint) const;
    void setMic(std::optional<std::int64_t> line, double brightness);
    std::optional<std::int64_t> micLine() const { return m_micLine; }
    void removeAllDots();
    // Adds a dot; updatePulse() afterwards starts or stops the pulse for all of them.
    void appendDot(Dot dot);
    void updatePulse();
    void updateDot(std::int64_t lineIndex, const TableReadSession::Line& line);
    bool isPulsing() const { return m_pulseTimer.isActive(); }
    double pulsePhase() const { return m_pulsePhase; }

    // The explanation of a dot's state, with the character name recased word by word.
    static std::optional<QString> text(const Dot& dot);
    static bool isActionable(const TableReadSession::LineState& state);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void repaintView(const QRectF& viewRect);

    EditorViewParts m_view;
    std::vector<Dot> m_dots;
    QHash<std::int64_t, std::size_t> m_dotsByLine;
    QTimer m_pulseTimer;
    double m_pulsePhase = 0;
    std::optional<std::int64_t> m_micLine;
    double m_micBrightness = 0;
    QTimer m_micTimer;
    double m_micPhase = 0;
};

// What an editor view shows of a table read: a soft band behind the line being read, a rounded
// box that glides to each spoken word, the scroll that keeps the read line in the middle, and
// the margin dots with their explanations, clicks and the reroll line action. One per editor
// view (of()), made on first use; the band and the box are drawn behind the text through the
// view's text underlay.
//
// Coordinates: ranges are text positions; rectangles of the band and the box are in the text
// container's points; dot frames are in view points.
//
// GUI thread only.
class TableReadDisplay : public QObject {
    Q_OBJECT
  public:
    // The display of the view (`view` must be live).
    static TableReadDisplay& of(const EditorViewParts& view);
    static TableReadDisplay* find(const EditorViewParts& view);

    // The band's line: a range that ends with its paragraph's line feed loses it; an empty one,
    // one that is only a line feed or one that ends beyond the text clears the band.
    void setReadRange(std::optional<TextRange> range);
    std::optional<TextRange> readRange() const { return m_readRange; }
    // The word box's word (none hides it).
    void setWord(std::optional<TextRange> range);
    std::optional<TextRange> wordRange() const { return m_wordRange; }
    const WordBoxAnimator& wordBox() const { return m_animator; }
    double bandDim() const { return m_bandDim; }
    bool isAnimating() const { return m_link.isActive(); }
    // Scrolls so that the range stands in the middle of the visible area.
    void centerParagraph(TextRange range, bool animated);

    // The paragraph holding a line's text: the one at its element index when it matches, else
    // the matching one nearest to it (the later on a tie); none when the text no longer occurs.
    std::optional<std::pair<QString, TextRange>> paragraph(
        const TableReadSession::Line& line) const;

    // The dots of every line, rebuilt; one line and its dot; all gone (the lines forgotten).
    void updateMarkers(const std::vector<TableReadSession::Line>& lines);
    void updateMarker(std::int64_t index, const TableReadSession::Line& line);
    void clearMarkers();
    const std::vector<TableReadSession::Line>& markerLines() const { return m_lines; }
    TableReadMarkersView* markersView() const { return m_markers; }
    // The markers view, made when the editor has none yet.
    TableReadMarkersView& ensureMarkersView();
    // The explanation under a view point, for the hover.
    std::optional<MarkerHit> toolTip(QPointF viewPoint) const;

    // A click on a dot that needs a voice or failed.
    std::function<void(const TableReadMarkersView::Dot&)> onClick;

    // The read colour: the theme's accent, at least 0.45 saturated and 0.6 bright.
    static QColor readColor(const Theme& theme);
    // Draws the band and the box (container points).
    void paintUnderlay(QPainter& painter, const QRectF& clip) const;
    // Holds off the display link, for tests that step it (none: real time).
    static std::optional<bool>& reduceMotionOverride();
    static bool reducesMotion();

  private:
    explicit TableReadDisplay(const EditorViewParts& view);

    QTextDocument& document() const;
    qsizetype textLength() const;
    std::optional<QRectF> rangeBounds(TextRange range) const;
    std::optional<QRectF> wordRect(TextRange range) const;
    std::optional<QRectF> bandRect() const;
    void repaintContainerRect(const QRectF& rect);
    void repaintBand();
    void repaintBox(const std::optional<QRectF>& before);
    void startLink();
    void tick();
    // Paragraph index by normalised text, rebuilt for every bulk match.
    QHash<QString, std::vector<int>> paragraphTable() const;
    std::optional<int> matchParagraph(const QHash<QString, std::vector<int>>& table,
                                      const TableReadSession::Line& line) const;
    std::optional<QRectF> dotFrame(int block) const;
    bool eventFilter(QObject* watched, QEvent* event) override;

    EditorViewParts m_view;
    // The view's viewport, whose events the display filters; compared, never followed.
    QObject* m_viewport = nullptr;
    std::optional<TextRange> m_readRange;
    std::optional<TextRange> m_wordRange;
    WordBoxAnimator m_animator;
    double m_bandDim = 0;
    double m_bandDimTarget = 0;
    QTimer m_link;
    QElapsedTimer m_linkClock;
    std::optional<qint64> m_lastTimestamp;
    QPointer<TableReadMarkersView> m_markers;
    std::vector<TableReadSession::Line> m_lines;
    bool m_hasLines = false;
};

}  // namespace vivevod
