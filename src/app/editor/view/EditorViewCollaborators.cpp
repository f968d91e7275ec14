#include "editor/view/EditorViewCollaborators.h"

#include "UserDefaults.h"

namespace vivevod {

UserDefaults& EditorViewCollaborators::markDefaultsInForce() const {
    return markDefaults ? *markDefaults : UserDefaults::standard();
}

}  // namespace vivevod
