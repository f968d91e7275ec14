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
};

}  // namespace vivevod
