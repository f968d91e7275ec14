#include "model/ProductionSettings.h"

#include "model/Hashing.h"
#include "model/JsonFields.h"

namespace vivevod {

using jsonfields::readOptional;
using jsonfields::readOptionalRecord;
using jsonfields::write;
using jsonfields::writeOptional;

// ---- RevisionSet

ProductionSettings::RevisionSet ProductionSettings::RevisionSet::fromJson(
    json::Ref value, json::DecodeContext& ctx) {
    RevisionSet s;
    json::ObjectReader r(value, ctx);
    s.id = r.integer("id");
    s.name = r.optString("name");
    s.color = r.optString("color");
    s.mark = r.optString("mark");
    s.style = r.optString("style");
    s.fullRevision = r.optBool("fullRevision");
    if (ctx.failed()) {
        return RevisionSet{};
    }
    return s;
}

void ProductionSettings::RevisionSet::toJson(json::Writer& w) const {
    w.beginObject();
    write(w, "id", id);
    writeOptional(w, "name", name);
    writeOptional(w, "color", color);
    writeOptional(w, "mark", mark);
    writeOptional(w, "style", style);
    writeOptional(w, "fullRevision", fullRevision);
    w.endObject();
}

// ---- DialogueBreaks

ProductionSettings::DialogueBreaks ProductionSettings::DialogueBreaks::fromJson(
    json::Ref value, json::DecodeContext& ctx) {
    DialogueBreaks b;
    json::ObjectReader r(value, ctx);
    b.automaticCharacterContinueds = r.optBool("automaticCharacterContinueds");
    b.bottomOfPage = r.optBool("bottomOfPage");
    b.topOfNext = r.optBool("topOfNext");
    b.dialogueBottom = r.optString("dialogueBottom");
    b.dialogueTop = r.optString("dialogueTop");
    if (ctx.failed()) {
        return DialogueBreaks{};
    }
    return b;
}

void ProductionSettings::DialogueBreaks::toJson(json::Writer& w) const {
    w.beginObject();
    writeOptional(w, "automaticCharacterContinueds", automaticCharacterContinueds);
    writeOptional(w, "bottomOfPage", bottomOfPage);
    writeOptional(w, "topOfNext", topOfNext);
    writeOptional(w, "dialogueBottom", dialogueBottom);
    writeOptional(w, "dialogueTop", dialogueTop);
    w.endObject();
}

// ---- SceneBreaks

ProductionSettings::SceneBreaks ProductionSettings::SceneBreaks::fromJson(
    json::Ref value, json::DecodeContext& ctx) {
    SceneBreaks b;
    json::ObjectReader r(value, ctx);
    b.continuedNumber = r.optBool("continuedNumber");
    b.sceneBottomOfPage = r.optBool("sceneBottomOfPage");
    b.sceneTopOfNext = r.optBool("sceneTopOfNext");
    b.sceneBottom = r.optString("sceneBottom");
    b.sceneTop = r.optString("sceneTop");
    if (ctx.failed()) {
        return SceneBreaks{};
    }
    return b;
}

void ProductionSettings::SceneBreaks::toJson(json::Writer& w) const {
    w.beginObject();
    writeOptional(w, "continuedNumber", continuedNumber);
    writeOptional(w, "sceneBottomOfPage", sceneBottomOfPage);
    writeOptional(w, "sceneTopOfNext", sceneTopOfNext);
    writeOptional(w, "sceneBottom", sceneBottom);
    writeOptional(w, "sceneTop", sceneTop);
    w.endObject();
}

// ---- ProductionSettings

bool ProductionSettings::isEmpty() const {
    return (!revisionSets || revisionSets->empty()) && !activeRevisionSetId && !revisionMode &&
           !markLocation && !dialogueBreaks && !sceneBreaks &&
           (!sceneNumberOptions || sceneNumberOptions->empty());
}

const std::vector<ProductionSettings::RevisionSet>& ProductionSettings::finalDraftDefaultSets() {
    static const std::vector<RevisionSet> sets = [] {
        struct Row {
            std::int64_t id;
            const char* name;
            const char* color;
        };
        static constexpr Row rows[] = {
            {1, "Blue Rev.", "#C8C8E6E6FFFF"},      {2, "Pink Rev.", "#FDFDD8D8E4E4"},
            {3, "Yellow Rev.", "#FDFDFFFFABAB"},    {4, "Green Rev.", "#D1D1FEFED0D0"},
            {5, "Goldenrod Rev.", "#FAFACDCD3939"}, {6, "Buff Rev.", "#FCFCEDED9D9D"},
            {7, "Salmon Rev.", "#F8F8AEAE8E8E"},    {8, "Cherry Rev.", "#FBFBA4A4B4B4"},
            {9, "Tan Rev.", "#FDFDF1F1C7C7"},
        };
        std::vector<RevisionSet> out;
        out.reserve(std::size(rows));
        for (const Row& row : rows) {
            RevisionSet s;
            s.id = row.id;
            s.name = QString::fromLatin1(row.name);
            s.color = QString::fromLatin1(row.color);
            s.mark = QStringLiteral("*");
            out.push_back(std::move(s));
        }
        return out;
    }();
    return sets;
}

ProductionSettings ProductionSettings::fromJson(json::Ref value, json::DecodeContext& ctx) {
    ProductionSettings p;
    json::ObjectReader r(value, ctx);
    p.revisionSets = readOptional(r, "revisionSets", [](json::Ref v, json::DecodeContext& c) {
        std::vector<RevisionSet> sets;
        if (!json::expectKind(v, json::Kind::Array, c)) {
            return sets;
        }
        sets.reserve(v.size());
        std::size_t index = 0;
        for (const json::Ref item : v.elements()) {
            c.push(index++);
            sets.push_back(RevisionSet::fromJson(item, c));
            c.pop();
            if (c.failed()) {
                break;
            }
        }
        return sets;
    });
    p.activeRevisionSetId = r.optInteger("activeRevisionSetId");
    p.revisionMode = r.optBool("revisionMode");
    p.markLocation = r.optString("markLocation");
    p.dialogueBreaks = readOptionalRecord<DialogueBreaks>(r, "dialogueBreaks");
    p.sceneBreaks = readOptionalRecord<SceneBreaks>(r, "sceneBreaks");
    p.sceneNumberOptions = readOptional(r, "sceneNumberOptions", jsonfields::readStringMap);
    if (ctx.failed()) {
        return ProductionSettings{};
    }
    return p;
}

void ProductionSettings::toJson(json::Writer& w) const {
    w.beginObject();
    if (revisionSets) {
        w.key("revisionSets");
        w.beginArray();
        for (const auto& s : *revisionSets) {
            s.toJson(w);
        }
        w.endArray();
    }
    writeOptional(w, "activeRevisionSetId", activeRevisionSetId);
    writeOptional(w, "revisionMode", revisionMode);
    writeOptional(w, "markLocation", markLocation);
    writeOptional(w, "dialogueBreaks", dialogueBreaks);
    writeOptional(w, "sceneBreaks", sceneBreaks);
    writeOptional(w, "sceneNumberOptions", sceneNumberOptions);
    w.endObject();
}

// ---- hashing

std::size_t qHash(const ProductionSettings::RevisionSet& s, std::size_t seed) {
    using hashing::of;
    seed = of(s.id, seed);
    seed = of(s.name, seed);
    seed = of(s.color, seed);
    seed = of(s.mark, seed);
    seed = of(s.style, seed);
    return of(s.fullRevision, seed);
}

std::size_t qHash(const ProductionSettings::DialogueBreaks& b, std::size_t seed) {
    using hashing::of;
    seed = of(b.automaticCharacterContinueds, seed);
    seed = of(b.bottomOfPage, seed);
    seed = of(b.topOfNext, seed);
    seed = of(b.dialogueBottom, seed);
    return of(b.dialogueTop, seed);
}

std::size_t qHash(const ProductionSettings::SceneBreaks& b, std::size_t seed) {
    using hashing::of;
    seed = of(b.continuedNumber, seed);
    seed = of(b.sceneBottomOfPage, seed);
    seed = of(b.sceneTopOfNext, seed);
    seed = of(b.sceneBottom, seed);
    return of(b.sceneTop, seed);
}

std::size_t qHash(const ProductionSettings& p, std::size_t seed) {
    using hashing::of;
    seed = of(p.revisionSets, seed);
    seed = of(p.activeRevisionSetId, seed);
    seed = of(p.revisionMode, seed);
    seed = of(p.markLocation, seed);
    seed = of(p.dialogueBreaks, seed);
    seed = of(p.sceneBreaks, seed);
    return of(p.sceneNumberOptions, seed);
}

}  // namespace vivevod
