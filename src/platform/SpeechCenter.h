#pragma once

#include <QObject>
#include <QString>

class QTimer;

namespace vivevod {

// Reads text aloud with espeak-ng in the voice of the current language. A new text cuts off
// the one being read. isSpeaking() is true from the moment a text is handed to the synthesizer
// until it has been played, cancelled or stopped. Without a speech engine or sound output the
// centre is unavailable and speaking does nothing.
//
// Main thread only (one process-wide instance: espeak-ng keeps one global state).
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
    QTimer* m_poll;
};

}  // namespace vivevod
