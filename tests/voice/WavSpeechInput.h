/*
 * Reads a WAV file into memory once, then replays it from a timer on the Qt event loop. load()
 * fills the sample buffer and the reported format; start() rewinds and hands the buffer out slice
 * by slice until the end callback or stop(). Both callbacks run from timer ticks, so the thread
 * that calls start() needs a running event loop.
 */
#pragma once

#include "SpeechAudioInput.h"

#include <QFile>
#include <QObject>
#include <QTimer>
#include <QtEndian>

#include <optional>

namespace vivevod::test {

// Audio input that plays a PCM WAV file (16-bit) in chunks of 0.1 s, one chunk every few
// milliseconds, converted to 16 kHz mono; it ends by itself after the last chunk. A format with
// no sample rate stands for a computer without an input device; `startError` for a device that
// does not start.
class WavSpeechInput : public SpeechAudioInput {
  public:
    Format deviceFormat;
    std::optional<QString> startError;
    // Counts attempts, so a start that fails with `startError` is included.
    int starts = 0;
    int stops = 0;

    WavSpeechInput() = default;
    explicit WavSpeechInput(const QString& path) { load(path); }

    bool load(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return false;
        }
        const QByteArray bytes = file.readAll();
        if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
            return false;
        }
        int channels = 0;
        int rate = 0;
        qsizetype at = 12;
        // Walks the RIFF chunks, skipping unknown ones; "fmt " has to precede "data", because the
        // channel count is needed to split the data into frames.
        while (at + 8 <= bytes.size()) {
            const QByteArray id = bytes.mid(at, 4);
            const auto size = qsizetype(qFromLittleEndian<quint32>(bytes.constData() + at + 4));
            const char* body = bytes.constData() + at + 8;
            if (id == "fmt " && size >= 16 && at + 8 + 16 <= bytes.size()) {
                channels = qFromLittleEndian<quint16>(body + 2);
                rate = int(qFromLittleEndian<quint32>(body + 4));
            } else if (id == "data" && channels > 0) {
                // A truncated file may declare more data than it holds, so the size is capped at
                // the bytes present. Incomplete frames are dropped: 6403 stereo bytes give 1600
                // frames and leave 3 bytes unused.
                const auto available = std::min(size, bytes.size() - at - 8);
                const auto frames = std::size_t(available) / (2 * std::size_t(channels));
                std::vector<std::int16_t> pcm(frames * std::size_t(channels));
                for (std::size_t i = 0; i < pcm.size(); ++i) {
                    pcm[i] = qFromLittleEndian<qint16>(body + 2 * i);
                }
                m_samples = toSpeechRate(pcm.data(), frames, channels, rate);
                // Keeps the file's own rate and channel count, although the stored samples are
                // already converted.
                deviceFormat = {rate, channels};
                return true;
            }
            // Chunks are padded to even length: one of 5 bytes at offset 12 puts the next at 26.
            at += 8 + size + (size & 1);
        }
        return false;
    }

    Format format() const override { return deviceFormat; }

    std::expected<void, QString> start(std::function<void(Samples)> samples,
                                       std::function<void()> ended) override {
        ++starts;
        if (startError) {
            return std::unexpected(*startError);
        }
        m_timer = std::make_unique<QTimer>();
        m_timer->setInterval(3);
        m_at = 0;
        QObject::connect(m_timer.get(), &QTimer::timeout, [this, samples, ended] {
            // The end is reported one tick after the last slice; with an empty buffer, on the
            // first tick.
            if (m_at >= m_samples.size()) {
                m_timer->stop();
                ended();
                return;
            }
            // The last slice may be shorter: 4000 samples at 16 kHz go out as 1600, 1600 and 800.
            const auto n = std::min<std::size_t>(sampleRate / 10, m_samples.size() - m_at);
            samples(Samples(m_samples.begin() + std::ptrdiff_t(m_at),
                            m_samples.begin() + std::ptrdiff_t(m_at + n)));
            m_at += n;
        });
        m_timer->start();
        return {};
    }

    void stop() override {
        // Counted even when no timer exists; stopping this way does not call `ended`.
        ++stops;
        if (m_timer) {
            m_timer->stop();
            m_timer.reset();
        }
    }

    const Samples& samples() const { return m_samples; }

  private:
    Samples m_samples;
    std::size_t m_at = 0;
    std::unique_ptr<QTimer> m_timer;
};

}  // namespace vivevod::test
