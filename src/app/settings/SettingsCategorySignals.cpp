/*
 * Creates the shared signal object on first use and never deletes it.
 */
#include "settings/SettingsCategorySignals.h"

namespace vivevod {

SettingsCategorySignals& SettingsCategorySignals::shared() {
    static SettingsCategorySignals* instance = new SettingsCategorySignals;  // process lifetime
    return *instance;
}

}  // namespace vivevod
