#pragma once

#include "json/JsonRecord.h"
#include "model/AuthorshipRanges.h"
#include "model/ElementType.h"
#include "model/RevisionRanges.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vivevod {

// An element kind as its raw value (see elementTypeFromJson).
template <>
struct json::ValueCodec<ElementType> {
    static ElementType read(Ref v, DecodeContext& ctx) { return elementTypeFromJson(v, ctx); }
    static void check(Ref v, DecodeContext& ctx) { (void)elementTypeFromJson(v, ctx); }
    static void write(Writer& w, ElementType type) { toJson(type, w); }
};

// One paragraph of a screenplay. Every field but `type` is optional; an absent
// field differs from a present empty one (content absent != content "").
struct ScriptElement {
    std::optional<QString> id;
    ElementType type = ElementType::action;
    std::optional<QString> content;
    std::optional<QString> sceneNumber;
    std::optional<std::int64_t> level;
    std::optional<bool> isCentered;
    std::optional<RevisionRanges> revisions;
    std::optional<bool> nextElementIsDualDialogue;
    std::optional<bool> forced;
    std::optional<AuthorshipRanges> authorship;

    // JSON object: "type" required (one of the 14 raw values), the nine other keys optional
    // (missing and null alike read as absent; unknown keys ignored). Writing omits absent
    // fields and emits keys in field order.
    static ScriptElement fromJson(json::Ref value, json::DecodeContext& ctx);
    void toJson(json::Writer& writer) const;
    static constexpr auto jsonFields() {
        return json::fields(
            json::field("id", &ScriptElement::id), json::field("type", &ScriptElement::type),
            json::field("content", &ScriptElement::content),
            json::field("sceneNumber", &ScriptElement::sceneNumber),
            json::field("level", &ScriptElement::level),
            json::field("isCentered", &ScriptElement::isCentered),
            json::field("revisions", &ScriptElement::revisions),
            json::field("nextElementIsDualDialogue", &ScriptElement::nextElementIsDualDialogue),
            json::field("forced", &ScriptElement::forced),
            json::field("authorship", &ScriptElement::authorship));
    }

    friend bool operator==(const ScriptElement&, const ScriptElement&) = default;
};

std::size_t qHash(const ScriptElement& element, std::size_t seed = 0);

// A list of elements as a JSON array.
std::vector<ScriptElement> scriptElementsFromJson(json::Ref value, json::DecodeContext& ctx);
void toJson(const std::vector<ScriptElement>& elements, json::Writer& writer);

// The dual-dialogue repair (`migratedToDualDialogue()`): turns the caret form of
// dual dialogue ("NAME ^" cues) into the dual kinds and returns a new list; the input is not
// changed. When a caret cue's content is trimmed, its revision and
// authorship marks (UTF-16 positions in the content) move with the characters that remain;
// marks on removed characters are cut or dropped, so none points at other text or past the end.
std::vector<ScriptElement> migratedToDualDialogue(const std::vector<ScriptElement>& elements);

// Whether a line is empty to a writer: its text, its marks left out, is nothing but white space
// and line breaks. The marks are a forced line's marker and a centred line's ">" and "<", which
// the editor shows and an element's content never holds: a line that shows only its marks is
// empty.
bool isEmptyLineText(QStringView textWithoutMarks);

// Whether a speech goes on past a line of kind `type` that stands in it: a lyric keeps its kind
// inside a speech, and an empty line (kind none or action, isEmptyLineText()) parts no speech
// (Final Draft writes none, and a right-hand cue's speech goes on past one when it is read back).
// `textWithoutMarks()` gives the line's text without its marks; it is called only for the kinds
// where the text counts. The one rule for the script's elements (settleSpeechColumns()) and for
// the editor's lines.
template <typename TextWithoutMarks>
bool speechGoesOnPast(ElementType type, TextWithoutMarks&& textWithoutMarks) {
    if (type == ElementType::lyric) {
        return true;
    }
    return (type == ElementType::none || type == ElementType::action) &&
           isEmptyLineText(textWithoutMarks());
}

// Puts the lines of every speech (dialogue, parentheticals; the lines speechGoesOnPast() keep
// their kinds) in the column of the cue they follow: the right-hand one under a right-hand
// cue, the ordinary one under an ordinary cue or under none, as the editor shows them. Changes the
// list in place.
void settleSpeechColumns(std::vector<ScriptElement>& elements);

}  // namespace vivevod

template <>
struct std::hash<vivevod::ScriptElement> {
    std::size_t operator()(const vivevod::ScriptElement& e) const noexcept {
        return vivevod::qHash(e, 0);
    }
};
