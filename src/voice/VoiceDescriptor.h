/*
 * Describes a voice as plain data that can be compared and carried through JSON. One table pairs
 * each JSON name with its member, and reading and writing both go through the record helpers for
 * this type, so neither direction has field code of its own.
 */
#pragma once

#include "VoiceProviderID.h"
#include "json/JsonRecord.h"
#include "model/VoiceAssignment.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vivevod {

// One voice of a provider's list.
struct VoiceDescriptor {
    VoiceProviderID provider = VoiceProviderID::system;
    QString voiceId;
    QString name;
    QString language;  // a BCP 47 tag as the provider gives it
    // An empty optional means the detail was not given, which stays distinct from an empty string.
    std::optional<QString> gender;
    std::optional<QString> age;
    std::int64_t quality = 0;  // 0 standard, 1 enhanced, 2 premium
    std::optional<QString> description;
    std::optional<QString> vendor;
    std::optional<QString> vendorTitle;

    // "provider:voiceId".
    QString id() const;
    // The assignment casting stores for this voice: the delivery always present.
    VoiceAssignment assignment(Delivery delivery, std::optional<std::int64_t> seed) const;

    // The names here are the JSON format, so renaming a member is harmless but changing a string
    // is not. A new member needs its own entry to be read and written.
    static constexpr auto jsonFields() {
        return json::fields(json::field("provider", &VoiceDescriptor::provider),
                            json::field("voiceId", &VoiceDescriptor::voiceId),
                            json::field("name", &VoiceDescriptor::name),
                            json::field("language", &VoiceDescriptor::language),
                            json::field("gender", &VoiceDescriptor::gender),
                            json::field("age", &VoiceDescriptor::age),
                            json::field("quality", &VoiceDescriptor::quality),
                            json::field("description", &VoiceDescriptor::description),
                            json::field("vendor", &VoiceDescriptor::vendor),
                            json::field("vendorTitle", &VoiceDescriptor::vendorTitle));
    }
    static VoiceDescriptor fromJson(json::Ref value, json::DecodeContext& ctx) {
        return json::readRecord<VoiceDescriptor>(value, ctx);
    }
    void toJson(json::Writer& writer) const { json::writeRecord(writer, *this); }

    // Compares every member, so two descriptors with the same id() but different names are
    // unequal.
    friend bool operator==(const VoiceDescriptor&, const VoiceDescriptor&) = default;
};

}  // namespace vivevod
