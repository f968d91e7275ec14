#pragma once

#include "editor/engine/PageBreak.h"

#include <QFont>
#include <QRectF>
#include <QString>

#include <map>
#include <vector>

namespace vivevod {

// A page-number pill: the small rounded badge over the right edge of the editor's column at a
// page break that names the page starting there. It shows its custom text when it has one, else
// its page number; it sizes itself to its label (18 points wider and 6 taller, fully rounded
// ends) and recomputes that size only when the label changed. Geometry in view points; the
// editor's painter draws it.
class PageNumberPill {
  public:
    // The label's font: the system font at 9 points, medium weight.
    static QFont labelFont();

    std::int64_t pageNumber() const { return m_pageNumber; }
    void setPageNumber(std::int64_t number);
    const QString& customText() const { return m_customText; }
    void setCustomText(const QString& text);
    const QString& label() const { return m_label; }

    const QRectF& frame() const { return m_frame; }
    void setOrigin(QPointF origin) { m_frame.moveTopLeft(origin); }
    // Sizes the pill to its label; the origin stays.
    void sizeToFitContents();
    double cornerRadius() const { return m_frame.height() / 2; }
    // How often the label was measured (for tests).
    int measurements() const { return m_measurements; }

  private:
    void updateLabel();

    std::int64_t m_pageNumber = 1;
    QString m_customText;
    QString m_label = QStringLiteral("1");
    QString m_lastSizedText;
    QRectF m_frame;
    int m_measurements = 0;
};

// The pills of an editor view, one per page break, kept by page number and reused across
// pagination passes.
class PageNumberPills {
  public:
    // The pill's right edge stands this far inside the column's right edge.
    static constexpr double rightInset = 8;
    // The least room between the text column and a pill (its shadow included).
    static constexpr double columnGap = 2;

    // Makes the pills match `breaks`: one pill per break, centred on the break's rule (its
    // text-container y plus `verticalInset`), in the right margin and never over the text column
    // (a wide label reaches past the paper's edge instead); pills of pages that no longer start
    // at a break go.
    void sync(const std::vector<PageBreak>& breaks, double verticalInset);
    const std::map<std::int64_t, PageNumberPill>& pills() const { return m_pills; }

  private:
    std::map<std::int64_t, PageNumberPill> m_pills;
};

}  // namespace vivevod
