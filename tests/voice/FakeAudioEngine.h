#pragma once

#include "AudioEngine.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <map>
#include <memory>

namespace vivevod::test {

// An audio engine the test drives by hand. Every call is logged ("play a.wav 1", "wait 0.35",
// "pause", "resume", "stop", "rate 1.5", "volume 0.5"). A clip plays until endClip(); a wait
// ends by itself on the next turn of the event loop unless `holdWaits` is set, in which case it
// ends on endWait(). `outcomes` answers chosen clips at once (an unreadable file, say).
class FakeAudioEngine : public AudioEngine {
  public:
    QStringList log;
    bool holdWaits = false;
    bool autoEnd = false;  // clips end by themselves on the next turn of the event loop
    std::map<QString, ClipOutcome> outcomes;
    std::optional<double> time;

    ~FakeAudioEngine() override {
        m_clip.complete({ClipOutcome::Kind::interrupted, {}});
        m_gap.complete(false);
    }

    QCoro::Task<ClipOutcome> play(QString path, double rate) override {
        log << QStringLiteral("play %1 %2").arg(path).arg(rate);
        m_clip.complete({ClipOutcome::Kind::interrupted, {}});
        ++m_clipSerial;
        m_stopped = false;
        if (const auto found = outcomes.find(path); found != outcomes.end()) {
            co_return found->second;
        }
        if (autoEnd) {
            const int serial = ++m_clipSerial;
            QTimer::singleShot(0, &m_context, [this, serial] {
                if (serial == m_clipSerial) {
                    m_clip.complete({});
                }
            });
        }
        co_return co_await m_clip.wait();
    }
    void pause() override { log << QStringLiteral("pause"); }
    void resume() override { log << QStringLiteral("resume"); }
    void stop() override {
        log << QStringLiteral("stop");
        m_stopped = true;
        m_clip.complete({ClipOutcome::Kind::interrupted, {}});
        ++m_waitSerial;
        m_gap.complete(false);
    }
    QCoro::Task<bool> wait(double seconds) override {
        log << QStringLiteral("wait %1").arg(seconds);
        if (!holdWaits) {
            const int serial = ++m_waitSerial;
            QTimer::singleShot(0, &m_context, [this, serial] {
                if (serial == m_waitSerial) {
                    m_gap.complete(!m_stopped);
                }
            });
        }
        co_return co_await m_gap.wait();
    }
    std::optional<double> currentTime() const override { return time; }
    void setRate(double rate) override { log << QStringLiteral("rate %1").arg(rate); }
    void setVolume(double volume) override { log << QStringLiteral("volume %1").arg(volume); }

    bool clipPending() const { return m_clip.isPending(); }
    bool waitPending() const { return m_gap.isPending(); }
    void endClip(ClipOutcome outcome = {}) { m_clip.complete(std::move(outcome)); }
    void endWait() { m_gap.complete(!m_stopped); }

  private:
    OneShot<ClipOutcome> m_clip;
    OneShot<bool> m_gap;
    bool m_stopped = false;
    int m_waitSerial = 0;
    int m_clipSerial = 0;
    QObject m_context;
};

}  // namespace vivevod::test
