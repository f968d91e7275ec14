/*
 * Paints one translucent rectangle behind a window's content. An event filter on the parent keeps
 * it at full size and at the bottom of the stack, and the theme store's change signal triggers a
 * repaint, which works the colour out afresh.
 */
#include "window/ThemeTintOverlay.h"

#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

namespace vivevod {

ThemeTintOverlay::ThemeTintOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("themeTint"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // `parent` is dereferenced here and below, so it must not be null.
    setGeometry(parent->rect());
    lower();
    parent->installEventFilter(this);
    connect(&ThemeStore::shared(), &ThemeStore::currentChanged, this,
            qOverload<>(&ThemeTintOverlay::update));
}

QColor ThemeTintOverlay::tint(const Theme& theme) {
    QColor color = theme.workspaceBackground.resolved();
    color.setAlphaF(theme.isDark() ? 0.3f : 0.15f);
    return color;
}

bool ThemeTintOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
        } else if (event->type() == QEvent::ChildAdded) {
            lower();  // beneath whatever joins the window later
        }
    }
    // Passed on, so that the parent still handles the events watched here.
    return QWidget::eventFilter(watched, event);
}

void ThemeTintOverlay::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), tint(ThemeStore::shared().current()));
}

}  // namespace vivevod
