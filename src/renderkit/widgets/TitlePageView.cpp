#include "TitlePageView.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace vivevod {

TitlePageView::TitlePageView(ScriptMetadata metadata, Theme theme, QWidget* parent)
    : QWidget(parent), metadata_(std::move(metadata)), theme_(std::move(theme)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

TitlePageView::~TitlePageView() = default;

int TitlePageView::heightForWidth(int width) const {
    return int(std::ceil(Layout(metadata_, theme_, width).height()));
}

QSize TitlePageView::sizeHint() const {
    const int width = 432;
    return QSize(width, heightForWidth(width));
}

void TitlePageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    Layout(metadata_, theme_, width()).paint(painter, QPointF(0, 0));
}

}  // namespace vivevod
