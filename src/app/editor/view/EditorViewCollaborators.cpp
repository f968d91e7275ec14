/*
 * Resolves the marks' defaults afresh on each call, so a later markDefaults counts.
 */
#include "editor/view/EditorViewCollaborators.h"

#include "platform/UserDefaults.h"

namespace vivevod {

UserDefaults& EditorViewCollaborators::markDefaultsInForce() const {
    return markDefaults ? *markDefaults : UserDefaults::standard();
}

}  // namespace vivevod
