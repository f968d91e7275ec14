#include "platform/SettingsSignals.h"

#include <QMetaMethod>

namespace vivevod {

SettingsSignals& SettingsSignals::shared() {
    static SettingsSignals* instance = new SettingsSignals;  // lives as long as the process
    return *instance;
}

QString SettingsSignals::signalName(Signal signal) {
    return QString::fromLatin1(QMetaMethod::fromSignal(signal).name());
}

}  // namespace vivevod
