#include "windowing/CommandSignals.h"

namespace vivevod {

CommandSignals& CommandSignals::shared() {
    static CommandSignals* instance = new CommandSignals;  // lives as long as the process
    return *instance;
}

}  // namespace vivevod
