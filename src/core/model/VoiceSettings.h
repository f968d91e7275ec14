#pragma once

#include "model/VoiceAssignment.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace vivevod {

// The per-document table-read settings. Every field optional; an empty map or list
// is present and written as {} or [].
struct VoiceSettings {
    std::optional<VoiceAssignment> narrator;
    std::optional<QString> narration;
    std::optional<double> pace;
    std::optional<std::map<QString, QString>> pronunciations;
    std::optional<std::vector<QString>> rehearseAs;
    std::optional<QString> tier;

    static VoiceSettings fromJson(json::Ref value, json::DecodeContext& ctx);
    // A non-finite pace fails the write (through the writer's error).
    void toJson(json::Writer& writer) const;
    static constexpr auto jsonFields() {
        return json::fields(json::field("narrator", &VoiceSettings::narrator),
                            json::field("narration", &VoiceSettings::narration),
                            json::field("pace", &VoiceSettings::pace),
                            json::field("pronunciations", &VoiceSettings::pronunciations),
                            json::field("rehearseAs", &VoiceSettings::rehearseAs),
                            json::field("tier", &VoiceSettings::tier));
    }

    friend bool operator==(const VoiceSettings&, const VoiceSettings&) = default;
};

// pace 0.0 and -0.0 hash alike; the map hashes independently of insertion order.
std::size_t qHash(const VoiceSettings& value, std::size_t seed = 0);

}  // namespace vivevod
