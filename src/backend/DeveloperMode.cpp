/*
 * Applies a change of the developer switches in a fixed order: the defaults are written first, and
 * the sign-out is queued for a later turn of the event loop. The restart hangs on the sign-out's
 * completion, so by then the stored choice is the new one. Both operations share one helper and
 * differ in when they ask for the restart.
 */
#include "DeveloperMode.h"

#include "AuthCoordinator.h"
#include "FirebaseEnvironment.h"
#include "platform/DeveloperBuild.h"
#include "platform/UserDefaults.h"

#include <QPointer>
#include <QTimer>

namespace vivevod {
namespace {

void signOutAndMaybeRestart(AuthCoordinator& auth, bool restart) {
    // The timer's context drops the call if the coordinator dies first; the guarded pointer also
    // covers the wait for the sign-out's answer.
    QPointer<AuthCoordinator> target(&auth);
    QTimer::singleShot(0, &auth, [target, restart] {
        if (!target) {
            return;
        }
        // The restart waits for the sign-out: it replaces the app the sign-out answers through.
        target->signOut([target, restart] {
            if (target && restart) {
                // The restart completes on later turns of the event loop.
                target->restartForEnvironmentChange();
            }
        });
    });
}

}  // namespace

void DeveloperMode::setEnabled(bool enabled, AuthCoordinator& auth, UserDefaults& defaults) {
    const QString key = QString::fromLatin1(firebase_environment::devModeEnabledKey);
    if (!isDeveloperBuild() || defaults.boolForKey(key) == enabled) {
        return;
    }
    defaults.setBool(key, enabled);
    signOutAndMaybeRestart(auth, true);
}

void DeveloperMode::setEnabled(bool enabled) {
    setEnabled(enabled, AuthCoordinator::shared(), UserDefaults::standard());
}

void DeveloperMode::lock(AuthCoordinator& auth, UserDefaults& defaults) {
    defaults.setBool(QString::fromLatin1(unlockedKey), false);
    const QString key = QString::fromLatin1(firebase_environment::devModeEnabledKey);
    // Read before the key is cleared below; afterwards it would read false and the restart would
    // be skipped.
    const bool wasDevelopment = defaults.boolForKey(key);
    defaults.setBool(key, false);
    signOutAndMaybeRestart(auth, wasDevelopment);
}

void DeveloperMode::lock() {
    lock(AuthCoordinator::shared(), UserDefaults::standard());
}

}  // namespace vivevod
