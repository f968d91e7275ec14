#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace vivevod {

enum class WindowCloseDecision { allow, deferred };

// Lets a document window hold back its own closing without taking over the window's event
// handling. The guard is an event filter on the window and a child of it, so it lives exactly as
// long as the window; every other event, and every other filter the window has, keeps working.
// When the window is asked to close, the guard calls `onClose` with the window: `allow` lets the
// close go ahead, `deferred` refuses it (the window finishes the close itself later, typically
// after a save prompt, by closing again once its decision allows it).
//
// Installing a guard on a window that has one replaces the earlier guard.
//
// Main thread only.
class WindowCloseGuard : public QObject {
    Q_OBJECT
  public:
    using OnClose = std::function<WindowCloseDecision(QWidget* window)>;

    static WindowCloseGuard* install(QWidget* window, OnClose onClose);
    // The guard installed on `window`, or null.
    static WindowCloseGuard* of(const QWidget* window);

    // What the guard answers to a close request now: true lets it go ahead.
    bool windowShouldClose();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    WindowCloseGuard(QWidget* window, OnClose onClose);

    QWidget* m_window;
    OnClose m_onClose;
};

}  // namespace vivevod
