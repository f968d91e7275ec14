/*
 * Declares the record of optional facts about one character, with one table that ties its members
 * to their JSON keys.
 */
#pragma once

#include "model/VoiceAssignment.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vivevod {

// What the writer has recorded about one character; kept in
// CompleteScriptData::characterData under the character's name. Every field optional.
struct CharacterInfo {
    std::optional<QString> gender;
    std::optional<QString> age;  // text, not a number
    std::optional<QString> bio;
    // CharacterResolver maps these, once canonicalised, to the record's own name. An absent list
    // and an empty one both add no alias, yet the two compare unequal.
    std::optional<std::vector<QString>> aliases;
    std::optional<QString> highlightColor;
    std::optional<std::int64_t> dialogueCount;
    std::optional<VoiceAssignment> voice;

    static CharacterInfo fromJson(json::Ref value, json::DecodeContext& ctx);
    void toJson(json::Writer& writer) const;
    // Pairs the JSON keys with the members; a new member needs its own entry here, whereas the
    // defaulted operator== takes it in by itself.
    static constexpr auto jsonFields() {
        return json::fields(json::field("gender", &CharacterInfo::gender),
                            json::field("age", &CharacterInfo::age),
                            json::field("bio", &CharacterInfo::bio),
                            json::field("aliases", &CharacterInfo::aliases),
                            json::field("highlightColor", &CharacterInfo::highlightColor),
                            json::field("dialogueCount", &CharacterInfo::dialogueCount),
                            json::field("voice", &CharacterInfo::voice));
    }

    friend bool operator==(const CharacterInfo&, const CharacterInfo&) = default;
};

}  // namespace vivevod
