#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <span>

namespace vivevod {

// Every product-analytics event the application captures, by one closed list
// (TelemetryEvents.def). Callers pass a case; the client sends its wire name ("menu:zoom_in").
// Any thread.
enum class TelemetryEvent : std::uint16_t {
#define VIVEVOD_TELEMETRY_EVENT(name, wire, required) name,
#include "TelemetryEvents.def"
#undef VIVEVOD_TELEMETRY_EVENT
};

namespace telemetry_event {

// The wire name, sent unchanged as the event's name.
QString rawValue(TelemetryEvent event);
// The case whose wire name equals `raw` exactly (case-sensitive); none for any other text.
std::optional<TelemetryEvent> fromRawValue(QStringView raw);
// All cases in declaration order.
std::span<const TelemetryEvent> allCases();
// Required telemetry (app start and quit, version install, crash, hang, the opt-in changes, the
// assistant's tool-call and stream errors, the writing-session engagement, unclean exit). The
// client does not read it: a capture bypasses the opt-in only through the required path.
bool isRequired(TelemetryEvent event);

}  // namespace telemetry_event

}  // namespace vivevod
