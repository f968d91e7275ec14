#include "windowing/KeepKeysInside.h"

namespace vivevod {

namespace {

// The widget that has, or will have when its window is active again, the window's keys.
QWidget* keysOf(const QWidget* area) {
    return area->window()->focusWidget();
}

bool holds(const QWidget* area, const QWidget* widget) {
    return widget != nullptr && (widget == area || area->isAncestorOf(widget));
}

}  // namespace

KeepKeysInside::KeepKeysInside(QWidget* area) : m_area(area) {
    if (area != nullptr && holds(area, keysOf(area))) {
        m_before = keysOf(area);
    }
}

KeepKeysInside::~KeepKeysInside() {
    if (!m_before || !m_area || !m_area->isVisible()) {
        return;
    }
    if (m_before != m_area && m_before->isVisible() && m_before->isEnabled()) {
        return;
    }
    // Where Qt sent them as their widget went is an accident of the order of the change.
    QWidget* stop = firstTabStop(m_area);
    if (stop != nullptr) {
        stop->setFocus(Qt::OtherFocusReason);
    } else if (keysOf(m_area) != m_area) {
        m_area->setFocus(Qt::OtherFocusReason);
    }
}

QWidget* KeepKeysInside::firstTabStop(const QWidget* area) {
    for (QWidget* next = area->nextInFocusChain(); next != nullptr && next != area;
         next = next->nextInFocusChain()) {
        if (area->isAncestorOf(next) && next->isVisibleTo(area) && next->isEnabled() &&
            (next->focusPolicy() & Qt::TabFocus) && next->focusProxy() == nullptr) {
            return next;
        }
    }
    return nullptr;
}

}  // namespace vivevod
