/*
 * Measures and paints the title page by building a fresh layout from the same metadata and theme
 * each time. Nothing is cached, so height and painting agree for equal widths.
 */
#include "renderkit/widgets/TitlePageView.h"

#include "renderkit/ScreenplayLayout.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace vivevod {

TitlePageView::TitlePageView(ScriptMetadata metadata, Theme theme, QWidget* parent)
    : QWidget(parent), m_metadata(std::move(metadata)), m_theme(std::move(theme)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

TitlePageView::~TitlePageView() = default;

int TitlePageView::heightForWidth(int width) const {
    // Rounded up because widget heights are whole pixels: a layout 300.2 high asks for 301, where
    // truncating would cut off its last fraction.
    return int(std::ceil(Layout(m_metadata, m_theme, width).height()));
}

QSize TitlePageView::sizeHint() const {
    const int width = int(ScreenplayLayout::contentWidthPoints);
    return QSize(width, heightForWidth(width));
}

void TitlePageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    Layout(m_metadata, m_theme, width()).paint(painter, QPointF(0, 0));
}

}  // namespace vivevod
