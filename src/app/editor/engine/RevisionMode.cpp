#include "editor/engine/RevisionMode.h"

#include "TelemetryClient.h"
#include "UserDefaults.h"
#include "editor/engine/EditorController.h"

namespace vivevod {

RevisionMode& RevisionMode::shared() {
    static RevisionMode* mode = new RevisionMode();  // lives as long as the process
    return *mode;
}

UserDefaults& RevisionMode::defaults() const {
    return m_defaults != nullptr ? *m_defaults : UserDefaults::standard();
}

void RevisionMode::bind(EditorController* controller) {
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
        m_connections.append(
            connect(controller, &QObject::destroyed, this, &RevisionMode::changed));
    }
    emit changed();
}

bool RevisionMode::isEnabled() const {
    return m_controller != nullptr && m_controller->revisionEnabled();
}

void RevisionMode::setEnabled(bool enabled) {
    const bool previous = isEnabled();
    if (m_controller != nullptr) {
        m_controller->setRevisionEnabled(enabled);
    }
    if (enabled != previous) {
        TelemetryClient::shared().capture(QStringLiteral("feature:revision_mode_toggled"),
                                          {{QStringLiteral("enabled"), enabled}});
    }
    emit changed();
}

void RevisionMode::setCurrentGeneration(const RevisionGeneration& generation) {
    if (m_controller != nullptr) {
        m_controller->setCurrentRevisionGeneration(generation);
    }
    defaults().setInteger(QString::fromLatin1(lastUsedLevelKey), generation.level);
    emit changed();
}

RevisionGeneration RevisionMode::lastUsedGeneration() const {
    const auto stored = defaults().objectForKey(QString::fromLatin1(lastUsedLevelKey));
    if (!stored) {
        return RevisionGeneration::forLevel(std::nullopt);
    }
    return RevisionGeneration::forLevel(
        defaults().integerForKey(QString::fromLatin1(lastUsedLevelKey)));
}

}  // namespace vivevod
