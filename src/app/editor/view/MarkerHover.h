#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class QWidget;

namespace vivevod {

class EditorViewport;

// A marker under the pointer, as the table read's marker hit test answers: its text, its
// rectangle in view points and whether clicking it does something.
struct MarkerHit {
    QString text;
    QRectF rect;
    bool clickable = false;
    friend bool operator==(const MarkerHit&, const MarkerHit&) = default;
};

// The explanations of the markers that a table read draws in the editor's margin: when the
// pointer rests on a marker for 0.35 seconds, a small floating bubble with the marker's text
// opens beside it (10 points to its right, centred on it, kept inside the screen), and over a
// marker the pointer is a pointing hand when the marker can be clicked and the arrow otherwise.
// Moving within the same marker keeps the bubble; a marker with another text starts the delay
// again; no marker under the pointer, leaving the view, the wheel and the end of a table read
// close it. The bubble never takes the focus or the clicks.
//
// Which markers there are comes from the hit test that the table read installs
// (setHitTest()); without one there is no marker anywhere and nothing ever opens.
//
// The hover follows the pointer while the view's window is the active window. GUI thread only.
class MarkerHover : public QObject {
    Q_OBJECT

  public:
    using HitTest = std::function<std::optional<MarkerHit>(QPointF viewPoint)>;

    static constexpr int delayMilliseconds = 350;
    static constexpr double textMaxWidth = 260;
    static constexpr double fontSize = 12;
    static constexpr double paddingX = 10;
    static constexpr double paddingY = 7;
    static constexpr double cornerRadius = 6;
    static constexpr int margin = 12;  // transparent, around the bubble
    static constexpr int gap = 10;     // between the marker and the bubble
    static constexpr int screenMargin = 4;

    explicit MarkerHover(EditorViewport& viewport);
    ~MarkerHover() override;

    void setHitTest(HitTest hitTest) { m_hitTest = std::move(hitTest); }
    std::optional<MarkerHit> hitTest(QPointF viewPoint) const;

    // The pointer is at `viewPoint` (view points).
    void updateMarkHover(QPointF viewPoint);
    // Back to idle: no text, no pending delay, no bubble.
    void dismissMarkHover();

    std::optional<QString> markHoverText() const { return m_text; }
    bool isWaiting() const { return m_timer.isActive(); }
    // The open bubble's window; none while closed.
    QWidget* panel() const { return m_panel; }

    // Where a bubble of `panelSize` (margin included) stands for a marker at `anchor` (global
    // pixels), clamped into `screen` (the available area of the window's screen) when there is
    // one.
    static QRect panelGeometry(const QRect& anchor, const QSize& panelSize,
                               const std::optional<QRect>& screen);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void showPanel(const QString& text, const QRectF& anchor);

    EditorViewport& m_viewport;
    HitTest m_hitTest;
    std::optional<QString> m_text;
    QTimer m_timer;
    QPointer<QWidget> m_panel;
};

}  // namespace vivevod
