/*
 * Captures the default microphone and turns what it delivers into the mono samples a recogniser
 * expects. Starting picks a 16-bit format the device supports, and from then on each block that
 * becomes readable is converted and passed to the caller's callback. Stopping detaches the signals
 * first, so a deliberate stop is not reported as the input ending by itself.
 */
#include "SpeechAudioInput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>

#include <algorithm>
#include <cmath>

namespace vivevod {

SpeechAudioInput::Samples SpeechAudioInput::toSpeechRate(const std::int16_t* frames,
                                                         std::size_t frameCount, int channels,
                                                         int rate) {
    Samples out;
    // Leaving early on zero frames also keeps `frameCount - 1` below from wrapping around.
    if (channels < 1 || rate < 1 || frameCount == 0) {
        return out;
    }
    std::vector<double> mono(frameCount);
    for (std::size_t i = 0; i < frameCount; ++i) {
        double sum = 0;
        for (int c = 0; c < channels; ++c) {
            sum += frames[i * std::size_t(channels) + std::size_t(c)];
        }
        mono[i] = sum / channels;
    }
    if (rate == sampleRate) {
        out.reserve(frameCount);
        for (const double s : mono) {
            out.push_back(std::int16_t(std::lround(s)));
        }
        return out;
    }
    // Input frames per output sample: 3 for 48000 Hz, 0.5 for 8000 Hz.
    const double step = double(rate) / double(sampleRate);
    // Counts the output positions that fall at or before the last frame. 480 frames at 48000 Hz
    // give floor(479 / 3) + 1 = 160 samples.
    const auto count = std::size_t(std::floor(double(frameCount - 1) / step)) + 1;
    out.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        const double t = double(k) * step;
        const auto i = std::min(std::size_t(t), frameCount - 1);
        const double f = t - double(i);
        // The last frame has no successor, so it is interpolated with itself.
        const double next = i + 1 < frameCount ? mono[i + 1] : mono[i];
        const double v = mono[i] * (1 - f) + next * f;
        out.push_back(std::int16_t(std::clamp(std::lround(v), -32768L, 32767L)));
    }
    return out;
}

MicrophoneInput::MicrophoneInput() = default;

MicrophoneInput::~MicrophoneInput() {
    stop();
}

// Reports the preferred format, which may differ from the one `start` opens.
SpeechAudioInput::Format MicrophoneInput::format() const {
    const auto device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        return {};
    }
    const auto preferred = device.preferredFormat();
    return {preferred.sampleRate(), preferred.channelCount()};
}

std::expected<void, QString> MicrophoneInput::start(std::function<void(Samples)> samples,
                                                    std::function<void()> ended) {
    stop();
    const auto device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        return std::unexpected(QStringLiteral("no input device"));
    }
    QAudioFormat wanted;
    wanted.setSampleRate(sampleRate);
    wanted.setChannelCount(1);
    wanted.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(wanted)) {
        wanted = device.preferredFormat();
        // The read handler reinterprets the bytes as 16-bit integers, so the sample format is
        // forced here whatever the device prefers, and support has to be checked again.
        wanted.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(wanted)) {
            return std::unexpected(QStringLiteral("the device offers no 16-bit format"));
        }
    }
    m_source = std::make_unique<QAudioSource>(device, wanted);
    m_device = m_source->start();
    if (!m_device || m_source->error() != QAudio::NoError) {
        m_source.reset();
        m_device = nullptr;
        return std::unexpected(QStringLiteral("the input device did not start"));
    }
    const int channels = wanted.channelCount();
    const int rate = wanted.sampleRate();
    QObject::connect(m_device, &QIODevice::readyRead, m_device, [this, samples, channels, rate] {
        const QByteArray bytes = m_device->readAll();
        // Counts whole frames: 1920 bytes of stereo are 1920 / (2 * 2) = 480.
        const auto frames =
            std::size_t(bytes.size()) / (sizeof(std::int16_t) * std::size_t(channels));
        if (frames == 0) {
            return;
        }
        samples(toSpeechRate(reinterpret_cast<const std::int16_t*>(bytes.constData()), frames,
                             channels, rate));
    });
    QObject::connect(m_source.get(), &QAudioSource::stateChanged, m_source.get(),
                     [this, ended](QAudio::State state) {
                         // Only a stop caused by an error counts as the input ending by itself.
                         if (state == QAudio::StoppedState && m_source &&
                             m_source->error() != QAudio::NoError && ended) {
                             ended();
                         }
                     });
    return {};
}

void MicrophoneInput::stop() {
    if (!m_source) {
        return;
    }
    // Emptying the member before the source is stopped makes a nested or repeated call return at
    // once. The source itself is destroyed when this function returns.
    auto source = std::move(m_source);
    m_device = nullptr;
    source->disconnect();
    source->stop();
}

}  // namespace vivevod
