#pragma once

#include <QString>

#include <cstdint>

namespace vivevod {

// The error of every voice operation. The first four kinds carry a text (a voice id, a message
// or the service's code); the interface composes its own messages from the kind.
struct VoiceError {
    enum class Kind : std::uint8_t {
        unknownVoice,
        synthesisFailed,
        transport,
        rateLimited,
        paymentRequired,
        unauthorized,
        unavailable,
        cancelled,
    };
    Kind kind = Kind::synthesisFailed;
    QString text;

    static VoiceError unknownVoice(QString voiceId) { return {Kind::unknownVoice, voiceId}; }
    static VoiceError synthesisFailed(QString message) { return {Kind::synthesisFailed, message}; }
    static VoiceError transport(QString message) { return {Kind::transport, message}; }
    static VoiceError rateLimited(QString code) { return {Kind::rateLimited, code}; }
    static VoiceError paymentRequired() { return {Kind::paymentRequired, {}}; }
    static VoiceError unauthorized() { return {Kind::unauthorized, {}}; }
    static VoiceError unavailable() { return {Kind::unavailable, {}}; }
    static VoiceError cancelled() { return {Kind::cancelled, {}}; }

    // True for the kinds that stop a whole generation run.
    bool haltsRun() const;
    // For logs and tests: "rateLimited(batch_in_progress)".
    QString debugDescription() const;

    friend bool operator==(const VoiceError& a, const VoiceError& b);
};

// The cloud service offers no voice catalog to this account, or no available voice is known.
enum class CloudCatalogError : std::uint8_t { unavailable };

}  // namespace vivevod
