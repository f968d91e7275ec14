#pragma once

#include "SynthesisRequest.h"

#include <QString>

namespace vivevod {

class VoiceProvider;

// The identity of one synthesised clip: the SHA-256 digest, as 64 lowercase hexadecimal digits,
// of everything that shapes the audio. The parts "v1", the provider's raw value, the model, the
// voice id, the normalised text and the delivery, then "pace:%.3f" when the provider renders
// pace, "seed:<n>" when the request has a seed and "tag:<tag>" when the provider renders tags
// and the tag is not empty, are each fed as UTF-8 followed by one zero byte.
class VoiceCacheKey {
  public:
    VoiceCacheKey(const SynthesisRequest& request, const QString& model, bool rendersTags,
                  bool rendersPace);
    VoiceCacheKey(const SynthesisRequest& request, const VoiceProvider& provider);

    const QString& value() const { return m_value; }
    const QString& description() const { return m_value; }

    friend bool operator==(const VoiceCacheKey&, const VoiceCacheKey&) = default;

  private:
    QString m_value;
};

std::size_t qHash(const VoiceCacheKey& key, std::size_t seed = 0);

}  // namespace vivevod
