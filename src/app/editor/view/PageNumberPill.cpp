/*
 * Sizes and places the page-number pills that stand beside the page breaks. Each pass of the sync
 * finds or creates a pill by page number, fits it to its label, moves it to its break and finally
 * drops the pills whose page had no break in that pass. Pills that survive keep their custom text
 * and their measured size, so an unchanged label is not measured again.
 */
#include "editor/view/PageNumberPill.h"

#include "editor/view/EditorPageGeometry.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <set>

namespace vivevod {

QFont PageNumberPill::labelFont() {
    QFont font;
    font.setPixelSize(9);
    font.setWeight(QFont::Medium);
    return font;
}

void PageNumberPill::setPageNumber(std::int64_t number) {
    if (number == m_pageNumber) {
        return;
    }
    m_pageNumber = number;
    updateLabel();
}

void PageNumberPill::setCustomText(const QString& text) {
    if (text == m_customText) {
        return;
    }
    m_customText = text;
    updateLabel();
}

void PageNumberPill::updateLabel() {
    m_label = m_customText.isEmpty() ? QString::number(m_pageNumber) : m_customText;
}

void PageNumberPill::sizeToFitContents() {
    // An empty frame forces a measurement even if the text matches.
    if (m_label == m_lastSizedText && !m_frame.isEmpty()) {
        return;
    }
    ++m_measurements;
    m_lastSizedText = m_label;
    const QFontMetricsF metrics(labelFont());
    // Rounded up before the padding is added: an advance of 10.4 gives 11 + 18 = 29.
    const double width = std::ceil(metrics.horizontalAdvance(m_label)) + 18;
    const double height = std::ceil(metrics.height()) + 6;
    m_frame.setSize(QSizeF(width, height));
}

namespace {

// How far a pill's soft shadow reaches past its frame, antialiasing included.
constexpr double shadowReach = 2;

}  // namespace

void PageNumberPills::sync(const std::vector<PageBreak>& breaks, double verticalInset) {
    std::set<std::int64_t> live;
    for (const PageBreak& pageBreak : breaks) {
        const std::int64_t n = pageBreak.pageNumber;
        live.insert(n);
        // Creates the pill if the number is new. Two breaks with the same number would share one
        // pill, and the later one would place it.
        PageNumberPill& pill = m_pills[n];
        pill.setPageNumber(n);
        pill.sizeToFitContents();
        const double y = pageBreak.yPosition + verticalInset;
        const QSizeF size = pill.frame().size();
        // A pill too wide for its place in the margin grows outwards: it never reaches into
        // the text column, where a transition's last letters stand.
        const double leftmost = EditorPageGeometry::horizontalInset +
                                EditorPageGeometry::textColumnWidth + columnGap + shadowReach;
        // The right edge is normally fixed and the pill grows leftwards; once its left edge would
        // pass `leftmost`, that edge is held and the extra width goes to the right.
        const QPointF origin(
            std::max(EditorPageGeometry::viewWidth - rightInset - size.width(), leftmost),
            y - size.height() / 2);
        // With a y that is not finite the pill keeps its previous origin.
        if (std::isfinite(y) && pill.frame().topLeft() != origin) {
            pill.setOrigin(origin);
        }
    }
    for (auto it = m_pills.begin(); it != m_pills.end();) {
        // Erasing returns the next iterator, which keeps the walk valid while entries go.
        it = live.count(it->first) ? std::next(it) : m_pills.erase(it);
    }
}

}  // namespace vivevod
