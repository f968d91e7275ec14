#include "model/ScriptElement.h"

#include "json/JsonDecoder.h"
#include "json/JsonDocument.h"
#include "json/JsonWriter.h"
#include "model/Hashing.h"
#include "model/JsonFields.h"

namespace vivevod {

ScriptElement ScriptElement::fromJson(json::Ref value, json::DecodeContext& ctx) {
    ScriptElement e;
    json::ObjectReader r(value, ctx);
    if (!r.ok()) {
        return {};
    }
    e.id = r.optString("id");
    const json::Ref type = r.required("type");
    if (!ctx.failed()) {
        ctx.push("type");
        e.type = elementTypeFromJson(type, ctx);
        ctx.pop();
    }
    e.content = r.optString("content");
    e.sceneNumber = r.optString("sceneNumber");
    e.level = r.optInteger("level");
    e.isCentered = r.optBool("isCentered");
    if (const json::Ref revisions = r.optional("revisions"); revisions.isValid() && !ctx.failed()) {
        ctx.push("revisions");
        e.revisions = RevisionRanges::fromJson(revisions, ctx);
        ctx.pop();
    }
    e.nextElementIsDualDialogue = r.optBool("nextElementIsDualDialogue");
    e.forced = r.optBool("forced");
    if (const json::Ref authorship = r.optional("authorship");
        authorship.isValid() && !ctx.failed()) {
        ctx.push("authorship");
        e.authorship = AuthorshipRanges::fromJson(authorship, ctx);
        ctx.pop();
    }
    if (ctx.failed()) {
        return {};
    }
    return e;
}

void ScriptElement::toJson(json::Writer& w) const {
    w.beginObject();
    if (id) {
        w.key("id");
        w.value(*id);
    }
    w.key("type");
    vivevod::toJson(type, w);
    if (content) {
        w.key("content");
        w.value(*content);
    }
    if (sceneNumber) {
        w.key("sceneNumber");
        w.value(*sceneNumber);
    }
    if (level) {
        w.key("level");
        w.value(*level);
    }
    if (isCentered) {
        w.key("isCentered");
        w.value(*isCentered);
    }
    if (revisions) {
        w.key("revisions");
        revisions->toJson(w);
    }
    if (nextElementIsDualDialogue) {
        w.key("nextElementIsDualDialogue");
        w.value(*nextElementIsDualDialogue);
    }
    if (forced) {
        w.key("forced");
        w.value(*forced);
    }
    if (authorship) {
        w.key("authorship");
        authorship->toJson(w);
    }
    w.endObject();
}

std::size_t qHash(const ScriptElement& e, std::size_t seed) {
    using hashing::of;
    seed = of(e.id, seed);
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
    return jsonfields::readRecordArray<ScriptElement>(value, ctx);
}

void toJson(const std::vector<ScriptElement>& elements, json::Writer& writer) {
    jsonfields::writeRecordArray(writer, elements);
}

}  // namespace vivevod
