#pragma once

#include "ResponsiveMetrics.h"
#include "ScreenplayFonts.h"
#include "StyledText.h"
#include "Theme.h"
#include "model/ScriptElement.h"

#include <QFont>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>

class QPainter;
class QTextLayout;

namespace vivevod {

// One element of the read-only screenplay view, drawn as a styled row: the element's text in
// its screenplay face, placed by its kind with indents that shrink with the view's width
// (metrics.indentScale), find matches painted behind it, and for character cues an optional
// highlight. Centred text, revision marks and authorship tints are not drawn here.
//
// Lay the row out for a column width, then paint it; geometry is in points from the row's
// top-left corner. Main thread only, like the view that owns it. The theme must outlive the row.
class ScreenplayElementRow {
  public:
    ScreenplayElementRow(ScriptElement element, const Theme& theme, ResponsiveMetrics metrics,
                         qreal fontScale, QString findQuery, bool isCurrentFindRow,
                         bool isCueHighlighted);
    ~ScreenplayElementRow();
    ScreenplayElementRow(ScreenplayElementRow&&) noexcept;
    ScreenplayElementRow& operator=(ScreenplayElementRow&&) noexcept;

    const ScriptElement& element() const { return element_; }

    // Lays the row out in a column `columnWidth` points wide and returns its height.
    qreal layout(qreal columnWidth);
    qreal height() const { return height_; }
    void paint(QPainter& painter, QPointF topLeft) const;

    // What the row shows, as laid out by the last layout().
    const StyledText& text() const { return text_; }
    FontFace face() const { return face_; }
    QFont font() const { return font_; }
    // The box of the element text's lines (empty for rows that show no text).
    QRectF textRect() const { return textRect_; }
    std::optional<QRectF> sceneNumberRect() const { return sceneNumberRect_; }
    std::optional<QRectF> cueHighlightRect() const { return cueHighlightRect_; }
    std::optional<QRectF> ruleRect() const { return ruleRect_; }

    // The font of a face at 12 × fontScale points.
    static QFont rowFont(FontFace face, qreal fontScale);

  private:
    ScriptElement element_;
    const Theme* theme_;
    ResponsiveMetrics metrics_;
    qreal fontScale_;
    QString findQuery_;
    bool isCurrentFindRow_;
    bool isCueHighlighted_;

    StyledText text_;
    FontFace face_ = FontFace::regular;
    QFont font_;
    std::unique_ptr<QTextLayout> layout_;
    std::unique_ptr<QTextLayout> sceneNumberLayout_;
    QRectF textRect_;
    std::optional<QRectF> sceneNumberRect_;
    std::optional<QRectF> cueHighlightRect_;
    std::optional<QRectF> ruleRect_;
    qreal height_ = 0;
};

}  // namespace vivevod
