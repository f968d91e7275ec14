#pragma once

#include "project/FolFile.h"

#include <optional>

namespace vivevod {

// The project file of the focused document window, as the sign-in observers read it (the
// document window area provides it). Unconnected, there is never a focused document, so no
// embedding index is scheduled at sign-in. Any thread: the implementation copies the file under
// its own lock.
class FocusedDocumentSource {
  public:
    virtual ~FocusedDocumentSource() = default;
    virtual std::optional<FolFile> focusedProjectFile() const = 0;
};

}  // namespace vivevod
