/*
 * Routes revision commands to an editor controller: the one passed in or, for null, the bound one.
 * The enabled flag and generation live in the controller, while this object holds the binding, its
 * signal connections and access to the remembered level. Overloads without a target forward null
 * to the targeted ones, whose setters write to the controller and then emit changed(). The two
 * document-state functions are static and work on the given controller alone.
 */
#include "editor/engine/RevisionMode.h"

#include "TelemetryClient.h"
#include "editor/engine/EditorController.h"
#include "platform/UserDefaults.h"

namespace vivevod {

RevisionMode& RevisionMode::shared() {
    static RevisionMode* mode = new RevisionMode();  // lives as long as the process
    return *mode;
}

UserDefaults& RevisionMode::defaults() const {
    return m_defaults != nullptr ? *m_defaults : UserDefaults::standard();
}

void RevisionMode::bind(EditorController* controller) {
    // Old connections go first, so a controller that is no longer bound stops triggering
    // changed(), and binding the same one twice does not double the signal.
    for (const auto& connection : m_connections) {
        disconnect(connection);
    }
    m_connections.clear();
    m_controller = controller;
    if (controller != nullptr) {
        m_connections.append(connect(controller, &EditorController::revisionEnabledChanged, this,
                                     &RevisionMode::changed));
        m_connections.append(connect(controller,
                                     &EditorController::currentRevisionGenerationChanged, this,
                                     &RevisionMode::changed));
        // Qt clears QPointers before it emits destroyed, so listeners that react to this changed()
        // already find no bound controller.
        m_connections.append(
            connect(controller, &QObject::destroyed, this, &RevisionMode::changed));
    }
    emit changed();
}

EditorController* RevisionMode::resolve(const EditorController* target) const {
    // The cast lets the const getters and the setters share one lookup; the getters put the result
    // back into a const pointer.
    return target != nullptr ? const_cast<EditorController*>(target) : m_controller.data();
}

bool RevisionMode::isEnabled() const {
    return isEnabled(nullptr);
}

bool RevisionMode::isEnabled(const EditorController* target) const {
    const EditorController* controller = resolve(target);
    return controller != nullptr && controller->revisionEnabled();
}

void RevisionMode::setEnabled(bool enabled) {
    setEnabled(nullptr, enabled);
}

void RevisionMode::setEnabled(EditorController* target, bool enabled) {
    EditorController* controller = resolve(target);
    // Read before the write below; afterwards a real switch could not be told from a repeated
    // request.
    const bool previous = isEnabled(controller);
    if (controller != nullptr) {
        controller->setRevisionEnabled(enabled);
    }
    if (enabled != previous) {
        TelemetryClient::shared().capture(TelemetryEvent::featureRevisionModeToggled,
                                          {{QStringLiteral("enabled"), enabled}});
    }
    emit changed();
}

void RevisionMode::setCurrentGeneration(const RevisionGeneration& generation) {
    setCurrentGeneration(nullptr, generation);
}

void RevisionMode::setCurrentGeneration(EditorController* target,
                                        const RevisionGeneration& generation) {
    if (EditorController* controller = resolve(target)) {
        controller->setCurrentRevisionGeneration(generation);
    }
    // Stored even when there is no controller, because currentGeneration() then answers from this
    // level.
    defaults().setInteger(QString::fromLatin1(lastUsedLevelKey), generation.level);
    emit changed();
}

RevisionGeneration RevisionMode::currentGeneration() const {
    return currentGeneration(nullptr);
}

RevisionGeneration RevisionMode::currentGeneration(const EditorController* target) const {
    const EditorController* controller = resolve(target);
    return controller != nullptr ? controller->currentRevisionGeneration() : lastUsedGeneration();
}

void RevisionMode::selectGeneration(std::int64_t level) {
    if (level >= 1 && level <= 9) {
        setCurrentGeneration(RevisionGeneration::forLevel(level));
    }
}

void RevisionMode::advanceToNextGeneration() {
    advanceToNextGeneration(nullptr);
}

void RevisionMode::advanceToNextGeneration(EditorController* target) {
    // The remainder makes the wrap: level 3 gives 3 and moves to 4, level 9 gives 0 and moves to
    // 1.
    const std::int64_t next = currentGeneration(target).level % 9;
    // The remainder keeps the sign of the level, so -2 stays -2 and the generation is left alone.
    if (next < 0) {
        return;
    }
    setCurrentGeneration(target, RevisionGeneration::forLevel(next + 1));
}

void RevisionMode::applyDocumentState(EditorController& controller,
                                      std::optional<std::int64_t> activeGenerationLevel) {
    if (activeGenerationLevel && *activeGenerationLevel >= 1 && *activeGenerationLevel <= 9) {
        // The generation is set before marking is turned on, so marking starts with the document's
        // own level.
        controller.setCurrentRevisionGeneration(
            RevisionGeneration::forLevel(*activeGenerationLevel));
        controller.setRevisionEnabled(true);
    } else {
        controller.setRevisionEnabled(false);
    }
}

// Counterpart of applyDocumentState: an empty result, when loaded again, turns marking off.
std::optional<std::int64_t> RevisionMode::documentStateForSave(const EditorController& controller) {
    if (!controller.revisionEnabled()) {
        return std::nullopt;
    }
    return controller.currentRevisionGeneration().level;
}

RevisionGeneration RevisionMode::lastUsedGeneration() const {
    const auto stored = defaults().objectForKey(QString::fromLatin1(lastUsedLevelKey));
    if (!stored) {
        return RevisionGeneration::forLevel(std::nullopt);
    }
    // Passing the stored number through forLevel makes a value outside 1 to 9 read as level 1.
    return RevisionGeneration::forLevel(
        defaults().integerForKey(QString::fromLatin1(lastUsedLevelKey)));
}

}  // namespace vivevod
