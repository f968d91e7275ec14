/*
 * Links each dual-dialogue cue to the ordinary cue it is spoken against by scanning backwards from
 * it and setting a flag on the nearest `character`. Flags are only ever set here, never cleared.
 */
#include "model/DualDialoguePairing.h"

namespace vivevod {

void markDualDialoguePairs(std::vector<ScriptElement>& elements) {
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (elements[i].type != ElementType::dualDialogueCharacter) {
            continue;
        }
        // The test comes before the decrement, so the body first sees i - 1 and last sees 0; with
        // i at 0 it never runs and the unsigned index cannot wrap.
        for (std::size_t j = i; j-- > 0;) {
            ScriptElement& e = elements[j];
            // A `break` inside the switch leaves only the switch, so this carries the decision out
            // to the loop.
            bool stop = false;
            switch (e.type) {
                case ElementType::dialogue:
                case ElementType::parenthetical:
                case ElementType::dualDialogue:
                case ElementType::dualDialogueCharacter:
                case ElementType::dualDialogueParenthetical:
                case ElementType::none:
                    break;
                case ElementType::action:
                    stop = e.content && !e.content->isEmpty();
                    break;
                case ElementType::character:
                    e.nextElementIsDualDialogue = true;
                    stop = true;
                    break;
                default:
                    stop = true;
                    break;
            }
            if (stop) {
                break;
            }
        }
    }
}

}  // namespace vivevod
