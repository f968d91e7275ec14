#pragma once

#include "SpeechFollower.h"

#include <cstdint>
#include <optional>

namespace vivevod {

// A follower with no microphone: whoever drives it yields snapshots into `continuation` in the
// recogniser's place. It records the words of every start and how often an open stream was
// stopped. Lives on one thread; its stream may be read from any.
class ScriptedSpeechFollower : public SpeechFollower {
  public:
    bool available = true;
    bool startThrows = false;  // every start fails as if there were no microphone
    std::vector<std::vector<QString>> arms;
    std::int64_t stopCount = 0;
    std::optional<TranscriptStream::Continuation> continuation;

    bool isAvailable(const QString& language) override;
    SpeechAvailability availability(const QString& language) override;
    std::expected<TranscriptStream, VoiceError> start(
        const std::vector<QString>& contextualWords) override;
    void stop() override;
};

}  // namespace vivevod
