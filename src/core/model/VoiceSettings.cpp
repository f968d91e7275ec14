/*
 * Supplies the JSON conversions and hashes for a voice assignment and for the settings that
 * contain one.
 */
#include "model/VoiceSettings.h"

#include "model/Hashing.h"

namespace vivevod {

VoiceAssignment VoiceAssignment::fromJson(json::Ref value, json::DecodeContext& ctx) {
    return json::readRecord<VoiceAssignment>(value, ctx);
}

void VoiceAssignment::toJson(json::Writer& w) const {
    json::writeRecord(w, *this);
}

// Each step feeds its result in as the next seed, so every field affects the hash and swapping two
// fields' values normally changes it. The member a.seed is data, unlike the parameter seed.
std::size_t qHash(const VoiceAssignment& a, std::size_t seed) {
    using hashing::of;
    seed = of(a.provider, seed);
    seed = of(a.voiceId, seed);
    seed = of(a.delivery, seed);
    return of(a.seed, seed);
}

VoiceSettings VoiceSettings::fromJson(json::Ref value, json::DecodeContext& ctx) {
    return json::readRecord<VoiceSettings>(value, ctx);
}

void VoiceSettings::toJson(json::Writer& w) const {
    json::writeRecord(w, *this);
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
