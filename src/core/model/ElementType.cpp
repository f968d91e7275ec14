/*
 * Converts screenplay element kinds to and from their stored strings, all through one table whose
 * positions are the enum's numeric values. Writing indexes the table by the kind; reading finds
 * the string's position and casts it back. The JSON reader builds on the UTF-8 lookup and reports
 * failures through the decode context.
 */
#include "model/ElementType.h"

#include "json/JsonDecoder.h"
#include "json/JsonDocument.h"
#include "json/JsonWriter.h"
#include "json/KeyIndex.h"

#include <algorithm>

namespace vivevod {

namespace {

// Must keep the order of the ElementType declaration, since both directions cast between position
// and kind: "dialogue" at index 3 is ElementType::dialogue. A swapped pair would still compile and
// would silently change what is stored.
constexpr std::array<std::string_view, 14> kRawValues = {
    "sceneHeading",
    "action",
    "character",
    "dialogue",
    "parenthetical",
    "transition",
    "dualDialogue",
    "dualDialogueCharacter",
    "dualDialogueParenthetical",
    "pageBreak",
    "lyric",
    "synopsis",
    "section",
    "None",
};

}  // namespace

std::string_view rawValueAscii(ElementType type) {
    const auto index = static_cast<std::size_t>(type);
    // A value outside the enum's range gives an empty view instead of reading past the table.
    return index < kRawValues.size() ? kRawValues[index] : std::string_view();
}

QString rawValue(ElementType type) {
    const std::string_view raw = rawValueAscii(type);
    return QString::fromLatin1(raw.data(), qsizetype(raw.size()));
}

std::optional<ElementType> elementTypeFromRawValue(std::string_view rawUtf8) {
    static constexpr json::KeyIndex kIndex(kRawValues);
    if (const int i = kIndex.find(rawUtf8); i >= 0) {
        return static_cast<ElementType>(i);
    }
    return std::nullopt;
}

std::optional<ElementType> elementTypeFromRawValue(QStringView raw) {
    // The values differ in length more often than not: only those as long as `raw` are read.
    for (std::size_t i = 0; i < kRawValues.size(); ++i) {
        const std::string_view candidate = kRawValues[i];
        // The length test must come first: std::equal takes its length from the candidate alone
        // and would read past a shorter `raw`.
        if (qsizetype(candidate.size()) == raw.size() &&
            std::equal(candidate.begin(), candidate.end(), raw.begin(),
                       [](char a, QChar b) { return b.unicode() == char16_t(a); })) {
            return static_cast<ElementType>(i);
        }
    }
    return std::nullopt;
}

ElementType elementTypeFromJson(json::Ref value, json::DecodeContext& ctx) {
    if (!json::expectKind(value, json::Kind::String, ctx)) {
        return ElementType::none;
    }
    if (auto type = elementTypeFromRawValue(value.utf8())) {
        return *type;
    }
    ctx.fail(json::DecodeError::Code::DataCorrupted,
             QStringLiteral("Cannot initialize ElementType from invalid String value ") +
                 value.toQString());
    // The string "None" also gives this kind, without failing, so only the context tells the two
    // apart.
    return ElementType::none;
}

void toJson(ElementType type, json::Writer& writer) {
    writer.value(rawValueAscii(type));
}

}  // namespace vivevod
