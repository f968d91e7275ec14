#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vivevod {

class EditorEngine;
class EditorNavigator;
class EditorViewport;
class EditorController;
class FindMatchSource;

// The narrow map beside the editor that stands in for its vertical scroller: the whole script
// compressed to the map's height, with a tick at every page break, a marker per scene heading
// (the caret's scene wider, with a band over its extent), the find matches while the find bar is
// shown, the caret's line and the handle of the visible part. A click beside the handle jumps
// there (recorded in the navigation history), a drag of the handle scrolls, the wheel scrolls.
//
// Unless it is set always visible, a shown map is transparent until the editor scrolls or the
// find state changes; it then fades in (180 ms) and out again 1.2 s later, staying while the
// pointer is over it. Hidden, it observes nothing.
//
// What the map shows is described as a list of filled rectangles (the picture). A change of the
// editor's state repaints only where the picture changed, and nothing when it did not: typing
// usually moves nothing the map shows at its scale.
//
// GUI thread only.
class ScrollMapView : public QWidget {
    Q_OBJECT

  public:
    static constexpr int mapFadeMs = 180;
    static constexpr int handleFadeMs = 220;
    static constexpr int hideDelayMs = 1200;
    static constexpr double restingHandleOpacity = 0.2;
    static constexpr double hoveredHandleOpacity = 0.5;
    static constexpr double draggedHandleOpacity = 0.9;
    static constexpr double smallestHandle = 8;

    explicit ScrollMapView(QWidget* parent = nullptr);
    ~ScrollMapView() override;

    // The editor (its place on screen, its document and its navigator, all three or none), its
    // editing model and the window's find state (all weak: the editor is followed while its
    // scroll area lives).
    void setHost(EditorViewport* view, EditorEngine* document, EditorNavigator* navigator);
    void setController(EditorController* controller);
    void setFindSource(FindMatchSource* find);
    // Always shown at full opacity instead of fading in on activity.
    void setAlwaysVisible(bool alwaysVisible);
    bool alwaysVisible() const { return m_alwaysVisible; }

    void setVisible(bool visible) override;
    // The map's opacity and the handle's, as the fades leave them.
    double mapOpacity() const { return m_mapOpacity; }
    double handleOpacity() const { return m_handleOpacity; }
    // Shows the map for a while (on scrolling and find changes).
    void revealMap();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // A linear fade driven by a frame timer.
    class Fade;
    struct Metrics;
    // One filled rectangle of the picture, in map pixels, at `opacity` of the map's.
    struct Fill {
        QRectF rect;
        QColor color;
        double opacity = 1;
        bool operator==(const Fill&) const = default;
    };

    void observe();
    void fadeMap(double to);
    void fadeHandle(double to);
    void scrollToMapY(double mapY);
    Metrics metrics() const;
    // The picture, written into a list taken from the spare ones.
    std::vector<Fill> picture();
    // Keeps a list that is no longer needed for a later picture.
    void spare(std::vector<Fill>&& fills);
    // The pixels where two pictures differ; all of the map when they differ in length.
    QRegion difference(const std::vector<Fill>& a, const std::vector<Fill>& b) const;
    // Repaints where the picture differs from the one last painted. The comparison is queued:
    // the several signals of one edit (the selection, the outline, the ticks) are compared once,
    // on the next turn of the event loop, ahead of the paint that edit queued.
    void pictureMayHaveChanged();

    // The editor while its scroll area lives, else none.
    EditorViewport* host() const { return m_hostArea ? m_host : nullptr; }

    QPointer<QAbstractScrollArea> m_hostArea;
    // The editor's viewport, whose resizes the map follows (compared only, never called: the
    // viewport outlives the editor's parts while the editor is torn down).
    QPointer<QWidget> m_hostViewport;
    EditorViewport* m_host = nullptr;
    EditorEngine* m_hostDocument = nullptr;
    EditorNavigator* m_hostNavigator = nullptr;
    QPointer<EditorController> m_controller;
    QPointer<FindMatchSource> m_find;
    std::vector<QMetaObject::Connection> m_connections;
    bool m_alwaysVisible = false;
    double m_mapOpacity = 1;
    double m_handleOpacity = restingHandleOpacity;
    bool m_dragging = false;
    bool m_hovering = false;
    double m_dragOffsetY = 0;
    std::unique_ptr<Fade> m_mapFade;
    std::unique_ptr<Fade> m_handleFade;
    QTimer m_hideTimer;
    // The picture as the last paint left the map, and whether it is known.
    std::vector<Fill> m_painted;
    bool m_paintedKnown = false;
    // The first fills of every picture, the map's track, and the image they were drawn into.
    static constexpr std::size_t trackFills = 2;
    std::vector<Fill> m_trackFills;
    QImage m_track;
    bool m_comparisonQueued = false;
    // The last comparison since the last paint: the picture it saw and where that differs from
    // the painted one. Paints are counted so that a comparison against an older paint is known.
    struct Comparison {
        std::vector<Fill> fills;
        QRegion changed;
        std::uint64_t paintCount = 0;
    };
    std::optional<Comparison> m_compared;
    std::uint64_t m_paintCount = 0;
    // Lists of fills no longer needed, whose storage the next pictures are written into.
    std::vector<std::vector<Fill>> m_spareLists;
};

}  // namespace vivevod
