#include "platform/SyncSignals.h"

namespace vivevod {

SyncSignals& SyncSignals::shared() {
    static SyncSignals* instance = new SyncSignals;  // lives as long as the process
    return *instance;
}

}  // namespace vivevod
