#include "SpeechCenter.h"

#include "PlatformLogging.h"

#include <QLocale>
#include <QTimer>

#include <espeak-ng/speak_lib.h>

namespace vivevod {

SpeechCenter& SpeechCenter::shared() {
    static SpeechCenter* center = new SpeechCenter();  // lives as long as the process
    return *center;
}

SpeechCenter::SpeechCenter() : m_poll(new QTimer(this)) {
    m_available = espeak_Initialize(AUDIO_OUTPUT_PLAYBACK, 0, nullptr, 0) > 0;
    if (!m_available) {
        qCWarning(lcPlatform, "speech: espeak-ng has no sound output; speaking is off");
        return;
    }
    const QByteArray language = QLocale().name().section(QLatin1Char('_'), 0, 0).toLatin1();
    if (espeak_SetVoiceByName(language.constData()) != EE_OK) {
        espeak_SetVoiceByName("en");
    }
    // Playback runs on espeak-ng's own thread; its end is noticed here, on the main thread.
    m_poll->setInterval(100);
    connect(m_poll, &QTimer::timeout, this, [this] {
        if (espeak_IsPlaying() == 0) {
            m_poll->stop();
            setSpeaking(false);
        }
    });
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
    if (m_speaking) {
        espeak_Cancel();
    }
    const QByteArray utf8 = text.toUtf8();
    if (espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0,
                     espeakCHARS_UTF8, nullptr, nullptr) != EE_OK) {
        setSpeaking(false);
        return;
    }
    setSpeaking(true);
    m_poll->start();
}

void SpeechCenter::stopSpeaking() {
    if (m_available) {
        espeak_Cancel();
    }
    m_poll->stop();
    setSpeaking(false);
}

}  // namespace vivevod
