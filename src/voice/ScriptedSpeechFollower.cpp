/*
 * Plays the part of a recogniser by handing the producer end of each new stream to whoever drives
 * it, and closing that stream on stop.
 */
#include "ScriptedSpeechFollower.h"

namespace vivevod {

bool ScriptedSpeechFollower::isAvailable(const QString&) {
    return available;
}

SpeechAvailability ScriptedSpeechFollower::availability(const QString&) {
    return available ? SpeechAvailability::available : SpeechAvailability::unavailable;
}

std::expected<TranscriptStream, VoiceError> ScriptedSpeechFollower::start(
    const std::vector<QString>& contextualWords) {
    if (startThrows) {
        return std::unexpected(VoiceError::synthesisFailed(QStringLiteral("no microphone")));
    }
    // Recorded after the failure check, so a start that fails leaves no entry.
    arms.push_back(contextualWords);
    auto [stream, producer] = TranscriptStream::make();
    continuation = producer;
    return stream;
}

void ScriptedSpeechFollower::stop() {
    // Without an open stream nothing is counted.
    if (!continuation) {
        return;
    }
    ++stopCount;
    continuation->finish();
    continuation.reset();
}

}  // namespace vivevod
