#pragma once

#include <QString>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <vector>

class QAudioSource;
class QIODevice;

namespace vivevod {

// Where a speech follower's audio comes from. The input reports the format of its device and,
// once started, hands over 16 kHz mono signed 16-bit samples (converting what the device offers)
// until it is stopped or ends by itself.
class SpeechAudioInput {
  public:
    static constexpr int sampleRate = 16000;

    struct Format {
        int sampleRate = 0;  // 0: no device
        int channelCount = 0;
    };
    using Samples = std::vector<std::int16_t>;

    virtual ~SpeechAudioInput() = default;
    // The device's format; no sample rate or no channels means there is nothing to listen with.
    virtual Format format() const = 0;
    // `samples` may be called on any thread; `ended` once when the input ends by itself. Fails
    // with a description when the device does not start.
    virtual std::expected<void, QString> start(std::function<void(Samples)> samples,
                                               std::function<void()> ended) = 0;
    virtual void stop() = 0;

    // Interleaved signed 16-bit frames of `channels` channels at `rate` as 16 kHz mono: the
    // channels are averaged and the rate converted by linear interpolation.
    static Samples toSpeechRate(const std::int16_t* frames, std::size_t frameCount, int channels,
                                int rate);
};

// The default microphone through Qt Multimedia: 16 kHz mono when the device offers it,
// otherwise its preferred format converted. Lives on the main thread.
class MicrophoneInput : public SpeechAudioInput {
  public:
    MicrophoneInput();
    ~MicrophoneInput() override;

    Format format() const override;
    std::expected<void, QString> start(std::function<void(Samples)> samples,
                                       std::function<void()> ended) override;
    void stop() override;

  private:
    std::unique_ptr<QAudioSource> m_source;
    QIODevice* m_device = nullptr;
};

}  // namespace vivevod
