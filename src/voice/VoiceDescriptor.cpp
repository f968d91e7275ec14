/*
 * Joins provider and voice id into one identifier, and turns a descriptor into an assignment that
 * holds raw values instead of enums.
 */
#include "VoiceDescriptor.h"

namespace vivevod {

QString VoiceDescriptor::id() const {
    return voice_provider_id::rawValue(provider) + u':' + voiceId;
}

VoiceAssignment VoiceDescriptor::assignment(Delivery value,
                                            std::optional<std::int64_t> seed) const {
    return VoiceAssignment{voice_provider_id::rawValue(provider), voiceId,
                           delivery::rawValue(value), seed};
}

}  // namespace vivevod
