#pragma once

#include "model/CharacterStats.h"

#include <vector>

namespace vivevod {

class TextStorage;

// The per-character statistics of an editor text: one record per name that occurs in a
// character cue (plain or dual-dialogue), counting as its dialogue the dialogue paragraphs
// (plain or dual) that follow one of its cues with only parentheticals between, with its first
// cue and the scenes it speaks in. Ordered by dialogue count, highest first, then by name.
// The characters tab computes it from the document at each refresh. Pure; any thread that owns
// the storage.
struct CharacterStatistics {
    CharacterStatistics() = delete;

    static std::vector<CharacterStats> compute(const TextStorage& storage);
};

}  // namespace vivevod
