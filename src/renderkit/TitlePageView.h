#pragma once

#include "Theme.h"
#include "model/ScriptMetadata.h"

#include <QFont>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QPainter;
class QTextLayout;

namespace vivevod {

// The read-only title page of a screenplay: the title-page fields of the metadata centred in one
// column, coloured from the theme (bodyText, and secondaryText for the date and contact). The
// page fills the width it is given, with 80 points above and below its lines; geometry is in
// points, one point per logical pixel.
class TitlePageView : public QWidget {
    Q_OBJECT
  public:
    TitlePageView(ScriptMetadata metadata, Theme theme, QWidget* parent = nullptr);
    ~TitlePageView() override;

    const ScriptMetadata& metadata() const { return metadata_; }
    const Theme& theme() const { return theme_; }

    // Whether a script has a title page: one of title, credit, author, source, storyBy,
    // draftDate and contact holds at least one character (no trimming; "   " counts).
    static bool shouldDisplay(const ScriptMetadata& metadata);

    // One line group of the page as laid out for a width.
    struct Item {
        QString text;
        QFont font;
        ThemeColor color;
        Qt::Alignment alignment;  // of the item's own lines within its box
        QRectF rect;              // the box, in points from the page's top-left corner
    };

    // The page laid out for a given width, ready to paint.
    class Layout {
      public:
        Layout(const ScriptMetadata& metadata, const Theme& theme, qreal width);
        ~Layout();
        Layout(Layout&&) noexcept;
        Layout& operator=(Layout&&) noexcept;

        qreal height() const { return height_; }
        const std::vector<Item>& items() const { return items_; }
        void paint(QPainter& painter, QPointF topLeft) const;

      private:
        std::vector<Item> items_;
        std::vector<std::unique_ptr<QTextLayout>> layouts_;
        qreal height_ = 0;
    };

    // The font of every line but the title: Courier Prime at 12 points when it exists, else the
    // system's fixed-pitch font at 12 points.
    static QFont lineFont();
    // The title's font: the system's fixed-pitch font, bold, at the size of a title (22 points).
    static QFont titleFont();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ScriptMetadata metadata_;
    Theme theme_;
};

}  // namespace vivevod
