#pragma once

#include "json/JsonRecord.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vivevod {

// One voice: a provider's voice id, with an optional delivery style and seed.
// Nothing is validated beyond JSON types.
struct VoiceAssignment {
    QString provider;
    QString voiceId;
    std::optional<QString> delivery;
    std::optional<std::int64_t> seed;

    // "provider" and "voiceId" required; "delivery" and "seed" optional (null reads as absent,
    // absent is not written). Unknown keys are dropped.
    static VoiceAssignment fromJson(json::Ref value, json::DecodeContext& ctx);
    void toJson(json::Writer& writer) const;
    static constexpr auto jsonFields() {
        return json::fields(json::field("provider", &VoiceAssignment::provider),
                            json::field("voiceId", &VoiceAssignment::voiceId),
                            json::field("delivery", &VoiceAssignment::delivery),
                            json::field("seed", &VoiceAssignment::seed));
    }

    friend bool operator==(const VoiceAssignment&, const VoiceAssignment&) = default;
};

std::size_t qHash(const VoiceAssignment& value, std::size_t seed = 0);

}  // namespace vivevod
