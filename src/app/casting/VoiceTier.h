#pragma once

#include <QString>

#include <array>
#include <optional>

namespace vivevod {

// Where a read's voices are synthesised: espeak-ng on this computer, or a cloud vendor through
// the service. The raw values are what the preferences keep.
enum class VoiceTier { onDevice, cloud };

inline constexpr std::array<VoiceTier, 2> allVoiceTiers{VoiceTier::onDevice, VoiceTier::cloud};

inline QString rawValue(VoiceTier tier) {
    return tier == VoiceTier::cloud ? QStringLiteral("cloud") : QStringLiteral("system");
}

// Exactly "system" and "cloud"; anything else is no tier.
inline std::optional<VoiceTier> voiceTierFromRaw(const QString& raw) {
    if (raw == QLatin1String("system")) {
        return VoiceTier::onDevice;
    }
    if (raw == QLatin1String("cloud")) {
        return VoiceTier::cloud;
    }
    return std::nullopt;
}

}  // namespace vivevod
