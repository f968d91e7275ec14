/*
 * Maps the style check categories to and from their text forms. One switch supplies the raw names,
 * and both rawValue and the JSON writer take their text from it. Parsing searches
 * allStyleCheckCategories through the same switch, so a name that is written can be read back only
 * if its category is also in that array. Display titles are separate and are never parsed.
 */
#include "analysis/StyleCheckCategory.h"

#include "json/JsonDecoder.h"
#include "json/JsonWriter.h"

#include <string_view>

namespace vivevod {

namespace {

// The views point at string literals, so they stay valid after the call returns.
std::string_view rawValueAscii(StyleCheckCategory category) {
    switch (category) {
        case StyleCheckCategory::passiveVoice:
            return "passiveVoice";
        case StyleCheckCategory::adverb:
            return "adverb";
        case StyleCheckCategory::unfilmable:
            return "unfilmable";
        case StyleCheckCategory::longAction:
            return "longAction";
        case StyleCheckCategory::longDialogue:
            return "longDialogue";
        case StyleCheckCategory::repeatedWord:
            return "repeatedWord";
    }
    // Reached only by a value outside the enumerators, for example one cast from an integer.
    return "passiveVoice";
}

}  // namespace

QString rawValue(StyleCheckCategory category) {
    const std::string_view raw = rawValueAscii(category);
    return QString::fromLatin1(raw.data(), qsizetype(raw.size()));
}

std::optional<StyleCheckCategory> styleCheckCategoryFromRawValue(QStringView raw) {
    for (StyleCheckCategory category : allStyleCheckCategories) {
        const std::string_view candidate = rawValueAscii(category);
        // The comparison is case-sensitive and covers the full length: "adverb" matches, while
        // "Adverb", "adverbs" and empty text fall through to nullopt.
        if (raw == QLatin1StringView(candidate.data(), qsizetype(candidate.size()))) {
            return category;
        }
    }
    return std::nullopt;
}

QString displayName(StyleCheckCategory category) {
    switch (category) {
        case StyleCheckCategory::passiveVoice:
            return QStringLiteral("Passive Voice");
        case StyleCheckCategory::adverb:
            return QStringLiteral("Adverbs");
        case StyleCheckCategory::unfilmable:
            return QStringLiteral("Unfilmables");
        case StyleCheckCategory::longAction:
            return QStringLiteral("Long Action");
        case StyleCheckCategory::longDialogue:
            return QStringLiteral("Long Speeches");
        case StyleCheckCategory::repeatedWord:
            return QStringLiteral("Repeated Words");
    }
    // Unlike rawValueAscii, an out-of-range value gives a null string here, not the first
    // category's text.
    return QString();
}

bool isParagraphLevel(StyleCheckCategory category) {
    return category == StyleCheckCategory::longAction ||
           category == StyleCheckCategory::longDialogue;
}

StyleCheckCategory styleCheckCategoryFromJson(json::Ref value, json::DecodeContext& ctx) {
    if (!json::expectKind(value, json::Kind::String, ctx)) {
        return StyleCheckCategory::passiveVoice;
    }
    if (auto category = styleCheckCategoryFromRawValue(value.toQString())) {
        return *category;
    }
    ctx.fail(json::DecodeError::Code::DataCorrupted,
             QStringLiteral("Cannot initialize StyleCheckCategory from invalid String value ") +
                 value.toQString());
    // passiveVoice is also a valid result, so only the state of ctx tells a failed read from a
    // real one.
    return StyleCheckCategory::passiveVoice;
}

void toJson(StyleCheckCategory category, json::Writer& writer) {
    writer.value(rawValueAscii(category));
}

}  // namespace vivevod
