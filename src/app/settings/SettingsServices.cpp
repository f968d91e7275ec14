/*
 * Holds the shared registrations in a function-local static, built on first call.
 */
#include "settings/SettingsServices.h"

namespace vivevod {

SettingsServices& SettingsServices::shared() {
    static SettingsServices services;
    return services;
}

}  // namespace vivevod
