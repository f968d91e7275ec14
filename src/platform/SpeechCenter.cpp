/*
 * Speaks one text at a time through the shared speech engine and reports changes of the speaking
 * state by signal. m_job holds the number of the current playback, or 0 for none; speak() replaces
 * a running job, and both the end callback and stopSpeaking() clear it.
 */
#include "platform/SpeechCenter.h"

#include "platform/PlatformLogging.h"
#include "platform/SpeechEngine.h"

#include <QLocale>
#include <QMetaObject>
#include <QPointer>

namespace vivevod {

SpeechCenter& SpeechCenter::shared() {
    static SpeechCenter* center = new SpeechCenter();  // lives as long as the process
    return *center;
}

SpeechCenter::SpeechCenter() {
    SpeechEngine& engine = SpeechEngine::shared();
    m_available = engine.isAvailable() && engine.canPlay();
    if (!m_available) {
        qCWarning(lcPlatform, "speech: espeak-ng has no sound output; speaking is off");
        return;
    }
    // The first voice of the current language, else espeak-ng's default (English).
    const QString language = QLocale().name().section(QLatin1Char('_'), 0, 0).toLower();
    for (const SpeechEngine::Voice& voice : engine.voices()) {
        // The dash limits matches to whole codes: "pt" from pt_BR takes "pt" or "pt-br", not a
        // longer code starting alike.
        if (voice.language == language || voice.language.startsWith(language + u'-')) {
            m_voice = voice.identifier;
            break;
        }
    }
}

void SpeechCenter::setSpeaking(bool speaking) {
    if (m_speaking != speaking) {
        m_speaking = speaking;
        emit speakingChanged(speaking);
    }
}

void SpeechCenter::speak(const QString& text) {
    if (text.isEmpty() || !m_available) {
        return;
    }
    SpeechEngine& engine = SpeechEngine::shared();
    if (m_job != 0) {
        engine.cancel(m_job, QStringLiteral("cancelled"));
        engine.stopPlayback();
    }
    QPointer<SpeechCenter> self(this);
    m_job = engine.play({m_voice, text, SpeechEngine::defaultRate, 50}, [self](std::uint64_t job) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, job] {
                // A replaced job may report its end late: if job 3 gave way to job 4, its callback
                // finds m_job at 4 and leaves the speaking state alone.
                if (self && self->m_job == job) {
                    self->m_job = 0;
                    self->setSpeaking(false);
                }
            },
            Qt::QueuedConnection);
    });
    setSpeaking(true);
}

void SpeechCenter::stopSpeaking() {
    if (m_available && m_job != 0) {
        SpeechEngine::shared().cancel(m_job, QStringLiteral("cancelled"));
        SpeechEngine::shared().stopPlayback();
    }
    // Cleared before the signal goes out, so a slot that starts new speech does not have its job
    // number overwritten.
    m_job = 0;
    setSpeaking(false);
}

}  // namespace vivevod
