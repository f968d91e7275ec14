#pragma once

#include <QHashFunctions>
#include <QMetaType>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vivevod {

namespace json {
class Ref;
class DecodeContext;
class Writer;
}  // namespace json

// The kind of one screenplay paragraph. Stored as its raw value; the declaration
// order is the order of allCases. The last kind is stored as "None" with a capital N.
enum class ElementType : std::uint8_t {
    sceneHeading,
    action,
    character,
    dialogue,
    parenthetical,
    transition,
    dualDialogue,
    dualDialogueCharacter,
    dualDialogueParenthetical,
    pageBreak,
    lyric,
    synopsis,
    section,
    none,
};

// The 14 kinds in declaration order (ElementType.allCases).
inline constexpr std::array<ElementType, 14> allElementTypes = {
    ElementType::sceneHeading,
    ElementType::action,
    ElementType::character,
    ElementType::dialogue,
    ElementType::parenthetical,
    ElementType::transition,
    ElementType::dualDialogue,
    ElementType::dualDialogueCharacter,
    ElementType::dualDialogueParenthetical,
    ElementType::pageBreak,
    ElementType::lyric,
    ElementType::synopsis,
    ElementType::section,
    ElementType::none,
};

// The raw value ("sceneHeading", ..., "None"), as ASCII and as a QString.
std::string_view rawValueAscii(ElementType type);
QString rawValue(ElementType type);

// ElementType.init(rawValue:): exact, case-sensitive comparison with the 14 raw values.
std::optional<ElementType> elementTypeFromRawValue(QStringView raw);
std::optional<ElementType> elementTypeFromRawValue(std::string_view rawUtf8);

// Kind predicates.
constexpr bool isAnyCharacterCue(ElementType t) {
    return t == ElementType::character || t == ElementType::dualDialogueCharacter;
}
constexpr bool isAnyParenthetical(ElementType t) {
    return t == ElementType::parenthetical || t == ElementType::dualDialogueParenthetical;
}
constexpr bool isAnyDialogueBody(ElementType t) {
    return t == ElementType::dialogue || t == ElementType::dualDialogue;
}
constexpr bool isRightColumnDualDialogue(ElementType t) {
    return t == ElementType::dualDialogue || t == ElementType::dualDialogueCharacter ||
           t == ElementType::dualDialogueParenthetical;
}

// The two columns of dual dialogue: the kind that stands for `type` in the right-hand column
// (character, dialogue and parenthetical become their dual-dialogue kinds), and the kind of the
// ordinary column that stands for it (the dual-dialogue kinds become the plain ones). Every other
// kind is its own in both.
constexpr ElementType rightHandKind(ElementType t) {
    switch (t) {
        case ElementType::character:
            return ElementType::dualDialogueCharacter;
        case ElementType::dialogue:
            return ElementType::dualDialogue;
        case ElementType::parenthetical:
            return ElementType::dualDialogueParenthetical;
        default:
            return t;
    }
}
constexpr ElementType ordinaryKind(ElementType t) {
    switch (t) {
        case ElementType::dualDialogueCharacter:
            return ElementType::character;
        case ElementType::dualDialogue:
            return ElementType::dialogue;
        case ElementType::dualDialogueParenthetical:
            return ElementType::parenthetical;
        default:
            return t;
    }
}

// JSON form: the raw value as a string. Reading fails the context with a type mismatch for a
// non-string and with data corrupted for a string that is not one of the raw values; the
// returned kind is then meaningless.
ElementType elementTypeFromJson(json::Ref value, json::DecodeContext& ctx);
void toJson(ElementType type, json::Writer& writer);

inline std::size_t qHash(ElementType type, std::size_t seed = 0) noexcept {
    return ::qHash(static_cast<std::uint8_t>(type), seed);
}

}  // namespace vivevod

// Test tables and variants carry kinds by value.
Q_DECLARE_METATYPE(vivevod::ElementType)
