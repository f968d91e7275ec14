#pragma once

#include "documents/DocumentRow.h"
#include "renderkit/Theme.h"
#include "windowing/RowListView.h"

#include <QBasicTimer>
#include <QPersistentModelIndex>

#include <vector>

namespace vivevod {

// The start window's document list: an item view over a model of DocumentRows (one item per
// row, read by a screen reader as the title, status line and location), 48 points high and 12
// apart, each painted as DocumentRow draws it. The list takes the height of its rows and leaves
// scrolling to the scroll area around it, which follows the current row.
//
// A click or Return opens a row (`opened`); the arrow keys, Home and End, Page Up and Page Down
// and typing a title's first letters move between rows; Space selects one. The context-menu key
// or a right click asks for the menu of the current or clicked row (`menuRequested`). The row
// under the pointer is highlighted, and while a row downloads its spinner turns.
//
// GUI thread only.
class DocumentListView final : public RowListView {
    Q_OBJECT

  public:
    static constexpr int spacing = 12;
    static constexpr int margin = 4;

    explicit DocumentListView(QWidget* parent = nullptr);

    void setRows(std::vector<DocumentRow> rows, const Theme& theme);
    const std::vector<DocumentRow>& rows() const;
    const Theme& theme() const { return m_theme; }
    // The row under the pointer (-1 for none).
    int hoveredRow() const { return m_hovered; }
    int spinnerPhase() const { return m_spinnerPhase; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  signals:
    void opened(const vivevod::UnifiedDocumentRow& row);
    void menuRequested(const vivevod::UnifiedDocumentRow& row, QPoint globalPosition);

  protected:
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

  private:
    class Rows;
    class Delegate;

    void layoutRows();
    void setHovered(int row);

    Rows* m_model = nullptr;
    Theme m_theme = Theme::light();
    int m_hovered = -1;
    int m_spinnerPhase = 0;
    QPersistentModelIndex m_pressed;
    QBasicTimer m_spinner;
};

}  // namespace vivevod
