#pragma once

#include "json/JsonRecord.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

namespace vivevod {

// Who renders a voice or a line.
enum class VoiceProviderID : std::uint8_t { system, elevenlabs, cloud };

namespace voice_provider_id {
inline constexpr std::array<VoiceProviderID, 3> allCases = {
    VoiceProviderID::system, VoiceProviderID::elevenlabs, VoiceProviderID::cloud};
QString rawValue(VoiceProviderID id);
// Exact (case-sensitive) match of a raw value; nothing for any other text.
std::optional<VoiceProviderID> fromRawValue(QStringView raw);
}  // namespace voice_provider_id

// How a line is spoken.
enum class Delivery : std::uint8_t { expressive, natural, steady };

namespace delivery {
inline constexpr std::array<Delivery, 3> allCases = {Delivery::expressive, Delivery::natural,
                                                     Delivery::steady};
inline constexpr Delivery defaultValue = Delivery::natural;
QString rawValue(Delivery delivery);
std::optional<Delivery> fromRawValue(QStringView raw);
}  // namespace delivery

std::size_t qHash(VoiceProviderID id, std::size_t seed = 0);
std::size_t qHash(Delivery delivery, std::size_t seed = 0);

namespace json {
// A JSON string holding the raw value; a string that names no case fails the read.
template <>
struct ValueCodec<VoiceProviderID> {
    static VoiceProviderID read(Ref v, DecodeContext& ctx);
    static void write(Writer& w, VoiceProviderID id);
};
template <>
struct ValueCodec<Delivery> {
    static Delivery read(Ref v, DecodeContext& ctx);
    static void write(Writer& w, Delivery delivery);
};
}  // namespace json

}  // namespace vivevod
