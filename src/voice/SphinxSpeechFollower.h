#pragma once

#include "SpeechAudioInput.h"
#include "SpeechFollower.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace vivevod {

// The speech follower of this desktop: PocketSphinx on this computer, fed by an audio input
// (the microphone in the application, other sources in tests). Every run decodes on a worker
// thread of its own with a small language model over the expected words, which the acoustic
// model's filler models keep from swallowing other speech; words missing from the pronouncing
// dictionary are left out. Partial hypotheses are reported as they change, the final one when
// the audio ends; a final result or a recogniser failure stops the run on the main thread
// unless a newer run has begun.
//
// Recognition stays on this computer: audio and transcripts are held in memory only and never
// written, logged or sent; log lines carry run ids and counts. Construct, start and stop on the
// main thread.
class SphinxSpeechFollower : public SpeechFollower {
  public:
    struct Model {
        QString acousticModel;  // folder
        QString dictionary;     // pronouncing dictionary file
        // The model installed by the system's English speech package.
        static Model systemEnglish();
    };

    SphinxSpeechFollower(QString language, std::unique_ptr<SpeechAudioInput> input,
                         Model model = Model::systemEnglish());
    ~SphinxSpeechFollower() override;
    SphinxSpeechFollower(const SphinxSpeechFollower&) = delete;
    SphinxSpeechFollower& operator=(const SphinxSpeechFollower&) = delete;

    bool isAvailable(const QString& language) override;
    SpeechAvailability availability(const QString& language) override;
    std::expected<TranscriptStream, VoiceError> start(
        const std::vector<QString>& contextualWords) override;
    void stop() override;

    std::int64_t runId() const { return m_runId; }
    // The dictionary spellings of the words, in order, each once; words it lacks are left out.
    std::vector<QString> knownWords(const std::vector<QString>& words) const;

    struct Run;

  private:
    void reapFinishedThreads();

    QString m_language;
    std::unique_ptr<SpeechAudioInput> m_input;
    Model m_model;
    std::shared_ptr<Run> m_run;
    std::vector<std::pair<std::shared_ptr<Run>, std::thread>> m_threads;
    std::int64_t m_runId = 0;
    QObject m_context;  // receives the workers' stop requests
};

}  // namespace vivevod
