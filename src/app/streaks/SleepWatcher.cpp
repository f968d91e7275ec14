#include "streaks/SleepWatcher.h"

namespace vivevod {

SleepWatcher::SleepWatcher(QObject* parent) : SleepWatcher(QDBusConnection::systemBus(), parent) {}

SleepWatcher::SleepWatcher(QDBusConnection bus, QObject* parent) : QObject(parent) {
    if (bus.isConnected()) {
        // Naming the service makes the bus deliver the signal only from that name's owner.
        m_watching = bus.connect(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
            this, SLOT(prepareForSleep(bool)));
    }
}

void SleepWatcher::prepareForSleep(bool starting) {
    if (starting) {
        emit willSleep();
    }
}

}  // namespace vivevod
