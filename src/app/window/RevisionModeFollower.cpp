/*
 * Passes each call on to one RevisionMode, which holds the bound controller; nothing about the
 * binding is kept here.
 */
#include "window/RevisionModeFollower.h"

#include "editor/engine/EditorController.h"
#include "editor/engine/RevisionMode.h"

namespace vivevod {

RevisionModeFollower::RevisionModeFollower(RevisionMode* mode) : m_mode(mode) {}

RevisionModeFollower& RevisionModeFollower::shared() {
    static RevisionModeFollower follower;
    return follower;
}

RevisionMode& RevisionModeFollower::mode() const {
    // Chosen at each call, so a follower made without a mode does not touch the shared one until
    // it is first used.
    return m_mode ? *m_mode : RevisionMode::shared();
}

EditorController* RevisionModeFollower::currentController() const {
    return mode().currentController();
}

void RevisionModeFollower::bind(EditorController* controller) {
    mode().bind(controller);
}

void RevisionModeFollower::applyDocumentState(std::optional<std::int64_t> activeGenerationLevel) {
    EditorController* controller = mode().currentController();
    // The call below takes a reference, so there must be a controller.
    if (!controller) {
        return;
    }
    RevisionMode::applyDocumentState(*controller, activeGenerationLevel);
}

}  // namespace vivevod
