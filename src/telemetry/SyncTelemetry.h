#pragma once

#include "TelemetryEvent.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <mutex>
#include <optional>

namespace vivevod {

class UserDefaults;

// The funnel of end-to-end encrypted sync as analytics events, every one with "source": "linux"
// (SyncTelemetry::shared()). The prompt and the first sync are recorded once per install, and only
// while the writer has opted in (so they still go once the writer opts in later); the others go
// through the client's ordinary capture each time. The sync layers call it; none does yet.
//
// Any thread: the lock covers only the once-only check-and-set, and the capture runs after it.
// The once-only flags live in the user defaults, so record them on the main thread.
class SyncTelemetry {
  public:
    enum class Via { prompt, settings, chip, removal, oob, debug };
    enum class ConflictOrigin { remoteArrived, localLostRace };
    using Capture = std::function<void(TelemetryEvent, const QVariantMap&)>;

    static constexpr const char* promptShownKey = "vivevod.sync.telemetry.promptShownRecorded";
    static constexpr const char* firstSyncKey = "vivevod.sync.telemetry.firstSyncRecorded";

    SyncTelemetry(UserDefaults& defaults, Capture capture, std::function<bool()> isOptedIn);
    static SyncTelemetry& shared();
    static QString rawValue(Via via);

    void recordPromptShown();
    void recordFirstSync();
    void recordSyncToggled(bool enabled, std::optional<Via> via = std::nullopt);
    void recordDocumentToggled(bool on, std::optional<Via> via = std::nullopt);
    void recordConflictCopy(ConflictOrigin origin);
    // Nothing when both counts are 0.
    void recordCrossDevicePull(std::int64_t materialized, std::int64_t advanced);
    void recordDeviceAdded();
    void recordRecoveryKitOffered();
    void recordRecoveryKitDeclined();
    void recordRecoveryKitGenerated();
    void recordRecoveryUnlockUsed();

  private:
    void once(const char* key, TelemetryEvent event);
    void send(TelemetryEvent event, QVariantMap properties = {});

    std::mutex m_mutex;
    UserDefaults& m_defaults;
    Capture m_capture;
    std::function<bool()> m_isOptedIn;
};

}  // namespace vivevod
