#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace vivevod {

// An invisible widget through which a view learns which window hosts it: once it is placed (shown
// or moved to another parent), and again after every update(), it calls `onWindow` one turn of
// the event loop later with its top-level window, or with null when it is no longer in a shown
// window by then.
//
// Main thread only.
class WindowAccessor : public QWidget {
    Q_OBJECT
  public:
    explicit WindowAccessor(std::function<void(QWidget* window)> onWindow,
                            QWidget* parent = nullptr);

    // Schedules the deferred call again.
    void refresh();

  protected:
    bool event(QEvent* event) override;

  private:
    std::function<void(QWidget*)> m_onWindow;
};

}  // namespace vivevod
