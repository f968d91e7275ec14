#include "editor/engine/EditorSignals.h"

namespace vivevod {

EditorSignals& EditorSignals::shared() {
    static EditorSignals* instance = new EditorSignals;  // lives as long as the process
    return *instance;
}

}  // namespace vivevod
