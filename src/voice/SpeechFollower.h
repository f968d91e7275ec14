#pragma once

#include "VoiceError.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vivevod {

// One report of a recogniser: the whole utterance heard so far in the current run.
struct TranscriptSnapshot {
    struct Word {
        QString text;
        double start = 0;      // seconds from the start of the run's audio
        double duration = 0;   // seconds
        float confidence = 0;  // 0...1
        friend bool operator==(const Word&, const Word&) = default;
    };
    QString text;  // the words joined with single spaces
    std::vector<Word> words;
    bool isFinal = false;
    friend bool operator==(const TranscriptSnapshot&, const TranscriptSnapshot&) = default;
};

enum class SpeechAvailability { available, unavailable, noInput };

// The snapshots of one run, in order, then its end. The producer end may be fed from any thread
// and buffers without bound until a consumer subscribes; the consumer receives everything on
// the thread of its context object. Finishing twice, or yielding after the end, does nothing.
class TranscriptStream {
  public:
    using OnSnapshot = std::function<void(const TranscriptSnapshot&)>;
    using OnEnd = std::function<void()>;

    // The producer end of a new stream.
    class Continuation {
      public:
        void yield(TranscriptSnapshot snapshot) const;
        void finish() const;
        bool isFinished() const;

      private:
        friend class TranscriptStream;
        struct Channel;
        std::shared_ptr<Channel> m_channel;
    };

    // A new stream and its producer end.
    static std::pair<TranscriptStream, Continuation> make();

    // Delivers the buffered and every later snapshot, then the end, through queued calls on
    // `context`'s thread. One subscriber at a time; a new one replaces the earlier.
    void subscribe(QObject* context, OnSnapshot onSnapshot, OnEnd onEnd) const;
    // Stops deliveries to the subscriber; nothing more reaches it.
    void cancel() const;

  private:
    std::shared_ptr<Continuation::Channel> m_channel;
};

// Listens to the writer and reports what it hears as a running transcript.
class SpeechFollower {
  public:
    virtual ~SpeechFollower() = default;
    virtual bool isAvailable(const QString& language) = 0;
    virtual SpeechAvailability availability(const QString& language) {
        return isAvailable(language) ? SpeechAvailability::available
                                     : SpeechAvailability::unavailable;
    }
    // Ends any earlier run and starts listening; the words bias the recogniser towards the
    // lines expected next.
    virtual std::expected<TranscriptStream, VoiceError> start(
        const std::vector<QString>& contextualWords) = 0;
    virtual void stop() = 0;
};

}  // namespace vivevod
