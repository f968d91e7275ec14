/*
 * Provides a voice that answers each request with a short tone, for tests that need clips but not
 * control over when they arrive. Nothing in it waits or fails, and it keeps no state between
 * calls.
 */
#pragma once

#include "TestClips.h"
#include "VoiceProvider.h"

namespace vivevod::test {

// A voice on this computer that renders every line at once as a short tone.
class ToneProvider : public VoiceProvider {
  public:
    VoiceProviderID id() const override { return VoiceProviderID::system; }
    QString model() const override { return QStringLiteral("tone-1"); }
    bool rendersTags() const override { return false; }
    bool rendersPace() const override { return false; }
    std::int64_t maxConcurrency() const override { return 1; }
    bool sendsTextOffDevice() const override { return false; }
    QString modelForVoice(const QString&) const override { return model(); }
    QCoro::Task<std::expected<std::vector<VoiceDescriptor>, VoiceFailure>> voices() override {
        co_return std::vector<VoiceDescriptor>{};
    }
    QCoro::Task<std::expected<SynthesizedAudio, VoiceError>> synthesize(SynthesisRequest) override {
        // The request is ignored. The stated length must match the tone's, so both use 0.05.
        co_return SynthesizedAudio{toneWav(0.05), "wav", 0.05, std::nullopt};
    }
};

}  // namespace vivevod::test
