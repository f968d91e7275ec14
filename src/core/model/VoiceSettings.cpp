#include "model/VoiceSettings.h"

#include "model/Hashing.h"
#include "model/JsonFields.h"

namespace vivevod {

using jsonfields::readOptional;
using jsonfields::readOptionalRecord;
using jsonfields::write;
using jsonfields::writeOptional;

VoiceAssignment VoiceAssignment::fromJson(json::Ref value, json::DecodeContext& ctx) {
    VoiceAssignment a;
    json::ObjectReader r(value, ctx);
    a.provider = r.string("provider");
    a.voiceId = r.string("voiceId");
    a.delivery = r.optString("delivery");
    a.seed = r.optInteger("seed");
    if (ctx.failed()) {
        return VoiceAssignment{};
    }
    return a;
}

void VoiceAssignment::toJson(json::Writer& w) const {
    w.beginObject();
    write(w, "provider", provider);
    write(w, "voiceId", voiceId);
    writeOptional(w, "delivery", delivery);
    writeOptional(w, "seed", seed);
    w.endObject();
}

std::size_t qHash(const VoiceAssignment& a, std::size_t seed) {
    using hashing::of;
    seed = of(a.provider, seed);
    seed = of(a.voiceId, seed);
    seed = of(a.delivery, seed);
    return of(a.seed, seed);
}

VoiceSettings VoiceSettings::fromJson(json::Ref value, json::DecodeContext& ctx) {
    VoiceSettings s;
    json::ObjectReader r(value, ctx);
    s.narrator = readOptionalRecord<VoiceAssignment>(r, "narrator");
    s.narration = r.optString("narration");
    s.pace = r.optNumber("pace");
    s.pronunciations = readOptional(r, "pronunciations", jsonfields::readStringMap);
    s.rehearseAs = readOptional(r, "rehearseAs", jsonfields::readStringList);
    s.tier = r.optString("tier");
    if (ctx.failed()) {
        return VoiceSettings{};
    }
    return s;
}

void VoiceSettings::toJson(json::Writer& w) const {
    w.beginObject();
    writeOptional(w, "narrator", narrator);
    writeOptional(w, "narration", narration);
    writeOptional(w, "pace", pace);
    writeOptional(w, "pronunciations", pronunciations);
    writeOptional(w, "rehearseAs", rehearseAs);
    writeOptional(w, "tier", tier);
    w.endObject();
}

std::size_t qHash(const VoiceSettings& s, std::size_t seed) {
    using hashing::of;
    seed = of(s.narrator, seed);
    seed = of(s.narration, seed);
    seed = of(s.pace, seed);
    seed = of(s.pronunciations, seed);
    seed = of(s.rehearseAs, seed);
    return of(s.tier, seed);
}

}  // namespace vivevod
