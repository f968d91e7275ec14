#include "platform/TableReadSignals.h"

namespace vivevod {

TableReadSignals& TableReadSignals::shared() {
    static TableReadSignals* instance = new TableReadSignals;  // lives as long as the process
    return *instance;
}

}  // namespace vivevod
