#pragma once

#include "model/ScriptElement.h"

#include <vector>

namespace vivevod {

// Sets `nextElementIsDualDialogue` on the cue that each dual-dialogue cue pairs with: walking
// back from a `dualDialogueCharacter` over the speech before it (dialogue, parentheticals,
// dual kinds, blank paragraphs and empty actions), the first `character` found. Any other
// element ends the walk without a pair. Pure; safe to call from any thread.
void markDualDialoguePairs(std::vector<ScriptElement>& elements);

}  // namespace vivevod
