#include "editor/chrome/InWindowPopover.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace vivevod {

namespace {

constexpr double kPopoverCornerRadius = 12;

bool isPopoverClosingPress(const QEvent* event) {
    return event->type() == QEvent::MouseButtonPress ||
           event->type() == QEvent::MouseButtonDblClick;
}

}  // namespace

InWindowPopover::InWindowPopover(QWidget* anchor, QWidget* content)
    : QFrame(anchor->window()), m_anchor(anchor), m_content(content), m_window(anchor->window()) {
    setObjectName(QStringLiteral("inWindowPopover"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    hide();
}

InWindowPopover::~InWindowPopover() {
    qApp->removeEventFilter(this);
}

void InWindowPopover::open() {
    m_focusBefore = QApplication::focusWidget();
    place();
    show();
    raise();
    // Every click and the window's activation pass here while it is open.
    qApp->installEventFilter(this);
    // The keys may leave it for the rest of its window (Ctrl+F, F6, Tab past its last control, a
    // click): it closes then, as a popover does. Keys that Qt moves on only because a control of
    // its own went away (a confirmation took its place) come back to it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (!isVisible() || !m_content || now == this || isAncestorOf(now)) {
            return;
        }
        const bool controlWent = old != nullptr && isAncestorOf(old) && !old->isVisible();
        if (now == nullptr || (controlWent && now->window() == m_window)) {
            m_content->setFocus(Qt::PopupFocusReason);
        } else if (now->window() == m_window) {
            close();
        }
    });
    // The content may have given the keys to one of its own controls as it showed.
    if (m_content && !m_content->isAncestorOf(QApplication::focusWidget())) {
        m_content->setFocus(Qt::PopupFocusReason);
    }
}

void InWindowPopover::place() {
    if (!m_window || !m_anchor) {
        return;
    }
    adjustSize();
    const QSize room = m_window->size();
    resize(std::min(width(), room.width()), std::min(height(), room.height()));
    const QPoint top = m_anchor->mapTo(m_window, QPoint(0, 0));
    move(std::clamp(top.x(), 0, std::max(0, room.width() - width())),
         std::clamp(top.y() - height(), 0, std::max(0, room.height() - height())));
}

bool InWindowPopover::eventFilter(QObject* watched, QEvent* event) {
    if (!isVisible()) {
        return false;
    }
    if (watched == m_window && event->type() == QEvent::WindowDeactivate) {
        close();
        return false;
    }
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && m_anchor &&
        watched->isWidgetType()) {
        // The window laid out at another size moves the anchor (or what holds it): the popover
        // goes with it.
        const auto* moved = static_cast<QWidget*>(watched);
        if (moved == m_anchor || moved->isAncestorOf(m_anchor)) {
            place();
        }
        return false;
    }
    if (!isPopoverClosingPress(event)) {
        return false;
    }
    auto* target = qobject_cast<QWidget*>(watched);
    if (target == nullptr || target == this || isAncestorOf(target)) {
        return false;
    }
    // A click on the anchor closes it and is taken, so that the anchor does not open it again.
    const bool onAnchor = m_anchor && (target == m_anchor || m_anchor->isAncestorOf(target));
    close();
    return onAnchor;
}

bool InWindowPopover::event(QEvent* event) {
    const bool handled = QFrame::event(event);
    if (event->type() == QEvent::LayoutRequest && isVisible()) {
        // The content changed its size (a confirmation took its place): follow it.
        place();
    }
    return handled;
}

void InWindowPopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kPopoverCornerRadius,
                           kPopoverCornerRadius);
    painter.fillPath(outline, palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawPath(outline);
}

void InWindowPopover::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

void InWindowPopover::closeEvent(QCloseEvent* event) {
    qApp->removeEventFilter(this);
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    QFrame::closeEvent(event);
    if (hadFocus && m_focusBefore && m_focusBefore->isVisible()) {
        m_focusBefore->setFocus(Qt::PopupFocusReason);
    }
}

}  // namespace vivevod
