/*
 * Builds a document window around its content and keeps it inside the screen's available area. The
 * frame's size may not be known at the first fit, so event() repeats the fit once it is.
 */
#include "shell/DocumentWindow.h"

#include <QEvent>
#include <QMenuBar>
#include <QScreen>

#include <algorithm>

namespace vivevod {

std::function<QMenuBar*(QWidget*)>& DocumentWindow::menuBarFactory() {
    static std::function<QMenuBar*(QWidget*)> factory;
    return factory;
}

// The window takes ownership of the content and deletes itself on close, so it has to be created
// with new.
DocumentWindow::DocumentWindow(QWidget* content) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Untitled"));
    if (menuBarFactory()) {
        setMenuBar(menuBarFactory()(this));
    }
    setCentralWidget(content != nullptr ? content : new QWidget);
}

void DocumentWindow::fitToScreen() {
    const QScreen* screen = this->screen();
    if (screen == nullptr) {
        return;
    }
    const QRect room = screen->availableGeometry();
    const QRect frame = frameGeometry();
    const QRect inner = geometry();
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(),
                           frame.right() - inner.right(), frame.bottom() - inner.bottom());
    // All-zero margins mean that no frame is known yet.
    m_fitWhenFramed = margins.isNull();
    const QSize fits = room.size().shrunkBy(margins);
    // Lowered first, since resize() does not go below the minimum.
    setMinimumSize(minimumSize().boundedTo(fits));
    const QSize size = this->size().boundedTo(fits);
    if (size != this->size()) {
        resize(size);
    }
    if (!isVisible()) {
        return;  // the window system places it
    }
    // A top-level widget's position is its frame's.
    const QSize outer = size.grownBy(margins);
    // With room from 0 to 1365 and an outer width of 1000, left is held between 0 and 366.
    const QPoint at(std::clamp(frame.left(), room.left(), room.right() + 1 - outer.width()),
                    std::clamp(frame.top(), room.top(), room.bottom() + 1 - outer.height()));
    if (at != frame.topLeft()) {
        move(at);
    }
}

bool DocumentWindow::event(QEvent* event) {
    // Only these leave the window in place: the base class may delete it for others.
    const QEvent::Type type = event->type();
    const bool placed = type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show;
    const bool handled = QMainWindow::event(event);
    // fitToScreen() clears the flag before it resizes or moves, so the events it causes do not
    // start another fit.
    if (placed && m_fitWhenFramed && isVisible() && frameGeometry() != geometry()) {
        fitToScreen();
    }
    return handled;
}

}  // namespace vivevod
