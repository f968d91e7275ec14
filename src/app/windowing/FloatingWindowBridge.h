#pragma once

#include <QWidget>

namespace vivevod {

// An invisible child that makes the window it lands in float above the application's other
// windows (the About and update windows): each time it is placed in a window it sets, one turn
// of the event loop later, the window's stay-on-top hint, and with `aggressiveFocus` activates
// the window; otherwise it only raises it. `fullScreenAuxiliary` asks for no more on Linux than
// staying on top (window managers show such windows over full-screen ones where they allow it).
// Never takes a click.
//
// Main thread only.
class FloatingWindowBridge : public QWidget {
    Q_OBJECT
  public:
    FloatingWindowBridge(bool fullScreenAuxiliary, bool aggressiveFocus, QWidget* parent = nullptr);

    // What the bridge does to `window`.
    static void configure(QWidget* window, bool fullScreenAuxiliary, bool aggressiveFocus);

  protected:
    bool event(QEvent* event) override;

  private:
    bool m_fullScreenAuxiliary;
    bool m_aggressiveFocus;
};

}  // namespace vivevod
