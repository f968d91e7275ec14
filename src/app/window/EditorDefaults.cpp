/*
 * Stores the editor's view settings and announces each write through the shared SettingsSignals.
 * The value is stored before the signal goes out, so a listener that re-reads it at once gets the
 * new one.
 */
#include "window/EditorDefaults.h"

#include "TelemetryClient.h"
#include "platform/UserDefaults.h"

#include <functional>

namespace vivevod {

void EditorDefaults::setFlag(bool value, const QString& key, SettingsSignals::Signal changed,
                             UserDefaults& defaults) {
    const bool previous = defaults.boolForKey(key);
    defaults.setBool(key, value);
    std::invoke(changed, SettingsSignals::shared());  // emits the setting's signal
    // Only telemetry depends on a real change: storing true over true still emits the signal above
    // but records no event.
    if (value == previous) {
        return;
    }
    const QVariantMap properties{{QStringLiteral("enabled"), value}};
    if (key == QLatin1String("vivevod.focusModeEnabled")) {
        TelemetryClient::shared().capture(TelemetryEvent::featureFocusModeToggled, properties);
    } else if (key == QLatin1String("vivevod.typewriterScrolling")) {
        TelemetryClient::shared().capture(TelemetryEvent::featureTypewriterModeToggled, properties);
    }
}

void EditorDefaults::setFocusScope(const QString& scope, UserDefaults& defaults) {
    defaults.setString(QString::fromLatin1(focusScopeKey), scope);
    emit SettingsSignals::shared().focusScopeChanged();
}

}  // namespace vivevod
