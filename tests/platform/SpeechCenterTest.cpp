/*
 * Speaks two short texts through the process-wide speech centre and checks that the speaking state
 * follows each call, skipping the sound part where no output is available.
 */
#include "platform/SpeechCenter.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>

using namespace vivevod;

class SpeechCenterTest : public QObject {
    Q_OBJECT

  private slots:
    void speakingStartsAndStops() {
        SpeechCenter& speech = SpeechCenter::shared();
        speech.speak(QString());
        QVERIFY(!speech.isSpeaking());  // an empty text is ignored
        if (!speech.isAvailable()) {
            QSKIP("espeak-ng has no sound output on this machine");
        }
        QSignalSpy changes(&speech, &SpeechCenter::speakingChanged);
        speech.speak(QStringLiteral("The fog sits on the water like a second tide."));
        QVERIFY(speech.isSpeaking());
        // A second text cuts the first off and keeps speaking.
        speech.speak(QStringLiteral("Mara walks the pier."));
        QVERIFY(speech.isSpeaking());
        speech.stopSpeaking();
        QVERIFY(!speech.isSpeaking());
        // One change for the start and one for the stop: the second text takes over while speaking
        // is already true, so it announces nothing.
        QCOMPARE(changes.count(), 2);
    }
};

VIVEVOD_REGISTER_TEST(SpeechCenterTest);
#include "SpeechCenterTest.moc"
