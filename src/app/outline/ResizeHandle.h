#pragma once

#include <QWidget>

#include <functional>
#include <optional>

namespace vivevod {

// An invisible vertical strip at one edge of a side column that the writer drags sideways to
// change the column's width. It shows the left-right resize cursor, keeps no width of its own
// and writes every new width through `setWidth`, measured from the width and the pointer
// position at mouse-down (so moving back restores the start), clamped to 240 ... 520 points.
// A trailing handle widens its column to the right, a leading one to the left. Pressing on it
// never moves the window.
//
// GUI thread only.
class ResizeHandle : public QWidget {
    Q_OBJECT

  public:
    enum class HorizontalEdge { leading, trailing };

    static constexpr double minimumWidth = 240;
    static constexpr double maximumWidth = 520;
    static constexpr int handleWidth = 8;

    ResizeHandle(HorizontalEdge edge, std::function<double()> width,
                 std::function<void(double)> setWidth, QWidget* parent = nullptr);

    HorizontalEdge edge() const { return m_edge; }
    bool isDragging() const { return m_dragStartWidth.has_value(); }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    HorizontalEdge m_edge;
    std::function<double()> m_width;
    std::function<void(double)> m_setWidth;
    std::optional<double> m_dragStartWidth;
    double m_startX = 0;
};

}  // namespace vivevod
