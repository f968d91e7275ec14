/*
 * Turns sync milestones into telemetry events. Each record method picks an event and its
 * properties, and send() adds the source and passes them to the capture function. The prompt and
 * first-sync events go through once() first, which asks for the opt-in and keeps a stored flag per
 * event. Capture and opt-in test are passed in, so only shared() ties the class to the telemetry
 * client.
 */
#include "SyncTelemetry.h"

#include "TelemetryClient.h"
#include "platform/UserDefaults.h"

namespace vivevod {

SyncTelemetry::SyncTelemetry(UserDefaults& defaults, Capture capture,
                             std::function<bool()> isOptedIn)
    : m_defaults(defaults), m_capture(std::move(capture)), m_isOptedIn(std::move(isOptedIn)) {}

SyncTelemetry& SyncTelemetry::shared() {
    // Built on first use, and the language makes that happen once even when threads race. The
    // lambdas look the client up at each call.
    static SyncTelemetry telemetry(
        UserDefaults::standard(),
        [](TelemetryEvent event, const QVariantMap& properties) {
            TelemetryClient::shared().capture(event, properties);
        },
        [] { return TelemetryClient::shared().optedIn(); });
    return telemetry;
}

QString SyncTelemetry::rawValue(Via via) {
    switch (via) {
        case Via::prompt:
            return QStringLiteral("prompt");
        case Via::settings:
            return QStringLiteral("settings");
        case Via::chip:
            return QStringLiteral("chip");
        case Via::removal:
            return QStringLiteral("removal");
        case Via::oob:
            return QStringLiteral("oob");
        case Via::debug:
            return QStringLiteral("debug");
    }
    return {};
}

void SyncTelemetry::send(TelemetryEvent event, QVariantMap properties) {
    // Inserted last, so it replaces a "source" the caller may have set.
    properties.insert(QStringLiteral("source"), QStringLiteral("linux"));
    m_capture(event, properties);
}

void SyncTelemetry::once(const char* key, TelemetryEvent event) {
    // Must come before the flag is touched: marking the event while opted out would use up its
    // only chance.
    if (!m_isOptedIn()) {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_defaults.boolForKey(QString::fromLatin1(key))) {
            return;
        }
        // Set under the same lock as the test, so of two threads arriving together only one goes
        // on to send. It is set before sending, so it marks an attempt, not a delivery.
        m_defaults.setBool(QString::fromLatin1(key), true);
    }
    send(event);
}

void SyncTelemetry::recordPromptShown() {
    once(promptShownKey, TelemetryEvent::syncPromptShown);
}

void SyncTelemetry::recordFirstSync() {
    once(firstSyncKey, TelemetryEvent::syncFirstCompleted);
}

void SyncTelemetry::recordSyncToggled(bool enabled, std::optional<Via> via) {
    QVariantMap properties;
    // An unknown trigger leaves "via" out instead of sending an empty one.
    if (via) {
        properties.insert(QStringLiteral("via"), rawValue(*via));
    }
    send(enabled ? TelemetryEvent::syncEnabled : TelemetryEvent::syncDisabled, properties);
}

void SyncTelemetry::recordDocumentToggled(bool on, std::optional<Via> via) {
    QVariantMap properties;
    if (via) {
        properties.insert(QStringLiteral("via"), rawValue(*via));
    }
    send(on ? TelemetryEvent::syncDocumentOn : TelemetryEvent::syncDocumentOff, properties);
}

void SyncTelemetry::recordConflictCopy(ConflictOrigin origin) {
    send(TelemetryEvent::syncConflictCopyCreated,
         {{QStringLiteral("origin"), origin == ConflictOrigin::remoteArrived
                                         ? QStringLiteral("remote_arrived")
                                         : QStringLiteral("local_lost_race")}});
}

void SyncTelemetry::recordCrossDevicePull(std::int64_t materialized, std::int64_t advanced) {
    // One count above 0 is enough: 3 and 0 is sent, with "advanced_count" 0.
    if (materialized + advanced <= 0) {
        return;
    }
    send(TelemetryEvent::syncCrossDevicePull,
         {{QStringLiteral("materialized_count"), qint64(materialized)},
          {QStringLiteral("advanced_count"), qint64(advanced)}});
}

void SyncTelemetry::recordDeviceAdded() {
    send(TelemetryEvent::syncDeviceAdded);
}

void SyncTelemetry::recordRecoveryKitOffered() {
    send(TelemetryEvent::syncRecoveryKitOffered);
}

void SyncTelemetry::recordRecoveryKitDeclined() {
    send(TelemetryEvent::syncRecoveryKitDeclined);
}

void SyncTelemetry::recordRecoveryKitGenerated() {
    send(TelemetryEvent::syncRecoveryKitGenerated);
}

void SyncTelemetry::recordRecoveryUnlockUsed() {
    send(TelemetryEvent::syncRecoveryUnlockUsed);
}

}  // namespace vivevod
