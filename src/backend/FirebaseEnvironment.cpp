/*
 * Maps one stored boolean to the backend environment and back, with the build type overruling the
 * stored value on reading.
 */
#include "FirebaseEnvironment.h"

#include "platform/DeveloperBuild.h"
#include "platform/UserDefaults.h"

namespace vivevod::firebase_environment {

FirebaseEnvironment current(const UserDefaults& defaults) {
    if (!isDeveloperBuild()) {
        return FirebaseEnvironment::production;
    }
    return defaults.boolForKey(QString::fromLatin1(devModeEnabledKey))
               ? FirebaseEnvironment::development
               : FirebaseEnvironment::production;
}

FirebaseEnvironment current() {
    return current(UserDefaults::standard());
}

void setCurrent(FirebaseEnvironment environment, UserDefaults& defaults) {
    // Written in any build; in a release build current() ignores the stored value.
    defaults.setBool(QString::fromLatin1(devModeEnabledKey),
                     environment == FirebaseEnvironment::development);
}

}  // namespace vivevod::firebase_environment
