#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

namespace vivevod {

namespace json {
class Ref;
class DecodeContext;
class Writer;
}  // namespace json

// The six rules of the prose style checker, in the order of allStyleCheckCategories.
enum class StyleCheckCategory : std::uint8_t {
    passiveVoice,
    adverb,
    unfilmable,
    longAction,
    longDialogue,
    repeatedWord,
};

inline constexpr std::array<StyleCheckCategory, 6> allStyleCheckCategories = {
    StyleCheckCategory::passiveVoice, StyleCheckCategory::adverb,
    StyleCheckCategory::unfilmable,   StyleCheckCategory::longAction,
    StyleCheckCategory::longDialogue, StyleCheckCategory::repeatedWord,
};

// The raw value: the case name ("passiveVoice", ..., "repeatedWord").
QString rawValue(StyleCheckCategory category);
// Exact comparison with the raw values; nothing for any other text.
std::optional<StyleCheckCategory> styleCheckCategoryFromRawValue(QStringView raw);
// The title shown to the writer ("Passive Voice", "Adverbs", ...).
QString displayName(StyleCheckCategory category);
// True for the rules that judge a whole paragraph (long action, long speeches): their matches
// always cover the whole paragraph text.
bool isParagraphLevel(StyleCheckCategory category);

// JSON form: the raw value as a string. Reading anything else fails the context; the returned
// category is then meaningless.
StyleCheckCategory styleCheckCategoryFromJson(json::Ref value, json::DecodeContext& ctx);
void toJson(StyleCheckCategory category, json::Writer& writer);

}  // namespace vivevod
