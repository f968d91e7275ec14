#pragma once

#include "AudioEngine.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <expected>
#include <memory>
#include <vector>

class QAudioSink;
class QBuffer;

namespace vivevod {

// The table read's audio output: decodes each clip with FFmpeg into the default output device's
// format and plays it through a Qt audio sink. A rate other than 1 stretches the audio with
// FFmpeg's tempo filter, which keeps the pitch; changing the rate mid-clip stretches what is left
// from the current position. Lives on the thread that made it (the main thread): decoding a clip
// happens inside play(), everything else is driven by the sink's signals and a short timer.
class QtAudioEngine : public AudioEngine {
  public:
    QtAudioEngine();
    ~QtAudioEngine() override;

    QCoro::Task<ClipOutcome> play(QString path, double rate) override;
    void pause() override;
    void resume() override;
    void stop() override;
    QCoro::Task<bool> wait(double seconds) override;
    std::optional<double> currentTime() const override;
    void setRate(double rate) override;
    void setVolume(double volume) override;

    // Interleaved float samples of a clip at `format`'s rate and channel count; the reason when
    // the file cannot be opened or decoded.
    static std::expected<std::vector<float>, QString> decode(const QString& path,
                                                             const QAudioFormat& format);
    // The samples played at `rate` with the pitch kept (the tempo filter's range applies).
    static std::expected<std::vector<float>, QString> stretch(const std::vector<float>& samples,
                                                              const QAudioFormat& format,
                                                              double rate);

  private:
    void startSink(std::size_t fromFrame);
    // Seconds of the sink's buffer played so far, by the clock (pauses excluded).
    double playedSeconds() const;
    void checkEnd();
    void finish(ClipOutcome outcome);
    void dropSink();
    double clampedRate(double rate) const;

    QObject m_context;  // owner of the connections and timers
    QAudioFormat m_format;
    std::vector<float> m_samples;   // the clip as decoded, interleaved
    std::size_t m_originFrame = 0;  // where in m_samples the sink's buffer starts
    double m_rate = 1.0;
    double m_volume = 1.0;
    bool m_loaded = false;
    bool m_paused = false;
    bool m_stopped = false;
    std::unique_ptr<QAudioSink> m_sink;
    std::unique_ptr<QBuffer> m_buffer;
    QByteArray m_bytes;
    double m_bufferSeconds = 0;  // the length of the sink's buffer when played
    QElapsedTimer m_clock;       // runs while the sink plays
    double m_playedBefore = 0;   // seconds played before the last pause
    QTimer m_poll;
    QTimer m_waitTimer;
    OneShot<ClipOutcome> m_clip;
    OneShot<bool> m_gap;
};

}  // namespace vivevod
