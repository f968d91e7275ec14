#pragma once

#include <QString>
#include <QVariantMap>

namespace vivevod {

// Product-analytics capture as the windows use it: an event by its wire name ("file:save") with
// a map of properties (texts, integers, Booleans). The telemetry client implements it and
// applies the writer's analytics opt-in; callers capture and forget. Until a client is
// connected, callers hold none and capture nothing. Never send script text, file names or paths.
//
// Implementations must be callable from the main thread and return at once.
class TelemetryCapture {
  public:
    virtual ~TelemetryCapture() = default;
    virtual void capture(const QString& event, const QVariantMap& properties) = 0;
    // A once-per-installation milestone: when the Boolean user default `key` is not yet set,
    // sets it and captures the event (with the time since installation added); true when it
    // fired.
    virtual bool fireOnce(const QString& key, const QString& event,
                          const QVariantMap& properties) = 0;
};

}  // namespace vivevod
