/*
 * Converts production settings and their nested records to and from JSON, tells whether any
 * setting is held, supplies a table of default revision sets and hashes the records. The JSON
 * functions hand over to the generic record code, which works from each type's jsonFields(), so a
 * new member must be listed there to be read or written. The hash functions name their members by
 * hand and need the same care.
 */
#include "model/ProductionSettings.h"

#include "model/Hashing.h"

namespace vivevod {

// ---- RevisionSet

ProductionSettings::RevisionSet ProductionSettings::RevisionSet::fromJson(
    json::Ref value, json::DecodeContext& ctx) {
    return json::readRecord<ProductionSettings::RevisionSet>(value, ctx);
}

void ProductionSettings::RevisionSet::toJson(json::Writer& w) const {
    json::writeRecord(w, *this);
}

// ---- DialogueBreaks

ProductionSettings::DialogueBreaks ProductionSettings::DialogueBreaks::fromJson(
    json::Ref value, json::DecodeContext& ctx) {
    return json::readRecord<ProductionSettings::DialogueBreaks>(value, ctx);
}

void ProductionSettings::DialogueBreaks::toJson(json::Writer& w) const {
    json::writeRecord(w, *this);
}

// ---- SceneBreaks

ProductionSettings::SceneBreaks ProductionSettings::SceneBreaks::fromJson(
    json::Ref value, json::DecodeContext& ctx) {
    return json::readRecord<ProductionSettings::SceneBreaks>(value, ctx);
}

void ProductionSettings::SceneBreaks::toJson(json::Writer& w) const {
    json::writeRecord(w, *this);
}

// ---- ProductionSettings

bool ProductionSettings::isEmpty() const {
    // The optionals are tested for presence, not value: a revisionMode of false or an
    // activeRevisionSetId of 0 makes the settings non-empty. Two empty settings can still compare
    // unequal, since an absent list differs from a present list with no items.
    return (!revisionSets || revisionSets->empty()) && !activeRevisionSetId && !revisionMode &&
           !markLocation && !dialogueBreaks && !sceneBreaks &&
           (!sceneNumberOptions || sceneNumberOptions->empty());
}

const std::vector<ProductionSettings::RevisionSet>& ProductionSettings::finalDraftDefaultSets() {
    static const std::vector<RevisionSet> sets = [] {
        // Holds plain literals so that the table can be constexpr; the QStrings are made from it
        // when the sets are built.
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
            // The style and fullRevision members stay absent, so a default set does not equal one
            // that is otherwise the same but carries either of them.
            s.mark = QStringLiteral("*");
            out.push_back(std::move(s));
        }
        return out;
    }();
    // Every caller shares this one vector; copy it to change a set.
    return sets;
}

ProductionSettings ProductionSettings::fromJson(json::Ref value, json::DecodeContext& ctx) {
    return json::readRecord<ProductionSettings>(value, ctx);
}

void ProductionSettings::toJson(json::Writer& w) const {
    json::writeRecord(w, *this);
}

// ---- hashing

std::size_t qHash(const ProductionSettings::RevisionSet& s, std::size_t seed) {
    using hashing::of;
    // Each result seeds the next call, so the order of the members is part of the hash. Only
    // members that operator== compares may go in, or equal sets could hash differently.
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
    // A member added to the struct enters the defaulted operator== by itself, but has to be added
    // to this chain by hand.
    seed = of(p.revisionSets, seed);
    seed = of(p.activeRevisionSetId, seed);
    seed = of(p.revisionMode, seed);
    seed = of(p.markLocation, seed);
    seed = of(p.dialogueBreaks, seed);
    seed = of(p.sceneBreaks, seed);
    return of(p.sceneNumberOptions, seed);
}

}  // namespace vivevod
