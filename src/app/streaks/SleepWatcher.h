#pragma once

#include <QDBusConnection>
#include <QObject>

namespace vivevod {

// Tells when the machine is about to sleep: logind's "PrepareForSleep" signal (true) on the
// system bus, accepted only from the owner of "org.freedesktop.login1". Without a system bus it
// stays silent. Main thread.
class SleepWatcher : public QObject {
    Q_OBJECT
  public:
    explicit SleepWatcher(QObject* parent = nullptr);
    // Watches `bus` instead (tests use a private bus).
    SleepWatcher(QDBusConnection bus, QObject* parent);

    bool isWatching() const { return m_watching; }

  signals:
    void willSleep();

  private slots:
    void prepareForSleep(bool starting);

  private:
    bool m_watching = false;
};

}  // namespace vivevod
