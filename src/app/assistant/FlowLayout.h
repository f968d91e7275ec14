#pragma once

#include <QLayout>
#include <QRect>
#include <QSize>

#include <vector>

namespace vivevod {

// Lays its items out left to right, each at its size hint, and starts a new line when the next
// item would pass the right edge. The first item of a line never moves down, even when it is
// wider than the line: it stays at the left edge, and is placed as wide as the line (down to its
// own minimum) so that nothing reaches past the layout's right edge; arrange() reports the
// widths the items asked for.
//
// Its size hint is the one-line arrangement; its minimum width is the largest minimum of its
// items, and its height follows the width it is given (height for width), so a column of fixed
// width makes it wrap. Main thread.
class FlowLayout final : public QLayout {
  public:
    // `spacing`: the gap between neighbours on a line; `lineSpacing`: the gap between lines.
    explicit FlowLayout(QWidget* parent = nullptr, int spacing = 6, int lineSpacing = 6);
    ~FlowLayout() override;

    struct Arrangement {
        std::vector<QRect> frames;  // one per item, in order, from the top-left corner
        int width = 0;              // the right edge of the rightmost item
        int height = 0;             // the foot of the last line
    };
    // The arrangement of items of the given sizes within `maxWidth` (no limit: INT_MAX).
    static Arrangement arrange(const std::vector<QSize>& sizes, int maxWidth, int spacing,
                               int lineSpacing);
    // This layout's items at their size hints, within `maxWidth` (margins not included).
    Arrangement arrange(int maxWidth) const;

    int horizontalSpacing() const { return m_spacing; }
    int lineSpacing() const { return m_lineSpacing; }

    // QLayout
    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

  private:
    std::vector<QSize> itemSizes() const;

    std::vector<QLayoutItem*> m_items;
    int m_spacing;
    int m_lineSpacing;
};

}  // namespace vivevod
