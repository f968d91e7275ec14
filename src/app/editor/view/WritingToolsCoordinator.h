#pragma once

#include "editor/engine/TextRange.h"

#include <QString>

namespace vivevod {

// The hook for a system text service that proofreads and rewrites a selection in place
// ("Writing Tools"). The desktops this editor runs on offer no such service, so nothing
// installs one: an editor view without a coordinator shows no "Writing Tools" item and offers
// its text to nobody. A future service plugs in here; its replacements are to go through
// the editor's replace operation as one undo step named "Writing Tools", with the assistant
// authorship on the inserted text.
//
// GUI thread only.
class WritingToolsCoordinator {
  public:
    virtual ~WritingToolsCoordinator() = default;

    // Opens the service on `selection` of the view's text.
    virtual void showWritingTools(TextRange selection) = 0;
};

}  // namespace vivevod
