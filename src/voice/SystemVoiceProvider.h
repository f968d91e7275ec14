#pragma once

#include "VoiceProvider.h"

#include <QLoggingCategory>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vivevod {

Q_DECLARE_LOGGING_CATEGORY(lcSystemVoiceProvider)

// The on-device provider: espeak-ng voices through the process's speech engine (SpeechEngine),
// which renders one line at a time on its own thread into a WAV clip with the words' timings.
// Nothing leaves the machine. A plain value holding configuration; copies share the engine.
class SystemVoiceProvider : public VoiceProvider {
  public:
    // One installed voice as the engine lists it.
    struct InstalledVoice {
        QString identifier;
        QString name;
        QString language;
        int gender = 0;   // 0 unspecified, 1 male, 2 female
        int quality = 1;  // 1 default, 2 enhanced, 3 premium (espeak-ng voices are all default)
    };

    // A word marker: the word's UTF-16 range in the line and its byte offset in the audio.
    struct Marker {
        std::int64_t location = 0;
        std::int64_t length = 0;
        std::int64_t offset = 0;
    };

    SystemVoiceProvider(std::optional<std::vector<QString>> languagePrefixes, double baseRate);

    VoiceProviderID id() const override { return VoiceProviderID::system; }
    QString model() const override { return QStringLiteral("espeak-ng-1"); }
    bool rendersTags() const override { return false; }
    bool rendersPace() const override { return false; }
    std::int64_t maxConcurrency() const override { return 1; }
    bool sendsTextOffDevice() const override { return false; }
    QString modelForVoice(const QString&) const override { return model(); }
    QCoro::Task<std::expected<std::vector<VoiceDescriptor>, VoiceFailure>> voices() override;
    QCoro::Task<std::expected<SynthesizedAudio, VoiceError>> synthesize(
        SynthesisRequest request) override;

    std::optional<std::vector<QString>> languagePrefixes;
    double baseRate = 1.0;

    // The voice list: filtered by language prefix (case-insensitive), weaker voices of a
    // language that has better ones dropped, sorted by quality (best first) then name.
    static std::vector<VoiceDescriptor> descriptors(
        const std::vector<InstalledVoice>& voices,
        const std::optional<std::vector<QString>>& languagePrefixes);
    // The engine's speaking rate for `baseRate` (words per minute), kept within its range.
    static int rate(double baseRate);
    // espeak-ng's pitch (0-100) for a delivery: 1.05, 1.0 or 0.95 times the middle.
    static int pitch(Delivery delivery);
    // 10 seconds plus one per ten user-perceived characters.
    static double timeout(const QString& text);
    // The words' timings from the markers: sorted by offset (stable), each lasting until the
    // next one begins (the last until the audio ends), within the audio's length.
    static std::vector<WordTiming> timings(std::vector<Marker> markers, std::int64_t totalFrames,
                                           std::int64_t bytesPerFrame, double sampleRate);
};

}  // namespace vivevod
