#pragma once

#include <QWidget>

namespace vivevod {

// Holds the editor's scroll area and the scroll map side by side: the map takes a column of
// `mapWidth` at the right edge, kept `mapTopInset` from the top and `mapBottomInset` from the
// bottom; the editor takes the rest.
class PageColumnContainer : public QWidget {
    Q_OBJECT

  public:
    // `scrollMap` may be null while there is no map.
    PageColumnContainer(QWidget* scrollArea, QWidget* scrollMap, double mapWidth,
                        QWidget* parent = nullptr);

    QWidget* scrollArea() const { return m_scrollArea; }
    QWidget* scrollMap() const { return m_scrollMap; }
    double mapWidth() const { return m_mapWidth; }
    void setMapWidth(double width);
    double mapTopInset() const { return m_mapTopInset; }
    void setMapTopInset(double inset);
    double mapBottomInset() const { return m_mapBottomInset; }
    void setMapBottomInset(double inset);

    // Lays the two out for the current size.
    void layoutColumns();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QWidget* m_scrollArea;
    QWidget* m_scrollMap;
    double m_mapWidth;
    double m_mapTopInset = 38;
    double m_mapBottomInset = 32;
};

}  // namespace vivevod
