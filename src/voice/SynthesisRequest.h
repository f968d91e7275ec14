#pragma once

#include "VoiceProviderID.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vivevod {

// One line to render. Lives only in memory.
struct SynthesisRequest {
    VoiceProviderID provider = VoiceProviderID::system;
    QString voiceId;
    QString text;  // exactly as the provider receives it
    std::optional<QString> tag;
    Delivery delivery = Delivery::natural;
    double pace = 1.0;
    std::optional<std::int64_t> seed;

    // The length of `text` in UTF-16 code units.
    std::int64_t characterCount() const { return text.size(); }

    friend bool operator==(const SynthesisRequest&, const SynthesisRequest&) = default;
};

}  // namespace vivevod
