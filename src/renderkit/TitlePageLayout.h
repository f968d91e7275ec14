#pragma once

#include "model/ScriptMetadata.h"
#include "renderkit/Theme.h"

#include <QFont>
#include <QRectF>
#include <QString>

#include <memory>
#include <vector>

class QPainter;
class QTextLayout;

namespace vivevod {

// The read-only title page of a screenplay laid out for a width: the title-page fields of the
// metadata centred in one column, coloured from the theme (bodyText, and secondaryText for the
// date and contact), with 80 points above and below its lines. Geometry is in points, one point
// per logical pixel. TitlePageView shows it in a window.
class TitlePageLayout {
  public:
    // One line group of the page.
    struct Item {
        QString text;
        QFont font;
        ThemeColor color;
        Qt::Alignment alignment;  // of the item's own lines within its box
        QRectF rect;              // the box, in points from the page's top-left corner
    };

    TitlePageLayout(const ScriptMetadata& metadata, const Theme& theme, qreal width);
    ~TitlePageLayout();
    TitlePageLayout(TitlePageLayout&&) noexcept;
    TitlePageLayout& operator=(TitlePageLayout&&) noexcept;

    qreal height() const { return m_height; }
    const std::vector<Item>& items() const { return m_items; }
    void paint(QPainter& painter, QPointF topLeft) const;

    // Whether a script has a title page: one of title, credit, author, source, storyBy,
    // draftDate and contact holds at least one character (no trimming; "   " counts).
    static bool shouldDisplay(const ScriptMetadata& metadata);
    // The font of every line but the title: Courier Prime at 12 points when it exists, else the
    // system's fixed-pitch font at 12 points.
    static QFont lineFont();
    // The title's font: the system's fixed-pitch font, bold, at the size of a title (22 points).
    static QFont titleFont();

  private:
    std::vector<Item> m_items;
    std::vector<std::unique_ptr<QTextLayout>> m_layouts;
    qreal m_height = 0;
};

}  // namespace vivevod
