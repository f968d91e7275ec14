/*
 * Connects a screenplay paragraph, alone or in a list, to the generic JSON code and computes its
 * hash. Single paragraphs are handled through jsonFields() and lists through the vector codec,
 * while qHash() names its members by hand, so a new member has to be added in both places.
 */
#include "model/ScriptElement.h"

#include "json/JsonDecoder.h"
#include "json/JsonDocument.h"
#include "json/JsonWriter.h"
#include "model/Hashing.h"

namespace vivevod {

ScriptElement ScriptElement::fromJson(json::Ref value, json::DecodeContext& ctx) {
    return json::readRecord<ScriptElement>(value, ctx);
}

void ScriptElement::toJson(json::Writer& w) const {
    json::writeRecord(w, *this);
}

std::size_t qHash(const ScriptElement& e, std::size_t seed) {
    using hashing::of;
    seed = of(e.id, seed);
    // The kind goes in as its enumerator's number, so renumbering the enumerators changes the
    // hashes.
    seed = hashing::combine(seed, static_cast<std::size_t>(e.type));
    seed = of(e.content, seed);
    seed = of(e.sceneNumber, seed);
    seed = of(e.level, seed);
    seed = of(e.isCentered, seed);
    seed = of(e.revisions, seed);
    seed = of(e.nextElementIsDualDialogue, seed);
    seed = of(e.forced, seed);
    seed = of(e.authorship, seed);
    return seed;
}

std::vector<ScriptElement> scriptElementsFromJson(json::Ref value, json::DecodeContext& ctx) {
    return json::ValueCodec<std::vector<ScriptElement>>::read(value, ctx);
}

void toJson(const std::vector<ScriptElement>& elements, json::Writer& writer) {
    json::ValueCodec<std::vector<ScriptElement>>::write(writer, elements);
}

}  // namespace vivevod
