#pragma once

#include "Casting.h"
#include "CharacterProfiler.h"
#include "VoiceDescriptor.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vivevod {

// Completes a casting: a narrator when there is none (by name preference, else by contrast with
// the leads' genders) and a voice for every uncast character (the best-scoring voice not yet in
// use; bit parts share voices). Existing assignments never change. Stateless; any thread.
struct AutoCaster {
    struct Options {
        std::int64_t bitPartLines = 2;
        std::vector<QString> narratorPreference;
        std::optional<Delivery> delivery;  // stamped on every assignment the caster makes
    };

    static Casting cast(const std::vector<CharacterProfile>& profiles,
                        const std::vector<VoiceDescriptor>& voices, const Casting& casting,
                        const Options& options);
};

}  // namespace vivevod
