/*
 * Answers with the default authentication app's user id; a missing configuration, app or user and
 * an empty id all come out as none.
 */
#include "streaks/CurrentAccount.h"

#include "FirebaseBootstrap.h"

namespace vivevod {

std::optional<QString> currentAccountUid() {
    if (!FirebaseBootstrap::isConfigured()) {
        return std::nullopt;
    }
    const AuthBackend* app = FirebaseBootstrap::defaultApp();
    if (app == nullptr || !app->currentUser() || app->currentUser()->uid.isEmpty()) {
        return std::nullopt;
    }
    return app->currentUser()->uid;
}

}  // namespace vivevod
