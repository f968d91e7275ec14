#pragma once

#include "model/CompleteScriptData.h"
#include "project/FolFile.h"

namespace vivevod::bench {

// A deterministic feature-shaped script of about `pages` pages: scenes of headings, action,
// cues, parentheticals and dialogue, with some revision marks and character records.
CompleteScriptData generatedScript(int pages);

// The same script in a project file with `historyEntries` history entries (one snapshot in ten,
// the rest patches).
FolFile generatedProject(int pages, int historyEntries);

}  // namespace vivevod::bench
