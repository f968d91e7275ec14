#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <vector>

namespace vivevod {

// The process's one owner of espeak-ng, which keeps a single global state: every use of the
// engine (rendering clips for table reads, reading text aloud) goes through here.
//
// One engine thread runs espeak-ng in its synchronous mode and renders one job at a time into
// 16-bit mono PCM together with the job's word events. Every callback of espeak-ng carries the
// job it belongs to; output of a job that has ended (finished, failed, cancelled or timed out)
// is dropped, so a late callback never reaches the next job. Playback hands the rendered PCM to a
// second thread that writes it to the sound output (pcaudiolib) in short pieces, so it can be
// stopped between two pieces.
//
// Thread safety: every operation may be called from any thread. Completion callbacks run on the
// engine thread (or on the thread that cancels a job); callers post to their own thread.
class SpeechEngine {
  public:
    struct Voice {
        QString identifier;  // the voice file's name below the voices folder, "gmw/en-US"
        QString name;
        QString language;  // the voice's first language, "en-us"
        int gender = 0;    // 0 unknown, 1 male, 2 female
        int age = 0;       // 0 unknown
    };

    // One spoken word: its range in the request's text (UTF-16 code units) and the offset in
    // samples at which espeak-ng began it.
    struct WordEvent {
        std::int64_t location = 0;
        std::int64_t length = 0;
        std::int64_t sampleOffset = 0;
    };

    struct Rendering {
        QByteArray pcm;  // signed 16-bit little-endian samples, one channel
        int sampleRate = 0;
        std::vector<WordEvent> words;  // in the order espeak-ng reported them
    };

    struct Request {
        QString voice;  // a Voice::identifier; empty for espeak-ng's English voice
        QString text;
        int rate = defaultRate;  // words per minute
        int pitch = 50;          // 0 to 100
        // Seconds the render may take once it has started (waiting jobs have none); 0 for no
        // limit. A render that runs longer fails with "speech synthesis timed out".
        double timeoutSeconds = 0;
    };

    using RenderDone = std::function<void(std::uint64_t job, std::expected<Rendering, QString>)>;

    static constexpr int defaultRate = 175;
    static constexpr int minimumRate = 80;
    static constexpr int maximumRate = 450;

    static SpeechEngine& shared();

    // False when espeak-ng or its data could not be loaded; then every render fails at once.
    bool isAvailable() const;
    // True when a sound output could be opened at start.
    bool canPlay() const;

    // The installed voices, read afresh on the engine thread (the caller waits).
    std::vector<Voice> voices();
    // The same without waiting: `done` runs on the engine thread.
    void voices(std::function<void(std::vector<Voice>)> done);

    // Queues a render and returns its job id. `done` is called exactly once: with the rendering,
    // or with a message ("no audio produced", "unknown voice", the cancel reason).
    std::uint64_t render(Request request, RenderDone done);
    // Ends a waiting or running job at once with `reason`; what espeak-ng still produces for it
    // is dropped. Nothing happens for a job that has already ended.
    void cancel(std::uint64_t job, const QString& reason);

    // Renders and plays `request`; `finished` is called once when the sound has ended, failed or
    // been stopped.
    std::uint64_t play(Request request, std::function<void(std::uint64_t job)> finished);
    // Stops what is playing and drops what waits to be played.
    void stopPlayback();

    struct State;

  private:
    SpeechEngine();
    std::shared_ptr<State> m_state;
};

// A WAV file (RIFF, PCM) holding `pcm`: signed 16-bit little-endian samples, one channel.
QByteArray wavFile(const QByteArray& pcm, int sampleRate);

}  // namespace vivevod
