#include "window/EditorDefaults.h"

#include "NotificationCenter.h"
#include "TelemetryClient.h"
#include "UserDefaults.h"
#include "windowing/CommandNames.h"

namespace vivevod {

void EditorDefaults::setFlag(bool value, const QString& key, const QString& notification,
                             UserDefaults& defaults, NotificationCenter& center) {
    const bool previous = defaults.boolForKey(key);
    defaults.setBool(key, value);
    center.post(notification);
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

void EditorDefaults::setFocusScope(const QString& scope, UserDefaults& defaults,
                                   NotificationCenter& center) {
    defaults.setString(QString::fromLatin1(focusScopeKey), scope);
    center.post(QString::fromLatin1(CommandNames::focusScopeDidChange));
}

}  // namespace vivevod
