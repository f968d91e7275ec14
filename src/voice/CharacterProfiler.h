#pragma once

#include "model/CharacterInfo.h"
#include "model/Script.h"
#include "model/ScriptIndex.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace vivevod {

// What the script tells about one speaking character.
struct CharacterProfile {
    QString name;  // canonical, as the index gives it
    std::int64_t lineCount = 0;
    std::int64_t spokenCharacterCount = 0;
    std::optional<QString> gender;  // "female", "male" or "neutral"
    std::optional<std::int64_t> age;
    std::optional<QString> introduction;  // the first action text naming the character as a word

    friend bool operator==(const CharacterProfile&, const CharacterProfile&) = default;
};

// Guesses each speaker's gender and age: the character's record wins; otherwise the gender
// comes from pronouns in the action sentences about the character and from family words and
// honorifics in the name, and the age from a number written after the name where the character
// is introduced. Stateless; any thread.
struct CharacterProfiler {
    // One profile per speaker of the index, in the index's order.
    static std::vector<CharacterProfile> profiles(
        const Script& script, const ScriptIndex& index,
        const std::map<QString, CharacterInfo>& characterData);

    // The pieces, for tests and the casting sheet.
    struct Scores {
        std::int64_t female = 0;
        std::int64_t male = 0;
    };
    static Scores genderScores(const QString& name, const std::vector<QString>& mentions);
    static std::optional<QString> explicitGender(const std::optional<QString>& recorded);
    static std::optional<std::int64_t> explicitAge(const std::optional<QString>& recorded);
    static std::optional<std::int64_t> introducedAge(const QString& name,
                                                     const QString& introduction);
    static std::vector<QString> sentences(const QString& name, const QString& text);
};

}  // namespace vivevod
