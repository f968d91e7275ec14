#include "windowing/RecentsSignals.h"

namespace vivevod {

RecentsSignals& RecentsSignals::shared() {
    static RecentsSignals* instance = new RecentsSignals;  // lives as long as the process
    return *instance;
}

}  // namespace vivevod
