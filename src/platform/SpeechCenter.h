#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

namespace vivevod {

// Reads text aloud with espeak-ng in the voice of the current language, through the process's one
// speech engine (SpeechEngine), which also renders the clips of table reads. A new text cuts off
// the one being read. isSpeaking() is true from the moment a text is handed to the engine until
// it has been played, cancelled or stopped. Without a speech engine or sound output the centre
// is unavailable and speaking does nothing.
//
// Main thread only (one process-wide instance).
class SpeechCenter : public QObject {
    Q_OBJECT
  public:
    static SpeechCenter& shared();

    bool isAvailable() const { return m_available; }
    bool isSpeaking() const { return m_speaking; }

    // Speaks `text`; an empty text is ignored.
    void speak(const QString& text);
    void stopSpeaking();

  signals:
    void speakingChanged(bool speaking);

  private:
    SpeechCenter();
    void setSpeaking(bool speaking);

    bool m_available = false;
    bool m_speaking = false;
    QString m_voice;
    std::uint64_t m_job = 0;  // the text being read; 0 when none
};

}  // namespace vivevod
