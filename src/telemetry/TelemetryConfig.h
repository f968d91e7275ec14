#pragma once

#include <QString>
#include <QUrl>

namespace vivevod {

// The analytics service the application reports to: its project key (it names the project; it
// authorises nothing) and its base address. Both come from the build's configuration; without
// them telemetry stays off for the process.
struct TelemetryConfig {
    QString apiKey;
    QUrl host;
    friend bool operator==(const TelemetryConfig&, const TelemetryConfig&) = default;
};

}  // namespace vivevod
