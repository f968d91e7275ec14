#pragma once

#include <QObject>
#include <QSet>

class QWidget;

namespace vivevod {

// Tells when a top-level window closes: windowWillClose(window) is emitted once the window has
// accepted its close event, as it hides, before it is hidden completely or deleted. A close that
// the window (or its close guard) refuses emits nothing, and so does hiding a window without
// closing it. Watches every top-level widget of the application through one application-wide
// event filter, installed by shared().
//
// Main thread only.
class WindowEvents : public QObject {
    Q_OBJECT
  public:
    static WindowEvents& shared();

  signals:
    void windowWillClose(QWidget* window);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    WindowEvents();
    QSet<QObject*> m_closing;
};

}  // namespace vivevod
