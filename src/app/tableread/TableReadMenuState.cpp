/*
 * Holds one process-wide copy of a table read's flags and scene label, and signals `changed()`
 * only when a stored value differs, so repeated updates with the same state stay silent.
 */
#include "tableread/TableReadMenuState.h"

#include "tableread/TableReadController.h"

namespace vivevod {

TableReadMenuState& TableReadMenuState::shared() {
    // Allocated once and never deleted, so no destructor runs at exit.
    static auto* state = new TableReadMenuState();
    return *state;
}

TableReadMenuState::TableReadMenuState() = default;
TableReadMenuState::~TableReadMenuState() = default;

TableReadController* TableReadMenuState::activeController() const {
    return m_activeController;
}

void TableReadMenuState::setActiveController(TableReadController* controller) {
    // Emits nothing by itself: listeners hear of the new controller's state through the next
    // `update()` or `setSceneLabel()` that alters a value.
    m_activeController = controller;
}

void TableReadMenuState::setSceneLabel(const QString& label) {
    if (m_sceneLabel == label) {
        return;
    }
    m_sceneLabel = label;
    emit changed();
}

void TableReadMenuState::update(const TableReadController& controller) {
    const bool active = controller.isActive();
    const bool playing = controller.isRunning();
    const bool resumable = controller.canResume();
    if (active == m_isActive && playing == m_isPlaying && resumable == m_canResume) {
        return;
    }
    m_isActive = active;
    m_isPlaying = playing;
    m_canResume = resumable;
    emit changed();
}

}  // namespace vivevod
