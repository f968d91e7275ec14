/*
 * Converts the provider and delivery enums to and from the text used in JSON. The rawValue()
 * switches are the single source of that text: fromRawValue() searches allCases through them, the
 * codecs read and write through the pair, and qHash() hashes the text. An enumerator therefore
 * needs both a switch case and an allCases entry before it can be read back.
 */
#include "VoiceProviderID.h"

#include <QHashFunctions>

namespace vivevod {

QString voice_provider_id::rawValue(VoiceProviderID id) {
    switch (id) {
        case VoiceProviderID::system:
            return QStringLiteral("system");
        case VoiceProviderID::elevenlabs:
            return QStringLiteral("elevenlabs");
        case VoiceProviderID::cloud:
            return QStringLiteral("cloud");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; the
    // result is then a null string.
    return {};
}

std::optional<VoiceProviderID> voice_provider_id::fromRawValue(QStringView raw) {
    for (const VoiceProviderID id : allCases) {
        if (raw == rawValue(id)) {
            return id;
        }
    }
    return std::nullopt;
}

QString delivery::rawValue(Delivery value) {
    switch (value) {
        case Delivery::expressive:
            return QStringLiteral("expressive");
        case Delivery::natural:
            return QStringLiteral("natural");
        case Delivery::steady:
            return QStringLiteral("steady");
    }
    return {};
}

std::optional<Delivery> delivery::fromRawValue(QStringView raw) {
    for (const Delivery value : allCases) {
        if (raw == rawValue(value)) {
            return value;
        }
    }
    return std::nullopt;
}

std::size_t qHash(VoiceProviderID id, std::size_t seed) {
    // Equal ids give equal text, so equal keys hash alike under the same seed.
    return ::qHash(voice_provider_id::rawValue(id), seed);
}

std::size_t qHash(Delivery value, std::size_t seed) {
    return ::qHash(delivery::rawValue(value), seed);
}

namespace json {

VoiceProviderID ValueCodec<VoiceProviderID>::read(Ref v, DecodeContext& ctx) {
    const QString raw = readString(v, ctx);
    // When the string itself could not be read, return before the lookup, so that "unknown
    // provider" is not reported as well. The returned case is only a placeholder: callers must
    // check ctx first.
    if (ctx.failed()) {
        return VoiceProviderID::system;
    }
    const auto id = voice_provider_id::fromRawValue(raw);
    if (!id) {
        ctx.fail(DecodeError::Code::DataCorrupted, QStringLiteral("unknown provider"));
        return VoiceProviderID::system;
    }
    return *id;
}

void ValueCodec<VoiceProviderID>::write(Writer& w, VoiceProviderID id) {
    w.value(voice_provider_id::rawValue(id));
}

Delivery ValueCodec<Delivery>::read(Ref v, DecodeContext& ctx) {
    const QString raw = readString(v, ctx);
    if (ctx.failed()) {
        return Delivery::natural;
    }
    const auto value = delivery::fromRawValue(raw);
    if (!value) {
        ctx.fail(DecodeError::Code::DataCorrupted, QStringLiteral("unknown delivery"));
        return Delivery::natural;
    }
    return *value;
}

void ValueCodec<Delivery>::write(Writer& w, Delivery value) {
    w.value(delivery::rawValue(value));
}

}  // namespace json

}  // namespace vivevod
