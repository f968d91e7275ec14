#pragma once

#include <QMainWindow>

#include <functional>

class QMenuBar;

namespace vivevod {

// The top-level window of a document: the application's menu bar above the document window's
// root view. Deleted when it closes (its content tears down with it).
//
// Main thread only.
class DocumentWindow : public QMainWindow {
    Q_OBJECT
  public:
    // Makes the menu bar of each new document or start window; none while unset.
    static std::function<QMenuBar*(QWidget* window)>& menuBarFactory();

    // Hosts `content` (an empty view when null).
    explicit DocumentWindow(QWidget* content);

    // Keeps the window, its frame included, inside its screen's available area: no larger than
    // the area holds (its minimum size too) and, once shown, moved into it. The window system
    // tells the frame only once it has framed the shown window, so a window shown before its
    // frame is known is fitted again then, once.
    void fitToScreen();

  protected:
    bool event(QEvent* event) override;

  private:
    bool m_fitWhenFramed = false;
};

}  // namespace vivevod
