#pragma once

#include "window/WindowLinks.h"

namespace vivevod {

// Opens further document windows through the application's window factory
// (WindowManager::editorFactory), so that every document window is made, hosted and counted the
// one way the application makes them. The sample, the revision demonstration and the benchmark
// document are loaded into the new window once it is shown. Without an installed factory
// nothing opens.
//
// Main thread only.
class WindowFactoryOpener final : public DocumentWindowOpener {
  public:
    static WindowFactoryOpener& shared();
    void openWindow(Content content) override;
};

}  // namespace vivevod
