#pragma once

#include "model/ScriptElement.h"
#include "renderkit/ResponsiveMetrics.h"
#include "renderkit/ScreenplayFonts.h"
#include "renderkit/StyledText.h"
#include "renderkit/Theme.h"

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

    const ScriptElement& element() const { return m_element; }

    // Lays the row out in a column `columnWidth` points wide and returns its height.
    qreal layout(qreal columnWidth);
    qreal height() const { return m_height; }
    void paint(QPainter& painter, QPointF topLeft) const;

    // What the row shows, as laid out by the last layout().
    const StyledText& text() const { return m_text; }
    FontFace face() const { return m_face; }
    QFont font() const { return m_font; }
    // The box of the element text's lines (empty for rows that show no text).
    QRectF textRect() const { return m_textRect; }
    std::optional<QRectF> sceneNumberRect() const { return m_sceneNumberRect; }
    std::optional<QRectF> cueHighlightRect() const { return m_cueHighlightRect; }
    std::optional<QRectF> ruleRect() const { return m_ruleRect; }

    // The font of a face at 12 × fontScale points.
    static QFont rowFont(FontFace face, qreal fontScale);

  private:
    ScriptElement m_element;
    const Theme* m_theme;
    ResponsiveMetrics m_metrics;
    qreal m_fontScale;
    QString m_findQuery;
    bool m_isCurrentFindRow;
    bool m_isCueHighlighted;

    StyledText m_text;
    FontFace m_face = FontFace::regular;
    QFont m_font;
    std::unique_ptr<QTextLayout> m_layout;
    std::unique_ptr<QTextLayout> m_sceneNumberLayout;
    QRectF m_textRect;
    std::optional<QRectF> m_sceneNumberRect;
    std::optional<QRectF> m_cueHighlightRect;
    std::optional<QRectF> m_ruleRect;
    qreal m_height = 0;
};

}  // namespace vivevod
