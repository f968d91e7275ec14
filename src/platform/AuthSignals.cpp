#include "platform/AuthSignals.h"

namespace vivevod {

AuthSignals& AuthSignals::shared() {
    static AuthSignals* instance = new AuthSignals;  // lives as long as the process
    return *instance;
}

}  // namespace vivevod
